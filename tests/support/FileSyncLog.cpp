/*
 * Puts a recorder in front of fsync, rename and renameat by defining them with C linkage and
 * forwarding each call to the next definition that dlsym finds. Events are appended only while a
 * FileSyncLog exists: its constructor installs a heap vector behind activeLog() and its destructor
 * deletes it, and every access to that pointer holds logMutex(). Outside that lifetime the calls
 * pass straight through. checkDurablyReplaced reads a snapshot of the events and looks for the
 * last rename to the resolved target. It then needs a flush of that rename's source, with the
 * content the target now holds, before the rename, and a flush of the target's folder after it.
 */
#include "FileSyncLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
// Null means no FileSyncLog is alive; record and recording test it under the same mutex.
std::vector<FileSyncEvent>*& activeLog() {
    static std::vector<FileSyncEvent>* log = nullptr;
    return log;
}

// The descriptor's path comes from its /proc/self/fd link. readlink does not terminate the buffer,
// so only n bytes are kept; a failed read (n <= 0) gives "".
std::string pathOf(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// An absolute form of a path given relative to a folder descriptor.
std::string pathAt(int dirfd, const char* path) {
    // An absolute path ignores dirfd and is returned unchanged.
    if (path[0] == '/') return path;
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        // When getcwd fails, "." is used, so the result is then relative.
        return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path;
    }
    return pathOf(dirfd) + "/" + path;
}

// At most the first 65536 bytes; gcount trims the buffer to what was read, so an unreadable file
// gives "".
std::string readHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(65536, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void record(FileSyncEvent event) {
    std::lock_guard<std::mutex> lock(logMutex());
    if (activeLog()) activeLog()->push_back(std::move(event));
}

bool recording() {
    std::lock_guard<std::mutex> lock(logMutex());
    return activeLog() != nullptr;
}

template <typename F>
F real(const char* name) {
    // RTLD_NEXT finds the next definition after this object, which is the one the interposed
    // function forwards to.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Examples: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (recording()) {
        struct stat st {};
        const std::string path = pathOf(fd);
        // A folder is recorded without content; a file's content is read at the moment of its
        // flush, before the real fsync runs.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) record({FileSyncEvent::FolderFlushed, path, "", ""});
        else record({FileSyncEvent::FileFlushed, path, "", readHead(path)});
    }
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int result = next(from, to);
    // Only a rename that succeeded is recorded; both paths are made absolute against the current
    // folder.
    if (result == 0 && recording()) record({FileSyncEvent::Renamed, pathAt(AT_FDCWD, from), pathAt(AT_FDCWD, to), ""});
    return result;
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    const std::string source = recording() ? pathAt(fromDir, from) : std::string();
    const int result = next(fromDir, from, toDir, to);
    if (result == 0 && recording()) record({FileSyncEvent::Renamed, source, pathAt(toDir, to), ""});
    return result;
}

FileSyncLog::FileSyncLog() {
    std::lock_guard<std::mutex> lock(logMutex());
    activeLog() = new std::vector<FileSyncEvent>();
}

FileSyncLog::~FileSyncLog() {
    std::lock_guard<std::mutex> lock(logMutex());
    delete activeLog();
    activeLog() = nullptr;
}

std::vector<FileSyncEvent> FileSyncLog::events() const {
    std::lock_guard<std::mutex> lock(logMutex());
    // Copied under the lock, so the caller gets a snapshot that later calls do not change.
    return *activeLog();
}

std::string FileSyncLog::checkDurablyReplaced(const std::string& path) const {
    char resolved[PATH_MAX];
    // Resolving the path lets it match the absolute paths the events hold; if realpath fails, the
    // path is used as given.
    const std::string target = ::realpath(path.c_str(), resolved) ? resolved : path;
    const std::string folder = folderOf(target);
    const std::string content = readHead(target);
    const std::vector<FileSyncEvent> all = events();
    // The last rename to the target, then what came before and after it.
    std::size_t renamed = all.size();
    for (std::size_t i = all.size(); i-- > 0;)
        if (all[i].kind == FileSyncEvent::Renamed && all[i].target == target) {
            renamed = i;
            break;
        }
    if (renamed == all.size()) return "no rename to " + target;
    bool flushed = false;
    // Example: [FileFlushed tmp "v2", Renamed tmp→t, FolderFlushed dir] with t holding "v2" passes
    // this step and the next, and the result is "".
    for (std::size_t i = 0; i < renamed; ++i)
        flushed = flushed || (all[i].kind == FileSyncEvent::FileFlushed && all[i].path == all[renamed].path &&
                              all[i].content == content);
    if (!flushed) return all[renamed].path + " was not flushed with the final content before its rename to " + target;
    // Only a folder flush after the rename counts; an empty string means success.
    for (std::size_t i = renamed + 1; i < all.size(); ++i)
        if (all[i].kind == FileSyncEvent::FolderFlushed && all[i].path == folder) return std::string();
    return "the folder " + folder + " was not flushed after the rename to " + target;
}
