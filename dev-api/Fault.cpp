#include "dev-api/Fault.h"

namespace pellory
{
std::optional<Fault> Fault::fromJson (const juce::var& body)
{
    Fault fault;
    fault.pathPrefix = body["path"].toString();
    fault.remaining = body.hasProperty ("count") ? static_cast<int> (body["count"]) : 1;
    fault.status = static_cast<int> (body["status"]);
    fault.code = body["code"].toString();
    fault.delayMs = static_cast<int> (body["delay_ms"]);
    fault.drop = static_cast<bool> (body["drop"]);
    fault.truncate = static_cast<bool> (body["truncate"]);
    fault.wrongSha256 = static_cast<bool> (body["wrong_sha256"]);

    const bool usableStatus = fault.status == 0 || (fault.status >= 100 && fault.status <= 599);

    if (! fault.pathPrefix.startsWithChar ('/') || fault.remaining < 1 || ! usableStatus
        || fault.delayMs < 0 || fault.delayMs > 120000)
        return std::nullopt;

    return fault;
}

} // namespace pellory
