/*
 * Turns seconds since 1970 into the date text that HTTP headers carry, and back, by integer
 * arithmetic alone. Formatting splits the seconds into a day number and a second of the day, and
 * civilFromDays names the day. Parsing checks the text field by field before daysFromCivil
 * rebuilds the day number. The two day functions are inverses and must keep the same shift,
 * 719468.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
namespace httpdate_detail
{
// Civil dates from and to days since 1970-01-01 in the proleptic Gregorian calendar, so that
// the local time zone never enters.
inline juce::int64 daysFromCivil (juce::int64 y, int m, int d)
{
    // Years are counted from March, so a leap day comes last and needs no case of its own. For 6
    // November 1994, era is 4, yoe 394, doy 250 and doe 144155; 584388 + 144155 - 719468 gives day
    // 9075.
    y -= m <= 2 ? 1 : 0;
    const auto era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = y - era * 400;
    const auto doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline void civilFromDays (juce::int64 z, juce::int64& y, int& m, int& d)
{
    z += 719468;
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = z - era * 146097;
    const auto yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const auto doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const auto mp = (5 * doy + 2) / 153;
    d = (int) (doy - (153 * mp + 2) / 5 + 1);
    m = (int) (mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

inline const juce::StringArray& monthNames()
{
    static const juce::StringArray names { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return names;
}
} // namespace httpdate_detail

/** HTTP's date form, "Sun, 06 Nov 1994 08:49:37 GMT", for seconds since 1970 (UTC). */
inline juce::String formatHttpDate (juce::int64 secondsSince1970)
{
    static const char* const days[] = { "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed" };
    // Rounds down rather than toward zero, so a time before 1970 lands in its own day: -1 gives
    // day -1 and second 86399.
    const auto dayNumber = (secondsSince1970 >= 0 ? secondsSince1970 : secondsSince1970 - 86399) / 86400;
    const auto secondOfDay = (int) (secondsSince1970 - dayNumber * 86400);
    juce::int64 year = 0;
    int month = 0, day = 0;
    httpdate_detail::civilFromDays (dayNumber, year, month, day);
    const auto two = [] (int n) { return juce::String (n).paddedLeft ('0', 2); };

    // The remainder of a negative day is negative in C++, hence the added 7. Day 9075 leaves 3,
    // "Sun"; the table starts at Thursday because day 0 was one.
    return juce::String (days[((dayNumber % 7) + 7) % 7]) + ", " + two (day) + " "
           + httpdate_detail::monthNames()[month - 1] + " " + juce::String (year) + " "
           + two (secondOfDay / 3600) + ":" + two (secondOfDay / 60 % 60) + ":" + two (secondOfDay % 60) + " GMT";
}

/** Reads the form above (the day name is not checked) as seconds since 1970 (UTC); nothing
    for any other text. */
inline std::optional<juce::int64> parseHttpDate (const juce::String& text)
{
    if (text.length() > 64)
        return std::nullopt;

    const auto parts = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf (",", false, false).trim(), " ", "");

    if (parts.size() != 5 || parts[4] != "GMT")
        return std::nullopt;

    const auto clock = juce::StringArray::fromTokens (parts[3], ":", "");
    const auto month = httpdate_detail::monthNames().indexOf (parts[1]) + 1;
    const auto isNumber = [] (const juce::String& s, int digits) {
        return s.length() >= 1 && s.length() <= digits && s.containsOnly ("0123456789");
    };

    // Digits only, because getIntValue would also take a sign or trailing text. An unknown month
    // name makes indexOf return -1, so month is 0 here.
    if (month < 1 || clock.size() != 3 || ! isNumber (parts[0], 2) || ! isNumber (parts[2], 4)
        || ! isNumber (clock[0], 2) || ! isNumber (clock[1], 2) || ! isNumber (clock[2], 2))
        return std::nullopt;

    const auto day = parts[0].getIntValue(), year = parts[2].getIntValue();
    const auto hours = clock[0].getIntValue(), minutes = clock[1].getIntValue(), seconds = clock[2].getIntValue();

    // Second 60 is let through for a leap second.
    if (day < 1 || day > 31 || year < 1970 || hours > 23 || minutes > 59 || seconds > 60)
        return std::nullopt;

    return httpdate_detail::daysFromCivil (year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
}

} // namespace pellory
