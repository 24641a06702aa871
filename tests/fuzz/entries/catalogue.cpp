// libFuzzer program: catalogue
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (catalogueAnswer)
