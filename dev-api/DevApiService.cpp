/*
 * Answers the requests of the development server and applies planned faults to them. Paths under
 * /dev/ go straight to the control routes. Others are logged and matched with a fault, which may
 * stall, delay, drop, redirect or fail the request before it reaches a handler. What remains goes
 * to the archive responder or the API routes, and an API answer may then have its body altered.
 * prepare() loads the data before the archives are built, and the handlers work on the one shared
 * state.
 */
#include "dev-api/DevApiService.h"
#include "dev-api/ConnectionDropper.h"
#include "dev-api/FaultyBody.h"
#include <iostream>

namespace pellory
{
DevApiService::DevApiService (int tokenLifetimeSeconds, const juce::File& workFolder)
    : state (tokenLifetimeSeconds, workFolder),
      apiRoutes (state),
      devRoutes (state),
      archiveResponder (state)
{
}

bool DevApiService::prepare (const juce::File& dataFolder, juce::String& errorOut)
{
    if (! state.loadData (dataFolder, errorOut))
        return false;

    state.buildArchives();
    return true;
}

void DevApiService::setPort (int port)
{
    state.baseUrl = "http://127.0.0.1:" + juce::String (port);
}

void DevApiService::attachTo (httplib::Server& server)
{
    // The lambda keeps a pointer to this service, which must therefore outlive the server's use of
    // its handlers.
    const auto handler = [this] (const httplib::Request& request, httplib::Response& response) { handle (request, response); };

    server.Get (".*", handler);
    server.Post (".*", handler);
    server.Put (".*", handler);
    server.Patch (".*", handler);
    server.Delete (".*", handler);
}

void DevApiService::send (const Reply& reply, httplib::Response& response)
{
    response.status = reply.status;

    for (const auto& [name, value] : reply.headers)
        response.set_header (name, value);

    // A 304 has no body.
    if (reply.status != 304)
        response.set_content (reply.bodyText(), "application/json");
}

std::string DevApiService::withSize (const std::string& descriptor, const juce::String& sizeJson)
{
    // The member's value is replaced as text, so that any JSON goes out exactly as given.
    const auto key = descriptor.find ("\"size\":");

    // A body without the member is returned unchanged. Only the first "size" is handled.
    if (key == std::string::npos)
        return descriptor;

    // The old value is taken to end at the first comma or closing brace, which holds for a plain
    // number.
    auto end = descriptor.find_first_of (",}", key);
    auto start = key;

    // Without a value the member goes, with the comma before it.
    if (sizeJson.isEmpty())
    {
        // Removing the member from {"a": 1, "size": 5} steps back over the space and the comma and
        // leaves {"a": 1}.
        if (start > 0 && descriptor[start - 1] == ' ')
            --start;

        if (start > 0 && descriptor[start - 1] == ',')
            --start;

        return descriptor.substr (0, start) + descriptor.substr (end);
    }

    // The key with its quotes and colon is 7 characters, so the new value starts right after the
    // colon, and a space that stood there is replaced too.
    const auto value = key + 7;
    return descriptor.substr (0, value) + sizeJson.toStdString() + descriptor.substr (end);
}

void DevApiService::writeLogLine (const juce::String& method, const juce::String& path, int status)
{
    // The path is outside input: control characters would forge extra log lines.
    auto printablePath = path;

    // One character is replaced by one, so the length and the index stay valid during the loop.
    for (int i = 0; i < printablePath.length(); ++i)
        if (printablePath[i] < 0x20 || printablePath[i] == 0x7f)
            printablePath = printablePath.replaceSection (i, 1, "?");

    // Requests run on several threads; the lock keeps each line whole.
    const std::lock_guard<std::mutex> guard (logLineLock);
    std::cerr << method << ' ' << printablePath << ' ' << status << std::endl;
}

void DevApiService::handleControl (const juce::String& method, const juce::String& path,
                                   const httplib::Request& request, httplib::Response& response)
{
    send (devRoutes.handle (method, path, request), response);
    writeLogLine (method, path, response.status);
}

void DevApiService::handle (const httplib::Request& request, httplib::Response& response)
{
    const auto method = juce::String::fromUTF8 (request.method.c_str());
    const auto path = juce::String::fromUTF8 (request.path.c_str());

    // Control requests leave before the request log and the faults are touched, so steering a test
    // neither shows up among the recorded requests nor uses up a fault.
    if (path.startsWith ("/dev/"))
    {
        handleControl (method, path, request, response);
        return;
    }

    // The request is logged before its outcome is known; each way out below fills in the status
    // through this key.
    const auto logKey = state.requestLog.add (RequestLog::summarise (request));
    // With no range or several, the start is -1; "bytes=100-" gives 100.
    const auto rangeStart = request.ranges.size() == 1 ? (juce::int64) request.ranges[0].first : (juce::int64) -1;
    const auto fault = state.faults.take (path, rangeStart);
    const bool isArchive = method == "GET" && path.startsWith ("/files/");

    if (fault.has_value() && fault->stallMs > 0)
        state.pause (fault->stallMs);

    if (fault.has_value())
    {
        // The archive responder spreads the delay over the body, so waiting here as well would
        // count it twice. A fault that drops the request or sets a status never gets that far, and
        // its delay is spent here.
        const bool trickles = isArchive && fault->status == 0 && ! fault->drop;

        if (fault->delayMs > 0 && ! trickles)
            state.pause (fault->delayMs);

        if (fault->drop)
        {
            // Status 0 in both logs stands for a request that got no answer. The 500 below reaches
            // the client only if no matching socket was shut down.
            state.requestLog.setStatus (logKey, 0);
            ConnectionDropper::drop (request.local_port, request.remote_port);
            response.status = 500;
            writeLogLine (method, path, 0);
            return;
        }

        // Must come before the plain status case: a redirect carries a status as well and would
        // otherwise go out as an error without its Location.
        if (fault->redirectTo.isNotEmpty())
        {
            response.status = fault->status;
            response.set_header ("Location", fault->redirectTo.toStdString());
            response.set_content ("{}", "application/json");
            state.requestLog.setStatus (logKey, response.status);
            writeLogLine (method, path, response.status);
            return;
        }

        if (fault->status > 0)
        {
            auto reply = Reply::error (fault->status, fault->code);

            if (fault->retryAfter.isNotEmpty())
                reply.headers.emplace_back ("Retry-After", fault->retryAfter.toStdString());

            send (reply, response);
            state.requestLog.setStatus (logKey, response.status);
            writeLogLine (method, path, response.status);
            return;
        }
    }

    if (isArchive)
    {
        // serve() may clear the request's ranges, to ignore a range or to answer it a byte short,
        // so the test for 206 below has to come after it. A fault's own body is sent whole and
        // keeps 200.
        archiveResponder.serve (request, path, fault, response);

        // The HTTP library sends the asked range with the status the handler set: a resumed
        // download needs the status that says so.
        if (response.status == 200 && request.ranges.size() == 1 && ! (fault.has_value() && ArchiveResponder::replacesBody (*fault)))
            response.status = 206;
    }
    else
    {
        send (apiRoutes.handle (method, path, request, fault), response);

        // The changes run in a fixed order. The size is edited while the JSON is still whole,
        // truncation then halves the text, and the nesting and member faults replace whatever is
        // left.
        if (fault.has_value() && fault->sizeJson.has_value() && response.status == 200)
            response.body = withSize (response.body, *fault->sizeJson);

        if (fault.has_value() && fault->truncate)
            response.body.resize (response.body.size() / 2);

        if (fault.has_value() && fault->deepNesting > 0)
            response.body = FaultyBody::deepNesting (fault->deepNesting);

        if (fault.has_value() && fault->manyMembers > 0)
            response.body = FaultyBody::manyMembers (fault->manyMembers);

        if (fault.has_value() && fault->nulInField)
            response.body = FaultyBody::withNulInFields (response.body);

        if (fault.has_value() && fault->changesBody())
        {
            // The text moves into shared ownership because a streamed body is read after this
            // method has returned. The type header set earlier is removed, as the faulty body is
            // given its own.
            auto body = std::make_shared<const std::string> (std::move (response.body));
            response.body.clear();
            response.headers.erase ("Content-Type");
            FaultyBody::send (body, "application/json", ' ', *fault, state, response);
        }
    }

    // An archive's body is produced only after this handler returns, so the status is recorded
    // before the transfer and does not tell whether it completed.
    state.requestLog.setStatus (logKey, response.status);
    writeLogLine (method, path, response.status);
}

} // namespace pellory
