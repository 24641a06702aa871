#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** How the next requests under a path prefix misbehave. */
struct Fault
{
    juce::String pathPrefix;
    int remaining = 1;
    int status = 0; // 0: the normal status
    juce::String code;
    int delayMs = 0;
    bool drop = false;
    bool truncate = false;
    bool wrongSha256 = false;
    int stallMs = 0; // nothing at all, not even the headers, for this long
    int stallBodyMs = 0; // headers and half the body, then nothing for this long
    bool endless = false; // the body goes on until the client gives up
    bool shortBody = false; // the full length announced, half the body sent, then closed
    int deepNesting = 0; // an answer of this many nested arrays instead of the real one
    int manyMembers = 0; // an answer of one object with this many members instead
    juce::String redirectTo; // answered with `status` (307 when 0) and this Location instead
    bool nulInField = false; // every string member of the answer starts with "\u0000"
    int trickleMs = 0; // the body one byte at a time, this long apart
    juce::int64 cutAfter = 0; // an archive: the asked bytes announced (a range too), this many sent, then closed
    std::optional<juce::String> sizeJson; // a download descriptor's "size" becomes this JSON text ("": no size)
    juce::String retryAfter {}; // sent as Retry-After with the fault's status (seconds or a date)
    int rateKibS = 0; // an archive: sent at most this many KiB a second on this connection
    juce::int64 rangeStart = -1; // above -1: only a request whose Range starts at this byte matches
    bool ignoreRange = false; // an archive: the whole file with 200, whatever Range asked
    bool wrongLength = false; // an archive range: answered one byte short, as said in its Content-Range

    /** True when the body itself misbehaves (stall mid-body, endless, short, trickled). */
    bool changesBody() const noexcept { return stallBodyMs > 0 || endless || shortBody || trickleMs > 0; }

    /** True when the answer's body is cut or replaced in any way: it goes out whole, never as
        a 304, so that the fault reaches the client. */
    bool altersBody() const noexcept { return changesBody() || truncate || deepNesting > 0 || manyMembers > 0; }

    /** True when the fault is for this request: its path under the prefix and, when the fault
        names a range start, a Range starting there (`requestRangeStart` -1: none asked). */
    bool matches (const juce::String& path, juce::int64 requestRangeStart) const
    {
        return path.startsWith (pathPrefix) && (rangeStart < 0 || rangeStart == requestRangeStart);
    }

    /** Reads the body of a fault request; nothing when a member is out of range. */
    static std::optional<Fault> fromJson (const juce::var& body);
};

} // namespace pellory
