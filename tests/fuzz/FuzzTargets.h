#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellory::fuzz
{
/** One reader of outside data driven by arbitrary bytes through the hub's own code. A target
    returns normally on any input its reader survives; a broken property goes to the failure
    handler, and a crash, leak or undefined behaviour is the sanitizers' to report. */
using TargetFunction = void (*) (const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name; // its program is fuzz_<name>; its inputs are under tests/fuzz/{corpus,crashes}/<name>/
    TargetFunction run;
};

/** Every target, in a fixed order. */
const std::vector<Target>& targets();

/** Called with the target's name and the property that failed. The default prints both and
    aborts, which libFuzzer records as a crash with its input. */
using FailureHandler = void (*) (const char* target, const char* property);
void setFailureHandler (FailureHandler handler);

/** Where targets write: "pellory-fuzz-<process id>" in TMPDIR (the current folder when TMPDIR
    is not set), emptied after each input. */
juce::File scratchFolder();

/** Swallows the hub's log lines (failed requests) while it lives. */
class SilentLog
{
public:
    SilentLog();
    ~SilentLog();

private:
    struct Sink : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    Sink sink;
    juce::Logger* previous;
};

void catalogueAnswer (const std::uint8_t* data, std::size_t size);
void catalogueCache (const std::uint8_t* data, std::size_t size);
void newsAnswer (const std::uint8_t* data, std::size_t size);
void newsSeenMarker (const std::uint8_t* data, std::size_t size);
void downloadAnswer (const std::uint8_t* data, std::size_t size);
void errorAnswer (const std::uint8_t* data, std::size_t size);
void tokenAnswer (const std::uint8_t* data, std::size_t size);
void installedJson (const std::uint8_t* data, std::size_t size);
void versionOrder (const std::uint8_t* data, std::size_t size);
void archive (const std::uint8_t* data, std::size_t size);
void languageCode (const std::uint8_t* data, std::size_t size);
void boundedJson (const std::uint8_t* data, std::size_t size);

} // namespace pellory::fuzz

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

/** The whole of a libFuzzer program's entry file. */
#define PELLORY_FUZZ_ENTRY(function)                                                   \
    extern "C" int LLVMFuzzerInitialize (int*, char***)                                \
    {                                                                                  \
        static pellory::fuzz::SilentLog silent;                                        \
        return 0;                                                                      \
    }                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size) \
    {                                                                                  \
        pellory::fuzz::function (data, size);                                          \
        return 0;                                                                      \
    }
