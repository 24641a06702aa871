#include <httplib.h>
#include <juce_core/juce_core.h>
#include <iostream>

int main (int argc, char** argv)
{
    int port = 0;

    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--port")
            port = juce::String (argv[i + 1]).getIntValue();

    httplib::Server server;
    server.Get ("/health", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("{}", "application/json"); });

    if (port == 0)
        port = server.bind_to_any_port ("127.0.0.1");
    else if (! server.bind_to_port ("127.0.0.1", port))
        return 1;

    std::cout << "pellory-dev-api listening on http://127.0.0.1:" << port << std::endl;
    server.listen_after_bind();
    return 0;
}
