// libFuzzer program: bounded_json
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (boundedJson)
