/*
 * Replaces whole files through a temporary sibling, which is filled, given its mode, optionally
 * prepared, flushed, renamed over the target and followed by a flush of the folder.
 * ordinaryFileMode supplies the mode such files usually get.
 */
#include "FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"

namespace platform {

mode_t ordinaryFileMode() {
    // Read without changing it (the umask call itself would race with files created on
    // other threads meanwhile).
    std::ifstream status("/proc/self/status");
    // Parses the octal Umask field: 0022 gives 0666 & ~0022 = 0644, and 0077 gives 0600; 0644 is
    // the result when no such line is found.
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "Umask:") == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

bool replaceFileContents(const std::string& path, const std::string& bytes, mode_t mode,
                         const std::function<bool(int fd)>& prepare) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X's with a unique name and creates the file; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    int code = 0;
    std::size_t written = 0;
    // Loops over partial writes and retries on EINTR; a write of 0 bytes counts as EIO so the loop
    // cannot spin.
    while (code == 0 && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        else if (n == 0) code = EIO;
        else written += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file readable by its owner only, so the wanted mode is set explicitly.
    if (code == 0 && ::fchmod(fd, mode) != 0) code = errno;
    if (code == 0 && prepare && !prepare(fd)) code = errno ? errno : EPERM;
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    // The descriptor is closed on every path; its error counts only when nothing failed before.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    // errno is restored after unlink, which could otherwise overwrite it.
    if (code != 0) {
        ::unlink(temporary.c_str());
        errno = code;
        return false;
    }
    // A failed folder flush is ignored, because the rename has already taken place.
    const std::string parent = parentFolder(path);
    const int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace platform
