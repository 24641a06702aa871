/*
 * Holds the interface texts, one row each, in French, English, Spanish and German.
 */
#include "UiStrings.h"

const UiString uiStrings[] = {
    { "Tous", "All", "Todos", "Alle" },
};

const std::size_t uiStringCount = sizeof (uiStrings) / sizeof (uiStrings[0]);
