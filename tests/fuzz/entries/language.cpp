// libFuzzer program: language
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (languageCode)
