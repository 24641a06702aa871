/*
 * Puts a script named xdg-open into the sandbox and reads back what it was called with. Each call
 * leaves one file, and nextCall runs the message loop until there is one it has not taken, then
 * returns its lines.
 */
#include "support/StubOpener.h"
#include "support/MessageLoop.h"

namespace pellory
{
StubOpener::StubOpener (Sandbox& sandbox)
    : root (sandbox.root()),
      calls (sandbox.root().getChildFile ("opener-calls")),
      previousDirectory (juce::File::getCurrentWorkingDirectory())
{
    const auto bin = root.getChildFile ("bin");
    bin.createDirectory();
    calls.createDirectory();

    // Written under a temporary name and renamed, so a reader never sees half a call.
    const auto script = bin.getChildFile ("xdg-open");
    // $$ is the script's process id and names the file. $# comes first, so a call with "a b" gives
    // the lines "1" and "a b".
    script.replaceWithText ("#!/bin/sh\n"
                            "dir='"
                                + calls.getFullPathName() + "'\n"
                                                            "f=\"$dir/call-$$\"\n"
                                                            "printf '%s\\n' \"$#\" \"$@\" > \"$f.part\"\n"
                                                            "mv \"$f.part\" \"$f.txt\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    // The system folders stay on PATH because the script needs mv.
    sandbox.setEnv ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
    root.setAsCurrentWorkingDirectory();
}

StubOpener::~StubOpener()
{
    previousDirectory.setAsCurrentWorkingDirectory();
}

juce::StringArray StubOpener::nextCall (int timeoutMs)
{
    juce::Array<juce::File> files;
    const auto arrived = runMessageLoopUntil ([&] {
        files = calls.findChildFiles (juce::File::findFiles, false, "*.txt");
        // Taken files still end in ".txt" and are counted: after two calls were read, a third file
        // must appear.
        return files.size() > taken;
    }, timeoutMs);

    if (! arrived)
        return {};

    files.sort();
    juce::StringArray lines;

    for (const auto& f : files)
        if (! f.getFileName().startsWith ("taken-"))
        {
            lines.addLines (f.loadFileAsString());
            f.moveFileTo (f.getSiblingFile ("taken-" + f.getFileName()));
            break;
        }

    ++taken;
    // Empty arguments drop out here, but the count in the first line still includes them.
    lines.removeEmptyStrings (false);
    return lines;
}

bool StubOpener::markerExists (const juce::String& name) const
{
    return root.getChildFile (name).exists() || juce::File::getCurrentWorkingDirectory().getChildFile (name).exists();
}

} // namespace pellory
