/*
 * Runs the server from start to stop: options, signal mask, work folder, demo data, socket, then
 * the listening loop until the watcher stops it. The order matters, as the data must be ready
 * before requests arrive. Bad arguments exit with 2, a failed start with 1.
 */
#include "dev-api/DevApiService.h"
#include "dev-api/ServerOptions.h"
#include "dev-api/StopWatcher.h"
#include "dev-api/WorkFolder.h"
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

int main (int argc, char** argv)
{
    using namespace pellory;

    // Read first: if the parent dies while the archives are being built, it must still be noticed.
    const auto parentAtStart = static_cast<int> (getppid());
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    ServerOptions options;
    juce::String problem;

    if (! options.parse (arguments, problem))
    {
        std::cerr << problem << '\n'
                  << ServerOptions::usage() << std::endl;
        return 2;
    }

    // Before any thread exists, so that every later thread inherits the mask.
    StopWatcher::blockStopSignals();
    // Without this, writing to a connection the client has closed would end the whole process.
    std::signal (SIGPIPE, SIG_IGN);

    WorkFolder work (options.workFolder);

    if (! work.exists())
    {
        std::cerr << "cannot create the work folder " << work.get().getFullPathName() << std::endl;
        return 1;
    }

    DevApiService service (options.tokenLifetimeSeconds, work.get());
    service.setArchiveRate (options.archiveRateKibS);

    if (! service.prepare (options.dataFolder, problem))
    {
        std::cerr << problem << std::endl;
        return 1;
    }

    httplib::Server server;
    // A stalled or trickled answer holds its thread while it waits, so 16 such answers at once
    // keep further requests queued.
    server.new_task_queue = [] { return new httplib::ThreadPool (16); };
    server.set_payload_max_length (1024 * 1024);
    service.attachTo (server);

    // Port 0 lets the system choose a free port. Both ways of binding give -1 on failure.
    const int port = options.port == 0 ? server.bind_to_any_port ("127.0.0.1")
                                       : (server.bind_to_port ("127.0.0.1", options.port) ? options.port : -1);

    if (port <= 0)
    {
        std::cerr << "cannot listen on 127.0.0.1 port " << options.port << std::endl;
        return 1;
    }

    // The real port is known only after binding, and must be set before requests are answered.
    service.setPort (port);

    std::atomic<bool> listening { true };

    // The callback refers to service, server and listening, so the watcher is declared after them
    // and destroyed first. The listening flag ends its wait if the loop returns without ever
    // running.
    StopWatcher watcher ([&] {
        service.beginStopping();

        // A stop before the listening loop runs would be lost: wait for it.
        while (listening && ! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        if (listening)
            server.stop();
    }, options.watchParent, parentAtStart);

    // Printed after binding, so it names the real port even when 0 was asked for; endl flushes it
    // to a reader on a pipe.
    std::cout << "pellory-dev-api listening on http://127.0.0.1:" << port << std::endl;

    server.listen_after_bind();
    listening = false;
    return 0;
}
