// libFuzzer program: archive
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (archive)
