#pragma once
// Whole reads and writes on a pipe, safe in a signal handler (read and write only): the
// crash path talks to its spare thread and to the sender it starts through pipes.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace crashreport {

// Reads exactly size bytes; false at the end of the pipe or on an error.
inline bool readFull(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes exactly size bytes; false when the pipe is closed or fails.
inline bool writeFull(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace crashreport
