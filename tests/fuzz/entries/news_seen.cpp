// libFuzzer program: news_seen
#include "fuzz/FuzzTargets.h"

PELLORY_FUZZ_ENTRY (newsSeenMarker)
