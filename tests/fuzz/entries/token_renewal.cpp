// libFuzzer program: token_renewal
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (tokenAnswer)
