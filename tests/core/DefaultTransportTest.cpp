/*
 * Sends real HTTP requests over loopback and checks both the bytes that leave and how the answers
 * are read. RecordingHttpListener accepts connections on its own thread, stores each complete
 * request and replies with the answer last set; a mutex guards what that thread shares with the
 * test. The wire test calls the default transport directly, while the other two go through an
 * ApiClient built with nothing but a base URL. The last test uses a port that was just closed, to
 * see a refused connection.
 */
#include "server/ApiClient.h"
#include "support/Sandbox.h"
#include <mutex>

namespace
{
/** A one-answer-per-connection HTTP listener on 127.0.0.1 that keeps each request as it came
    off the wire, so header lines and body bytes can be checked exactly. */
class RecordingHttpListener : private juce::Thread
{
public:
    struct Request
    {
        juce::String head; // request line and header lines
        juce::String body;

        juce::String requestLine() const { return head.upToFirstOccurrenceOf ("\r\n", false, false); }

        // Matches a whole line, ignoring case, so a header with anything added to its value does
        // not count.
        bool hasHeaderLine (const juce::String& line) const
        {
            return juce::StringArray::fromLines (head).contains (line, true);
        }

        // Looks for the name at the start of a line whatever its value, which is what proving a
        // header's absence needs.
        bool hasHeader (const juce::String& name) const
        {
            for (const auto& line : juce::StringArray::fromLines (head))
                if (line.startsWithIgnoreCase (name + ":"))
                    return true;

            return false;
        }
    };

    RecordingHttpListener() : juce::Thread ("recording listener")
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. If listening
        // fails, no thread is started.
        if (socket.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~RecordingHttpListener() override
    {
        // The order matters: the flag is raised first so that the loop ends once closing the
        // socket disturbs its wait, and the thread is then joined while the members it uses still
        // exist. Leaving this to the base class would be too late, as the members are destroyed
        // before it.
        signalThreadShouldExit();
        socket.close();
        stopThread (5000);
    }

    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (socket.getBoundPort()); }

    // The answer stays in force for every later connection until it is set again.
    void setAnswer (int status, const juce::String& body)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answerStatus = status;
        answerBody = body;
    }

    // Returns a copy made under the lock, so a test can inspect it while the thread goes on
    // recording.
    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // The 50 ms limit brings the loop back regularly to look at the exit flag.
            if (socket.waitUntilReady (true, 50) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> connection (socket.waitForNextConnection());

            if (connection != nullptr)
                serve (*connection);
        }
    }

    // Reads until the head and the announced body are complete, records the request, then answers.
    // A connection that stalls, closes early or is cut off by shutdown is dropped without being
    // recorded or answered.
    void serve (juce::StreamingSocket& connection)
    {
        juce::MemoryBlock data;
        int headEnd = -1;
        // Stays 0 when the request has no Content-Length line, as with a GET, so the request is
        // complete at the end of its head.
        int contentLength = 0;

        while (! threadShouldExit())
        {
            // A request may arrive in several pieces, so the search for the blank line is repeated
            // after each read until it succeeds; the length is then parsed once.
            if (headEnd < 0)
            {
                const juce::String text (static_cast<const char*> (data.getData()), data.getSize());
                headEnd = text.indexOf ("\r\n\r\n");

                if (headEnd >= 0)
                    for (const auto& line : juce::StringArray::fromLines (text.substring (0, headEnd)))
                        if (line.startsWithIgnoreCase ("Content-Length:"))
                            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            }

            // The 4 is the length of the blank-line separator. With a head of 120 bytes and a
            // Content-Length of 13, reading stops once 137 bytes are there.
            if (headEnd >= 0 && (int) data.getSize() >= headEnd + 4 + contentLength)
                break;

            if (connection.waitUntilReady (true, 2000) != 1)
                return;

            char buffer[4096];
            const auto n = connection.read (buffer, (int) sizeof (buffer), false);

            // Zero or less means that the peer closed or the read failed, so the rest will not
            // come.
            if (n <= 0)
                return;

            data.append (buffer, (size_t) n);
        }

        const auto* bytes = static_cast<const char*> (data.getData());
        // Content-Length counts bytes, not characters: "é" takes two in UTF-8. The body is
        // therefore cut by bytes and decoded afterwards.
        Request request { juce::String::fromUTF8 (bytes, headEnd),
                          juce::String::fromUTF8 (bytes + headEnd + 4, contentLength) };

        int status;
        juce::String body;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Recorded before the answer is written, so a client that has its response can already
            // find its request in requests().
            received.push_back (request);
            status = answerStatus;
            body = answerBody;
        }

        juce::String answer;
        // The length is again in UTF-8 bytes, and "Connection: close" tells the client not to
        // reuse a connection that serves one request.
        answer << "HTTP/1.1 " << status << " Answer\r\n"
               << "Content-Type: application/json\r\n"
               << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n"
               << "Connection: close\r\n\r\n"
               << body;
        connection.write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8());
    }

    juce::StreamingSocket socket;
    mutable std::mutex mutex;
    std::vector<Request> received;
    int answerStatus = 200;
    juce::String answerBody { "{}" };
};

