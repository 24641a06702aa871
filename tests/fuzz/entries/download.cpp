// libFuzzer program: download
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (downloadAnswer)
