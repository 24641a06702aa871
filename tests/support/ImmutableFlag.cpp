#include "ImmutableFlag.h"
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
bool changeImmutable (const juce::File& file, bool on)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);

    if (fd < 0)
        return false;

    int flags = 0;
    bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (ok)
    {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (fd);
    return ok;
}
} // namespace

ImmutableFlag::ImmutableFlag (const juce::File& target) : file (target)
{
    set = changeImmutable (file, true);
}

ImmutableFlag::~ImmutableFlag()
{
    clear();
}

void ImmutableFlag::clear()
{
    if (set)
        set = ! changeImmutable (file, false);
}
