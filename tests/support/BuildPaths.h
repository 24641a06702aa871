#pragma once

// The folders and programs of this build. Only BuildPaths.cpp is compiled with them: a path on
// every compiler line would make each clone's and work tree's compiles miss the shared cache.
namespace pellory
{
const char* buildTestScratch();
const char* buildSourceDir();
const char* buildDevApiProgram();
const char* buildInstallChild(); // POSIX builds only
const char* buildCli();
} // namespace pellory

#define PELLORY_TEST_SCRATCH (::pellory::buildTestScratch())
#define PELLORY_SOURCE_DIR (::pellory::buildSourceDir())
#define PELLORY_DEV_API_PATH (::pellory::buildDevApiProgram())
#define PELLORY_INSTALL_CHILD (::pellory::buildInstallChild())
#define PELLORY_CLI_PATH (::pellory::buildCli())
