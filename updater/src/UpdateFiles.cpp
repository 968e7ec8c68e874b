/*
 * Implements the file work declared in UpdateFiles.h: md5 through OpenSSL's EVP interface over
 * descriptors and buffers, a walk of a listed name's folders with openat so each step is checked,
 * and PendingFile's write-then-rename. A WorkingFolderEntry holds an open folder descriptor and a
 * last-part name, and every later query or change (exists, md5, mode, moveAside) acts relative to
 * that descriptor, not to a path that could be re-resolved. A PendingFile borrows an entry and
 * must not outlive it: its temporary file lives in the entry's folder and is removed through that
 * descriptor. writeFileBytes chains the two for a whole buffer.
 */
#include "updater/UpdateFiles.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The read buffer of one hash, put on the heap for each call rather than on the stack.
constexpr std::size_t kHashChunk = 1048576;
// Appended to a temporary file's name, so that one a crash leaves behind is deleted by the
// launcher's clean-up of files that were replaced.
const char* const kTemporarySuffix = ".remove";

// Each byte gives two digits, high nibble first: 0xA7 gives "a7". The string starts as length*2
// '0's and every position is overwritten.
std::string hex(const unsigned char* digest, unsigned length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned i = 0; i < length; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}

// A null context or a failed final step gives "", which callers treat as no digest; after this the
// context needs a new init before it can be used again.
std::string finishDigest(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!ctx || EVP_DigestFinal_ex(ctx, digest, &length) != 1) return std::string();
    return hex(digest, length);
}

// Owns one EVP_MD_CTX; update and finish are only reached after init has succeeded, so a failed
// allocation stops at init.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    bool init() { return ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1; }
    bool update(const void* data, std::size_t length) { return EVP_DigestUpdate(ctx, data, length) == 1; }
    std::string finish() { return finishDigest(ctx); }
};

