/*
 * Drives one ApiClient through a whole session: refused sign-in, sign-in, catalogue, renewal,
 * download and a dropped connection. The client carries its session from call to call, so tokens
 * are expired only after a successful sign-in. The descriptor fetched after the renewal supplies
 * the URL, size and digest for downloadPart.
 */
#include "installer/PartDownload.h"
#include "server/ApiClient.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include <juce_cryptography/juce_cryptography.h>
#include <chrono>
#include <thread>

namespace pellory
{
// The hub's own request layer and download against the local server: proves that the server
// speaks the way the hub's transport expects (error bodies, renewal, archive download).
using DevApiHubClientTest = SandboxTest;

TEST_F (DevApiHubClientTest, HubTransportSignsInRenewsAndDownloads)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    ApiClient api (server.baseUrl());

    const auto refused = api.login (DevApiServer::demoEmail, "wrong password");
    EXPECT_EQ (refused.status, 401);
    EXPECT_EQ (refused.error, "bad_credentials");

    ASSERT_TRUE (api.login (DevApiServer::demoEmail, DevApiServer::demoPassword).succeeded());
    const auto catalogue = api.getJson ("/v1/products?lang=fr");
    ASSERT_TRUE (catalogue.succeeded());
    EXPECT_GE (catalogue.json["products"].size(), 6);

    server.control ("POST", "/dev/expire-tokens");
    // Cleared after the expiry, so the counts below cover the descriptor call alone: the refused
    // request and its repeat make two, with one refresh between them.
    server.control ("DELETE", "/dev/requests");
    const auto descriptor = api.getJson ("/v1/download/sorel-verb/linux");
    ASSERT_TRUE (descriptor.succeeded()) << "renewed after the access token expired";
    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/refresh"), 1);
    EXPECT_EQ (server.countRequests ("GET", "/v1/download/"), 2);

    // Through the hub's own download, which hashes as it writes.
    const auto part = sandbox.root().getChildFile ("sorel-verb.part");
    const auto size = static_cast<juce::int64> (descriptor.json["size"]);
    // The part file does not exist yet, so the download starts from zero and must not report that
    // it resumed.
    const auto done = downloadPart (juce::URL (descriptor.json["url"].toString()), part, size, [] (juce::int64, juce::int64) {}, nullptr);
    EXPECT_EQ (done.outcome, Outcome::done());
    EXPECT_FALSE (done.resumed);
    EXPECT_EQ (part.getSize(), size);
    EXPECT_EQ (done.digest, descriptor.json["sha256"].toString());
    EXPECT_EQ (juce::SHA256 (part).toHexString(), done.digest);

    server.injectFault ("/v1/news", 1, juce::JSON::parse ("{\"drop\": true}"));
    const auto dropped = api.getJson ("/v1/news");
    EXPECT_EQ (dropped.status, 0);
    // With no answer there is no server code to pass on, so the client supplies its own.
    EXPECT_EQ (dropped.error, "network");
}

} // namespace pellory
