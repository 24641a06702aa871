#pragma once

#include <cstddef>

namespace pellory
{
/** One row of the interface string table: the French key and its translations. */
struct UiString
{
    const char* french;
    const char* english;
    const char* spanish;
    const char* german;
};

extern const UiString uiStrings[];
extern const std::size_t uiStringCount;

} // namespace pellory
