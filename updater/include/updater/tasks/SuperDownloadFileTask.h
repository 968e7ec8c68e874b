#pragma once
// Brings one listed file up to date in the working folder: a current local copy (or one
// the list lets the user modify) is kept; otherwise the file is downloaded into a temporary
// file beside it, its md5 computed as the bytes arrive, and only a verified copy replaces
// the old one. Nothing is read or written through a folder link that leads out of the
// working folder.

#include <string>

#include "core/TaskBase.h"
#include "updater/UpdaterApi.h"
#include "updater/tasks/ErrorTask.h"

class PendingFile;
class WorkingFolderEntry;

namespace updater {
namespace tasks {

class CheckFileFunction {
public:
    // Whether a file exists at path and its md5 is the expected one.
    static bool checkFile(const std::string& path, const std::string& expectedMd5);

protected:
    // The same for a file's place in the working folder; path is what the log shows.
    static bool checkFile(const WorkingFolderEntry& entry, const std::string& path, const std::string& expectedMd5);
};

class SuperDownloadFileTask : public TaskBase, public UpdaterApiChild, public CheckFileFunction, public ReasonedTask {
public:
    SuperDownloadFileTask(UpdaterApi* api, std::string url, std::string folder, std::string filename, std::string md5,
                          bool mayBeModified)
        : TaskBase(false),
          UpdaterApiChild(api),
          url(std::move(url)),
          folder(std::move(folder)),
          filename(std::move(filename)),
          md5(std::move(md5)),
          may_be_modified(mayBeModified) {}

    bool run() override;
    // Tries the download into file until a body with the expected md5 arrives. A file
    // that cannot be written (a full disk) ends the tries at once. After a failure, why
    // the last try failed is in problem.
    bool downloadFile(const std::string& url, PendingFile& file, const std::string& expectedMd5, std::string& problem);
    static bool checkMd5(const std::string& computedMd5, const std::string& expectedMd5);

private:
    // Keeps "<file name>: <what went wrong>" as the reason (a long name shortened to its
    // end); returns false.
    bool failWith(const std::string& problem);

    std::string url;
    std::string folder;
    std::string filename;
    std::string md5;
    bool may_be_modified;
};

}  // namespace tasks
}  // namespace updater
