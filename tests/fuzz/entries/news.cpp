// libFuzzer program: news
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (newsAnswer)
