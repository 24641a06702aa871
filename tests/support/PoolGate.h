#pragma once

#include "support/TimeScale.h"
#include <juce_core/juce_core.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pellory
{
/** Holds the threads that reach it (pool tasks, scripted exchanges) until it opens: when it is
    opened, when it is destroyed, or when its time limit passes. A test that fails before it
    opens the gate never leaves a thread waiting without end. A waiter() shares the gate's
    state, so a transport's lambda may outlive the test's object. */
class PoolGate
{
    struct State
    {
        explicit State (int limit) : limitMs (stretched (limit)) {}

        const int limitMs;
        std::mutex mutex;
        std::condition_variable wake;
        bool opened = false;
        std::atomic<int> waiting { 0 };
    };

    std::shared_ptr<State> state;

public:
    explicit PoolGate (int limitMs = 30000) : state (std::make_shared<State> (limitMs)) {}
    ~PoolGate() { open(); }

    PoolGate (const PoolGate&) = delete;
    PoolGate& operator= (const PoolGate&) = delete;

    void open() const
    {
        {
            const std::lock_guard<std::mutex> l (state->mutex);
            state->opened = true;
        }

        state->wake.notify_all();
    }

    /** Something to call from another thread, or to keep in a transport: waits at this gate. */
    auto waiter() const
    {
        return [shared = state] {
            ++shared->waiting;
            std::unique_lock<std::mutex> l (shared->mutex);
            shared->wake.wait_for (l, std::chrono::milliseconds (shared->limitMs), [&] { return shared->opened; });
        };
    }

    /** Blocks the caller until the gate opens or the limit passes. */
    void wait() const { waiter()(); }

    /** How many threads have reached the gate so far. */
    int waiting() const noexcept { return state->waiting.load(); }

    /** Queues `count` tasks that each wait at the gate, so that the controller's pool threads are
        taken until it opens. */
    template <typename Controller>
    void holdPool (Controller& controller, int count = 3) const
    {
        for (int i = 0; i < count; ++i)
            controller.runAsync (waiter());
    }

    /** The same for the pool of installs and uninstalls. */
    template <typename Controller>
    void holdJobs (Controller& controller, int count = 3) const
    {
        for (int i = 0; i < count; ++i)
            controller.runJobAsync (waiter());
    }
};

} // namespace pellory