// Binds a port chosen by the system and releases it, giving a number on which nothing was
// listening a moment ago. The port is read before the close, while the socket is still bound.
int closedLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}
} // namespace

using DefaultTransportTest = SandboxTest;

TEST_F (DefaultTransportTest, WhatGoesOnTheWire)
{
    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        const char* token;
        const char* expectedRequestLine;
        const char* expectedBody;
    };

    // The method is matched exactly: "POST" alone sends a body, and "post" or "DELETE" goes out as
    // a GET with the body dropped. The accented letter and the spaces around the password check
    // that a body is neither re-encoded nor trimmed.
    const Case cases[] = {
        { "GET with a token", "GET", "/v1/products?lang=fr", "", "tok-1",
          "GET /v1/products?lang=fr HTTP/1.1", "" },
        { "GET without a token", "GET", "/v1/news", "", "",
          "GET /v1/news HTTP/1.1", "" },
        { "POST with its body", "POST", "/v1/auth/login", R"({"email": "é@b.c", "password": " pw "})", "",
          "POST /v1/auth/login HTTP/1.1", R"({"email": "é@b.c", "password": " pw "})" },
        { "lower-case post goes out as a GET", "post", "/v1/auth/login", R"({"a": 1})", "tok-2",
          "GET /v1/auth/login HTTP/1.1", "" },
        { "unknown verb goes out as a GET", "DELETE", "/v1/news", "", "",
          "GET /v1/news HTTP/1.1", "" },
    };

    RecordingHttpListener listener;
    const auto transport = ApiClient::makeDefaultTransport();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken before the call so that the size check below proves one request per call, with no
        // retry.
        const auto before = listener.requests().size();

        const auto response = transport (c.method, listener.baseUrl() + c.path,
                                         juce::String::fromUTF8 (c.body), c.token);
        EXPECT_EQ (response.status, 200);
        EXPECT_EQ (response.body, "{}");

        const auto requests = listener.requests();
        ASSERT_EQ (requests.size(), before + 1);
        const auto& r = requests.back();

        EXPECT_EQ (r.requestLine(), c.expectedRequestLine);
        EXPECT_TRUE (r.hasHeaderLine ("Content-Type: application/json")) << r.head;
        EXPECT_EQ (r.body, juce::String::fromUTF8 (c.expectedBody));

        if (juce::String (c.token).isNotEmpty())
        {
            EXPECT_TRUE (r.hasHeaderLine ("Authorization: Bearer " + juce::String (c.token))) << r.head;
        }
        else
        {
            EXPECT_FALSE (r.hasHeader ("Authorization")) << r.head;
        }
    }
}

TEST_F (DefaultTransportTest, ErrorAnswersAreReadWhole)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        const char* expectedError;
        bool jsonIsVoid;
    };

    // The status does not decide whether a body is parsed: the 403 yields its JSON and the code
    // inside "error", while the HTML page and the empty body leave a void value and no error text.
    const Case cases[] = {
        { "HTML page", 500, "<html><body>Oops</body></html>", "", true },
        { "JSON error", 403, R"({"error":{"code":"email_not_verified"}})", "email_not_verified", false },
        { "empty body", 404, "", "", true },
        { "accepted", 202, "{}", "", false },
    };

    RecordingHttpListener listener;
    ApiClient client (listener.baseUrl());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listener.setAnswer (c.status, c.body);

        const auto r = client.postJson ("/v1/auth/forgot-password", {});

        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.error, c.expectedError);
        EXPECT_EQ (r.json.isVoid(), c.jsonIsVoid);
    }

    // The {} given to postJson goes out as an empty JSON object, not as an empty body.
    EXPECT_EQ (listener.requests().back().body, "{}");
}

TEST_F (DefaultTransportTest, ClosedPortIsNoConnection)
{
    ApiClient client ("http://127.0.0.1:" + juce::String (closedLoopbackPort()));

    const auto start = juce::Time::getMillisecondCounter();
    const auto r = client.getJson ("/v1/news");

    // Status 0 with "network" marks a request that got no answer, unlike the 500 above, which
    // keeps its status and has an empty error.
    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (r.error, "network");
    EXPECT_TRUE (r.json.isVoid());
    // Unsigned subtraction keeps the elapsed time right even if the millisecond counter wraps in
    // between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u) << "a refused connection does not wait";
}
