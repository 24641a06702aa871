// libFuzzer program: error_body
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (errorAnswer)
