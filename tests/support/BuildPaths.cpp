/*
 * Returns paths fixed at compile time by macros from the build; buildInstallChild() is defined
 * only where its macro is.
 */
#include "support/BuildPaths.h"

namespace pellory
{
const char* buildTestScratch() { return PELLORY_BUILD_TEST_SCRATCH; }
const char* buildSourceDir() { return PELLORY_BUILD_SOURCE_DIR; }
const char* buildDevApiProgram() { return PELLORY_BUILD_DEV_API; }
#ifdef PELLORY_BUILD_INSTALL_CHILD
const char* buildInstallChild() { return PELLORY_BUILD_INSTALL_CHILD; }
#endif
const char* buildCli() { return PELLORY_BUILD_CLI; }
} // namespace pellory
