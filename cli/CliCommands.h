#pragma once

#include "cli/CliArguments.h"

namespace pellory
{
class Controller;
}

namespace pellory::cli
{
/** Runs one command on the Controller, driving the message loop on this thread until it is
    done; returns the exit code. */
int runCommand (Controller& controller, const Arguments& arguments);

} // namespace pellory::cli
