/*
 * Builds server answers in memory and checks which of them readDownloadDescriptor accepts. The
 * table expects HTTPS on another host to pass, plain HTTP only under the API server's own address,
 * and a checksum of 64 hexadecimal digits.
 */
#include "server/Readers.h"
#include <gtest/gtest.h>

namespace pellory
{
TEST (DownloadDescriptorTest, AddressAndChecksumAreCheckedAndTheAddressKeptAsWritten)
{
    // Upper and lower case are mixed, so the later comparison also shows that the checksum's
    // letters are not folded.
    const juce::String sum ("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef");
    const juce::String base ("http://127.0.0.1:8080");

    struct Case
    {
        const char* name;
        juce::String url;
        juce::String sha256;
        bool accepted;
    };

    // Two refused rows begin with base as text: adding "0/a.zip" makes port 80800, and adding
    // "@elsewhere.test" makes the host elsewhere.test. A bare prefix test would let both through.
    const Case cases[] = {
        { "HTTPS anywhere", "https://cdn.test/a.zip", sum, true },
        { "a path on the API server", base + "/files/a.zip", sum, true },
        { "a signed query kept as written", "https://cdn.test/a.zip?sig=a+b%2Fc&x&k=v=w", sum, true },
        { "plain HTTP elsewhere", "http://cdn.test/a.zip", sum, false },
        { "the server's address as user name", base + "@elsewhere.test/a.zip", sum, false },
        { "another port that starts the same", base + "0/a.zip", sum, false },
        { "checksum too short", "https://cdn.test/a.zip", sum.dropLastCharacters (1), false },
        { "checksum not hexadecimal", "https://cdn.test/a.zip", juce::String::repeatedString ("z", 64), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* object = new juce::DynamicObject();
        object->setProperty ("url", c.url);
        object->setProperty ("sha256", c.sha256);
        object->setProperty ("size", 1234);
        const juce::var answer (object);

        DownloadDescriptor d;
        const auto refusal = readDownloadDescriptor (answer, base, d);
        EXPECT_EQ (refusal.wasDone(), c.accepted) << refusal.getText();

        if (c.accepted)
        {
            // Passing true includes the query, so the signed row proves that its + and %2F come
            // back unchanged.
            EXPECT_EQ (d.url.toString (true), c.url) << "the address requested is the server's";
            EXPECT_EQ (d.sha256, c.sha256);
            EXPECT_EQ (d.size, 1234);
        }
    }
}

} // namespace pellory
