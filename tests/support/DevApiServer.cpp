/*
 * Starts the API server as a child process, learns its port from the first line it prints, and
 * talks to it over HTTP on the loopback address. Everything sent goes through request(), which
 * opens a new client for each call; control(), signIn(), the log queries and fault injection build
 * on it. A port above 0 is the one sign that the server is usable, so a failed start leaves an
 * object whose requests return void with status 0.
 */
#include "support/DevApiServer.h"
#include "support/BuildPaths.h"
#include "support/TimeScale.h"
#include <gtest/gtest.h>
#include <httplib.h>

namespace pellory
{
namespace
{
const juce::String readyPrefix ("pellory-dev-api listening on http://127.0.0.1:");
}

DevApiServer::DevApiServer (const juce::StringArray& extraArguments, int startLimitMs)
{
    // The archives go into the test scratch folder, never into the real temporary folder.
    workFolder = juce::File (PELLORY_TEST_SCRATCH)
                     .getChildFile ("dev-api-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    juce::StringArray arguments { PELLORY_DEV_API_PATH, "--port", "0", "--work", workFolder.getFullPathName(), "--parent-watch" };
    arguments.addArray (extraArguments);

    process = std::make_unique<ServerProcess>();

    if (! process->start (arguments))
    {
        stop();
        return;
    }

    const auto line = process->readFirstLine (startLimitMs);
    const auto portText = line.fromFirstOccurrenceOf (readyPrefix, false, false);

    // fromFirstOccurrenceOf finds the prefix anywhere in the line, hence the separate startsWith.
    // The digit check is needed because getIntValue would read "80x" as 80.
    if (! line.startsWith (readyPrefix) || portText.isEmpty() || ! portText.containsOnly ("0123456789"))
    {
        stop();
        return;
    }

    port = portText.getIntValue();
}

DevApiServer::~DevApiServer()
{
    stop();
}

void DevApiServer::stop()
{
    // The process goes first, so that it no longer uses the work folder when that is deleted. Both
    // failed starts and the destructor come through here, so it must cope with being called twice.
    process.reset();

    port = 0;
    workFolder.deleteRecursively();
}

juce::String DevApiServer::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

juce::var DevApiServer::request (const juce::String& method, const juce::String& pathAndQuery, const juce::var& body,
                                 const juce::String& bearerToken, int* statusOut)
{
    // Cleared before anything can fail, so each early return below reports 0.
    if (statusOut != nullptr)
        *statusOut = 0;

    if (! isRunning())
        return {};

    httplib::Client client ("127.0.0.1", port);
    client.set_connection_timeout (5);
    client.set_read_timeout (60);

    httplib::Headers headers;

    if (bearerToken.isNotEmpty())
        headers.emplace ("Authorization", ("Bearer " + bearerToken).toStdString());

    const auto target = pathAndQuery.toStdString();
    // A void body is sent as an empty JSON object. Only the POST branch uses this text.
    const auto bodyText = (body.isVoid() ? juce::String ("{}") : juce::JSON::toString (body, true)).toStdString();
    auto result = [&] {
        if (method == "POST")
            return client.Post (target, headers, bodyText, "application/json");

        if (method == "DELETE")
            return client.Delete (target, headers);

        // Any method name other than POST and DELETE ends up here as a GET.
        return client.Get (target, headers);
    }();

    // Empty when no HTTP response arrived, such as on a refused connection or a time-out. An error
    // status such as 404 is still a result and passes on to the parser.
    if (! result)
        return {};

    if (statusOut != nullptr)
        *statusOut = result->status;

    return juce::JSON::parse (juce::String::fromUTF8 (result->body.c_str()));
}

juce::var DevApiServer::control (const juce::String& method, const juce::String& path, const juce::var& body, int* statusOut)
{
    return request (method, path, body, {}, statusOut);
}

juce::String DevApiServer::signIn (const juce::String& email, const juce::String& password)
{
    // The juce::var made below takes shared ownership of this object, so it is not deleted by
    // hand.
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", email);
    body->setProperty ("password", password);

    int status = 0;
    const auto answer = request ("POST", "/v1/auth/login", juce::var (body), {}, &status);
    return status == 200 ? answer["access_token"].toString() : juce::String();
}

juce::Array<juce::var> DevApiServer::requests()
{
    const auto answer = control ("GET", "/dev/requests");

    if (const auto* list = answer["requests"].getArray())
        return *list;

    return {};
}

int DevApiServer::countRequests (const juce::String& method, const juce::String& pathPrefix)
{
    int count = 0;

    for (const auto& entry : requests())
        if (entry["method"].toString() == method && entry["path"].toString().startsWith (pathPrefix))
            ++count;

    return count;
}

bool DevApiServer::waitForRequest (const juce::String& pathPrefix, bool answered)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stretched (10000);

    for (;;)
    {
        // A status of 0 in the log marks a request whose answer has not begun.
        for (const auto& entry : requests())
            if (entry["path"].toString().startsWith (pathPrefix) && (! answered || (int) entry["status"] != 0))
                return true;

        // Checked after the log, so at least one look is taken however short the limit.
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (5);
    }
}

void DevApiServer::injectFault (const juce::String& pathPrefix, int count, const juce::var& fault)
{
    // The clone keeps the caller's object unchanged. A fault that is no object starts from an
    // empty one, and "path" and "count" replace members of the same name.
    auto body = fault.isObject() ? fault.clone() : juce::var (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("path", pathPrefix);
    body.getDynamicObject()->setProperty ("count", count);

    int status = 0;
    control ("POST", "/dev/fault", body, &status);

    // Status stays 0 when the server is not running, so that is reported here too. ADD_FAILURE
    // marks the test as failed but lets it continue.
    if (status != 200)
        ADD_FAILURE() << "the fault for " << pathPrefix << " was refused with status " << status;
}

} // namespace pellory
