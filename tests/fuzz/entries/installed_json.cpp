// libFuzzer program: installed_json
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (installedJson)
