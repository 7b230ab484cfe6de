// Preloaded into orvandel-cli by the tests: every sync fails with EIO, as on
// a disk that reports a write error only when the data is flushed to it.
#include <cerrno>

extern "C" int fsync(int)
{
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int)
{
    errno = EIO;
    return -1;
}
