#include "installer/AtomicFile.h"

namespace pellory
{
bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return false;

    auto temp = folder.getNonexistentChildFile ("." + target.getFileName(), ".tmp", false);
    const auto normalised = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    bool written = false;
    {
        juce::FileOutputStream out (temp);

        if (out.openedOk())
        {
            written = out.setPosition (0) && out.truncate().wasOk()
                   && out.writeText (normalised, false, false, nullptr);
            out.flush(); // fsyncs on POSIX
            written = written && out.getStatus().wasOk();
        }
    }

    if (written && temp.getSize() == (juce::int64) normalised.getNumBytesAsUTF8()
        && temp.moveFileTo (target))
        return true;

    temp.deleteFile();
    return false;
}

} // namespace pellory
