#pragma once
// The file work of an update: md5 digests of files and buffers, the place of a listed file
// inside the working folder (never reached through a link that leads out of it), and
// writing a file beside its place while its bytes arrive, so that the old copy stays whole
// until a verified new one replaces it.

#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// MD5 as 32 lower-case hexadecimal digits. A file that cannot be opened or read gives "",
// which matches no digest. Files are read in 1 MiB chunks.
std::string md5HexOfFile(const std::string& path);
std::string md5HexOfBuffer(const char* bytes, std::size_t length);

// Whether a listed file name is a relative path that stays below the folder it is joined
// to: not empty, not absolute, no ".." part, not ending in "/".
bool isSafeRelativeName(const std::string& name);

// Where a listed file goes: its folder, opened by walking the listed name's folder parts
// from the working folder one at a time. A part that is a symbolic link is followed only
// when the folder it leads to lies inside the working folder; nothing is created below a
// link that leads out. The file's own name is never followed: a link there is an entry
// like any other, replaced by the new file.
class WorkingFolderEntry {
public:
    enum class Result {
        Opened,   // the folder is open
        Missing,  // a folder along the way does not exist (only without create)
        Outside,  // a folder along the way leads out of the working folder
        Failed,   // the working folder or a folder along the way cannot be opened or made
    };

    WorkingFolderEntry() = default;
    ~WorkingFolderEntry();
    WorkingFolderEntry(const WorkingFolderEntry&) = delete;
    WorkingFolderEntry& operator=(const WorkingFolderEntry&) = delete;

    // relative must pass isSafeRelativeName. With create, missing folders are made.
    Result open(const std::string& workingFolder, const std::string& relative, bool create);
    // The folder of path as it stands (links followed) and the last part of path.
    bool openParentOf(const std::string& path);

    int folderFd() const { return folder_; }
    const std::string& name() const { return name_; }
    // errno of the last failed step.
    int error() const { return error_; }

    // Anything at all under the name (a link included, not followed).
    bool exists() const;
    bool isFolder() const;
    // md5 of the regular file under the name; "" for anything else or when it cannot be read.
    std::string md5() const;
    // The permission bits of the regular file under the name; false when there is none.
    bool mode(mode_t& bits) const;
    // Deletes an empty folder under the name.
    bool removeEmptyFolder();
    // Renames the entry to the name with ".remove" appended.
    bool moveAside();

private:
    int folder_ = -1;
    std::string name_;
    mutable int error_ = 0;
};

// A file written in the folder of an entry under a temporary name while its bytes arrive,
// with their md5 computed on the way. commit puts it in place of the entry (flushed to disk
// first, the folder after); until then the entry is untouched. A file never committed is
// removed when the object goes.
class PendingFile {
public:
    explicit PendingFile(WorkingFolderEntry& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // False when the temporary file could not be made (see error).
    bool isOpen() const { return fd_ >= 0; }
    // Empties the file and the digest for a new try.
    bool restart();
    // Appends bytes; false (with error set) when they could not be written.
    bool append(const char* data, std::size_t length);
    std::size_t size() const { return size_; }
    // md5 of the bytes appended since the last restart.
    std::string md5();
    // The bytes go in place of the entry. The file keeps the mode of the regular file it
    // replaces; a new one gets 0666 less the umask, plus the execute bits where it may be
    // read when the content starts with "\x7fELF" or "#!". A folder in the entry's place is
    // deleted when empty and renamed with ".remove" appended otherwise (*movedAside then
    // set). False when a step fails; the entry is then as it was.
    bool commit(bool* movedAside = nullptr);
    // errno of the failed step.
    int error() const { return error_; }
    // The temporary file's name in the entry's folder.
    const std::string& temporaryName() const { return temporary_; }

private:
    bool fail(int code);
    void discard();

    WorkingFolderEntry& target_;
    int fd_ = -1;
    std::string temporary_;
    EVP_MD_CTX* digest_ = nullptr;
    bool digestOk_ = false;
    std::size_t size_ = 0;
    char head_[4] = {0, 0, 0, 0};  // the first bytes, which tell a program or a script
    int error_ = 0;
};

// Writes bytes to a temporary file beside path and renames it over path, flushed to disk;
// modes as PendingFile::commit. False (and nothing changed at path) when any step fails, a
// short or failed write included.
bool writeFileBytes(const std::string& path, const std::vector<char>& bytes);
