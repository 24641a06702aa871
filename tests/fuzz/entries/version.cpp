// libFuzzer program: version
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (versionOrder)
