#include "fuzz/FuzzTargets.h"
#include "support/BuildPaths.h"
#include "support/Sandbox.h"

namespace pellory
{
namespace
{
void recordFailure (const char* target, const char* property)
{
    ADD_FAILURE() << "fuzz target " << target << ": " << property;
}

/** Every kept input of every fuzz target: the seed corpus and each input that once found a
    fault, run through the same functions as the libFuzzer programs (without their sanitizers
    here, with them in the fuzz build). */
TEST (FuzzCorpus, EveryKeptInputPassesItsTarget)
{
    Sandbox sandbox; // the targets write into TMPDIR
    const fuzz::SilentLog silent;
    fuzz::setFailureHandler (&recordFailure);
    const auto root = juce::File (PELLORY_SOURCE_DIR).getChildFile ("tests/fuzz");
    int inputs = 0;

    for (const auto& target : fuzz::targets())
    {
        for (const auto* kind : { "corpus", "crashes" })
        {
            const auto folder = root.getChildFile (kind).getChildFile (target.name);

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            {
                const auto& file = entry.getFile();
                SCOPED_TRACE (juce::String (kind) + "/" + target.name + "/" + file.getFileName());
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                target.run ((const std::uint8_t*) bytes.getData(), bytes.getSize());
                ++inputs;
            }
        }

        EXPECT_TRUE (root.getChildFile ("corpus").getChildFile (target.name).isDirectory())
            << target.name << " has a seed corpus";
    }

    fuzz::setFailureHandler (nullptr);
    EXPECT_GT (inputs, (int) fuzz::targets().size());
}
} // namespace
} // namespace pellory
