#include "core/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool fail(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
    return false;
}

// The process's umask, read without changing it (the umask call itself would race with
// files created on other threads meanwhile).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

mode_t modeFor(const std::string& path, mode_t asked) {
    if (asked != kModeOfReplacedFile) return asked;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0666 & ~currentUmask();
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
    std::vector<char> temporary(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    temporary.insert(temporary.end(), suffix, suffix + sizeof(suffix));  // with the terminating zero
    // mkstemp creates the file with mode 0600, so a secret is never readable by others, not
    // even for a moment.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot create a temporary file beside " + path, errno);
    const std::string name(temporary.data());

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    int code = 0;
    while (left > 0 && code == 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno != EINTR) code = errno;
            continue;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (code == 0 && ::fchmod(fd, modeFor(path, mode)) != 0) code = errno;
    // The content is on disk before the name points at it.
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(name.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(name.c_str());
        return fail(error, "cannot write " + path, code);
    }
    // The rename is done; a folder that cannot be flushed does not undo it.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
