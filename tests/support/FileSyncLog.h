#pragma once
// What reached the disk, for tests of files that must survive a power loss: linking the
// object library nimbrosta_file_sync_log puts a recorder in front of fsync, rename and
// renameat. While a FileSyncLog is alive, each call is recorded in order (the real call
// still runs): a file's flush with its path and content at that moment, a folder's flush,
// a rename with both paths.

#include <string>
#include <vector>

struct FileSyncEvent {
    enum Kind { FileFlushed, FolderFlushed, Renamed };
    Kind kind;
    std::string path;     // the flushed file or folder; a rename's source
    std::string target;   // a rename's target
    std::string content;  // a flushed file's content (its first 64 KiB)
};

class FileSyncLog {
public:
    FileSyncLog();
    ~FileSyncLog();
    FileSyncLog(const FileSyncLog&) = delete;
    FileSyncLog& operator=(const FileSyncLog&) = delete;

    std::vector<FileSyncEvent> events() const;

    // Whether path was last replaced the durable way: a file in its folder flushed with
    // the content path now holds, then renamed to path, then the folder flushed.
    // Otherwise the reason, for the failure message.
    std::string checkDurablyReplaced(const std::string& path) const;
};
