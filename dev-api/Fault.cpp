/*
 * Turns the JSON body of a fault request into a Fault. Every member is read first, with a default
 * where it is absent, and one check at the end accepts or refuses the whole, so a caller never
 * gets a partly valid fault.
 */
#include "dev-api/Fault.h"

namespace pellory
{
std::optional<Fault> Fault::fromJson (const juce::var& body)
{
    Fault fault;
    fault.pathPrefix = body["path"].toString();
    // An absent count means one request, while an explicit 0 is refused below.
    fault.remaining = body.hasProperty ("count") ? static_cast<int> (body["count"]) : 1;
    fault.status = static_cast<int> (body["status"]);
    fault.code = body["code"].toString();
    fault.delayMs = static_cast<int> (body["delay_ms"]);
    fault.drop = static_cast<bool> (body["drop"]);
    fault.truncate = static_cast<bool> (body["truncate"]);
    fault.wrongSha256 = static_cast<bool> (body["wrong_sha256"]);
    fault.stallMs = static_cast<int> (body["stall_ms"]);
    fault.stallBodyMs = static_cast<int> (body["stall_body_ms"]);
    fault.endless = static_cast<bool> (body["endless"]);
    fault.shortBody = static_cast<bool> (body["short_body"]);
    fault.deepNesting = static_cast<int> (body["deep_nesting"]);
    fault.manyMembers = static_cast<int> (body["many_members"]);
    fault.redirectTo = body["redirect_to"].toString();
    fault.nulInField = static_cast<bool> (body["nul_in_field"]);

    // Must run before the final check, which wants 300 to 399 for a redirect: no status becomes
    // 307 and passes, 200 is refused.
    if (fault.redirectTo.isNotEmpty() && fault.status == 0)
        fault.status = 307;

    fault.trickleMs = static_cast<int> (body["trickle_ms"]);
    fault.cutAfter = static_cast<juce::int64> (body["cut_after"]);

    // Absent and "" differ: absent leaves the descriptor's size alone, "" removes it.
    if (body.hasProperty ("size_json"))
        fault.sizeJson = body["size_json"].toString();

    fault.retryAfter = body.hasProperty ("retry_after") ? body["retry_after"].toString() : juce::String();

    fault.rateKibS = static_cast<int> (body["rate_kib_s"]);
    // 0 is a real range start, so -1 stands for "any request".
    fault.rangeStart = body.hasProperty ("range_start") ? static_cast<juce::int64> (body["range_start"]) : -1;
    fault.wrongLength = static_cast<bool> (body["wrong_length"]);
    fault.ignoreRange = static_cast<bool> (body["ignore_range"]);

    const bool usableStatus = fault.status == 0 || (fault.status >= 100 && fault.status <= 599);

    // The path "/" matches every request. Line breaks are refused in retryAfter because it is sent
    // as a header value, which a line break would end.
    if (! fault.pathPrefix.startsWithChar ('/') || fault.remaining < 1 || ! usableStatus
        || fault.delayMs < 0 || fault.delayMs > 120000
        || fault.stallMs < 0 || fault.stallMs > 600000 || fault.stallBodyMs < 0 || fault.stallBodyMs > 600000
        || fault.trickleMs < 0 || fault.trickleMs > 60000 || fault.cutAfter < 0
        || fault.rateKibS < 0 || fault.rateKibS > 10000000 || fault.rangeStart < -1
        || fault.retryAfter.length() > 64 || fault.retryAfter.containsAnyOf ("\r\n")
        || fault.deepNesting < 0 || fault.deepNesting > 10000000 || fault.manyMembers < 0 || fault.manyMembers > 10000000
        || (fault.redirectTo.isNotEmpty() && (fault.status < 300 || fault.status > 399)))
        return std::nullopt;

    return fault;
}

} // namespace pellory