// md5 of what an open descriptor reads, when it is a regular file; closes it.
std::string md5HexOfDescriptor(int fd) {
    // A negative descriptor from a failed open passes straight through as "", so callers can hand
    // over open's result unchecked.
    if (fd < 0) return std::string();
    struct stat st {};
    // Only regular files are hashed; folders, FIFOs and devices give "" without a read, and the
    // descriptor is closed on this path too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::string();
    }
    // Opened without blocking (a FIFO in the file's place must not hold the updater);
    // reads of a regular file block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    DigestContext digest;
    std::unique_ptr<char[]> buffer(new char[kHashChunk]);
    bool ok = digest.init();
    // EINTR is retried, any other read error clears ok, and 0 ends the file; a read that fails
    // part way gives "" rather than the digest of a part.
    while (ok) {
        const ssize_t n = ::read(fd, buffer.get(), kHashChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = digest.update(buffer.get(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok ? digest.finish() : std::string();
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

// size counts every byte appended, while head holds at most four, so a body shorter than 4 bytes
// can only match "#!".
bool looksExecutable(const char* head, std::size_t size) {
    if (size >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
    return size >= 2 && head[0] == '#' && head[1] == '!';
}

// The path an open folder has now, links resolved; "" when it cannot be told.
std::string pathOfDescriptor(int fd) {
    // readlink does not end the text with a zero; a result that fills the buffer may be cut, so it
    // counts as unknown, and "" is never inside anything.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A prefix only on a part boundary: root "/srv/app" holds "/srv/app" and "/srv/app/data" but not
// "/srv/apple"; root "/" holds every absolute path.
bool isInside(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty() || path[0] != '/') return false;
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// Six characters, each a byte modulo the 62 letters and digits. Should getrandom fail, the bytes
// come from the pid and a counter; a clash of names is still caught by O_EXCL in PendingFile,
// which then tries another tag.
std::string randomTag() {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string tag;
    for (unsigned char b : bytes) tag += digits[b % (sizeof digits - 1)];
    return tag;
}

}  // namespace

std::string md5HexOfFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; md5HexOfDescriptor clears it once it has
    // seen a regular file.
    return md5HexOfDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::string md5HexOfBuffer(const char* bytes, std::size_t length) {
    DigestContext digest;
    if (!digest.init() || !digest.update(bytes, length)) return std::string();
    return digest.finish();
}

// Each part between slashes is compared with "..": "a/../b" fails at its second part, while "a//b"
// passes and its empty part is skipped when the folders are walked.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// --- WorkingFolderEntry ---

WorkingFolderEntry::~WorkingFolderEntry() {
    if (folder_ >= 0) ::close(folder_);
}

WorkingFolderEntry::Result WorkingFolderEntry::open(const std::string& workingFolder, const std::string& relative,
                                                    bool create) {
    // A reused entry releases its previous folder before anything else.
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    name_.clear();
    const std::size_t slash = relative.rfind('/');
    name_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // A last part of "." would name the folder itself rather than an entry in it.
    if (!isSafeRelativeName(relative) || name_ == ".") {
        error_ = EINVAL;
        return Result::Failed;
    }
    int current = ::open(workingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        error_ = errno;
        return Result::Failed;
    }
    // The resolved path of the working folder as opened, so links are judged against where it
    // really is; when it cannot be told, every link counts as Outside.
    const std::string root = pathOfDescriptor(current);
    std::size_t start = 0;
    // Only the parts before the last slash are walked: "bin/lib/x.so" visits "bin", then "lib",
    // and leaves "x.so" as the name.
    while (slash != std::string::npos && start < slash) {
        std::size_t end = relative.find('/', start);
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // With O_NOFOLLOW a link fails to open and is handled by the link check below; ENOENT
        // means nothing is there.
        int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (!create) {
                ::close(current);
                return Result::Missing;
            }
            // EEXIST is accepted because another task may have made the same folder meanwhile; the
            // second openat then decides.
            if (::mkdirat(current, part.c_str(), 0777) != 0 && errno != EEXIST) {
                error_ = errno;
                ::close(current);
                return Result::Failed;
            }
            next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int code = errno;
            struct stat st {};
            if (::fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                // A link is taken only when the folder it leads to lies inside the working
                // folder; the check is made on the folder as opened, so the link cannot be
                // changed between the check and its use.
                next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (next >= 0 && !isInside(pathOfDescriptor(next), root)) {
                    ::close(next);
                    ::close(current);
                    return Result::Outside;
                }
                // A link to something missing or not a folder fails with the errno of that open.
                if (next < 0) error_ = errno;
            } else {
                error_ = code;
            }
        }
        ::close(current);
        if (next < 0) return Result::Failed;
        current = next;
    }
    // The last folder's descriptor now belongs to the entry; for a name with no slash it is the
    // working folder itself.
    folder_ = current;
    return Result::Opened;
}

// No containment check here: every link in path is followed. "x" opens ".", "/x" opens "/".
bool WorkingFolderEntry::openParentOf(const std::string& path) {
    if (folder_ >= 0) ::close(folder_);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) error_ = errno;
    if (name_.empty() || name_ == "." || name_ == "..") error_ = EINVAL;
    return folder_ >= 0 && error_ != EINVAL;
}

bool WorkingFolderEntry::exists() const {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW judges a link under the name as the link itself: exists is true,
    // isFolder and mode are false.
    return ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool WorkingFolderEntry::isFolder() const {
    struct stat st {};
    return ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::string WorkingFolderEntry::md5() const {
    // O_NOFOLLOW makes a link under the name fail to open, so its target is never hashed.
    return md5HexOfDescriptor(::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

bool WorkingFolderEntry::mode(mode_t& bits) const {
    struct stat st {};
    if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    // The set-id and sticky bits are kept as well as the permissions.
    bits = st.st_mode & 07777;
    return true;
}

bool WorkingFolderEntry::removeEmptyFolder() {
    if (::unlinkat(folder_, name_.c_str(), AT_REMOVEDIR) == 0) return true;
    error_ = errno;
    return false;
}

bool WorkingFolderEntry::moveAside() {
    const std::string aside = name_ + ".remove";
    if (::renameat(folder_, name_.c_str(), folder_, aside.c_str()) == 0) return true;
    error_ = errno;
    return false;
}

// --- PendingFile ---

PendingFile::PendingFile(WorkingFolderEntry& target) : target_(target), digest_(EVP_MD_CTX_new()) {
    // digest_ is allocated before this check, so the destructor frees it on every path.
    if (target_.folderFd() < 0) {
        error_ = EBADF;
        return;
    }
    // Names look like "x.so.<tag>.remove"; only EEXIST tries another tag, at most 100 times.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = target_.name() + "." + randomTag() + kTemporarySuffix;
        // 0600 until it is complete; commit gives it its mode.
        fd_ = ::openat(target_.folderFd(), temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = errno;
        // Cleared so that discard never unlinks a file this object did not create.
        temporary_.clear();
        return;
    }
    // A digest that cannot start does not stop the writing; md5() then gives "", which matches no
    // expected digest.
    digestOk_ = digest_ && EVP_DigestInit_ex(digest_, EVP_md5(), nullptr) == 1;
}

PendingFile::~PendingFile() {
    discard();
    EVP_MD_CTX_free(digest_);
}

bool PendingFile::fail(int code) {
    error_ = code;
    return false;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The temporary is unlinked through the entry's folder descriptor, so the entry must still be
    // open.
    if (!temporary_.empty()) ::unlinkat(target_.folderFd(), temporary_.c_str(), 0);
    temporary_.clear();
}

bool PendingFile::restart() {
    if (fd_ < 0) return fail(EBADF);
    // Truncated and rewound so that the next try writes from offset 0.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail(errno);
    size_ = 0;
    std::memset(head_, 0, sizeof head_);
    digestOk_ = digest_ && EVP_DigestInit_ex(digest_, EVP_md5(), nullptr) == 1;
    return digestOk_ || fail(ENOMEM);
}

bool PendingFile::append(const char* data, std::size_t length) {
    if (fd_ < 0) return fail(EBADF);
    // head_ fills across appends: appends of 1 and then 3 bytes fill head_[0], then head_[1] to
    // head_[3].
    for (std::size_t i = 0; size_ + i < sizeof head_ && i < length; ++i) head_[size_ + i] = data[i];
    if (digestOk_ && EVP_DigestUpdate(digest_, data, length) != 1) digestOk_ = false;
    size_ += length;
    // Short writes are continued; a write of 0 is taken as EIO so the loop cannot spin.
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(EIO);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Finishing ends the digest, so a second call before a restart gives "".
std::string PendingFile::md5() {
    if (!digestOk_) return std::string();
    digestOk_ = false;
    return finishDigest(digest_);
}

bool PendingFile::commit(bool* movedAside) {
    if (movedAside) *movedAside = false;
    if (fd_ < 0) return fail(EBADF);
    mode_t mode = 0;
    // Only a regular file under the name lends its mode; a link or a folder there counts as none.
    if (!target_.mode(mode)) {
        mode = 0666 & ~currentUmask();
        // Read bits shifted right by two become execute bits: with umask 022 the mode is 0644,
        // plus 0111, giving 0755; with umask 027, 0640 plus 0110 gives 0750.
        if (looksExecutable(head_, size_)) mode |= (mode & 0444) >> 2;
    }
    int code = 0;
    if (::fchmod(fd_, mode) != 0) code = errno;
    // On disk before the rename, so that a crash of the machine leaves the old file or the
    // new one, never an empty one.
    if (code == 0 && ::fsync(fd_) != 0) code = errno;
    // The descriptor is closed on every path, so a failed commit cannot be retried; discard then
    // removes the temporary.
    if (::close(fd_) != 0 && code == 0) code = errno;
    fd_ = -1;
    const int folder = target_.folderFd();
    // A file or link under the name is replaced in one step; a folder there makes the rename fail
    // and is handled below.
    if (code == 0 && ::renameat(folder, temporary_.c_str(), folder, target_.name().c_str()) != 0) {
        code = errno;
        if (target_.isFolder()) {
            // A folder in the file's place: deleted when empty, otherwise moved aside.
            bool cleared = target_.removeEmptyFolder();
            if (!cleared && target_.moveAside()) {
                cleared = true;
                if (movedAside) *movedAside = true;
            }
            // When the folder can be neither removed nor moved aside, code keeps the first
            // rename's error.
            if (cleared) code = ::renameat(folder, temporary_.c_str(), folder, target_.name().c_str()) == 0 ? 0 : errno;
        }
    }
    if (code != 0) {
        discard();
        return fail(code);
    }
    // Cleared so that the destructor's discard leaves the file now under the entry's name alone.
    temporary_.clear();
    ::fsync(folder);  // the rename itself on disk
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<char>& bytes) {
    WorkingFolderEntry entry;
    if (!entry.openParentOf(path)) return false;
    PendingFile file(entry);
    // Each step runs only after the one before succeeds; on any failure the PendingFile destructor
    // removes the temporary, and an empty vector gives an empty file.
    return file.isOpen() && file.append(bytes.data(), bytes.size()) && file.commit();
}
