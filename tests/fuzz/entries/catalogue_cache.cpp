// libFuzzer program: catalogue_cache
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (catalogueCache)
