#include "updater/tasks/SuperDownloadFileTask.h"

#include <cstring>
#include <sys/stat.h>

#include "core/Folders.h"
#include "core/LogLine.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdaterAPIJson.h"

namespace updater {
namespace tasks {

namespace {
const char* const kCheckFile = "updater::tasks::CheckFileFunction::checkFile";
const char* const kRun = "updater::tasks::SuperDownloadFileTask::run";

bool compareHash(const std::string& path, const std::string& hash, const std::string& expectedMd5) {
    LogLine(0, kCheckFile, __LINE__).stream() << "Hashed filename:\"" << path << "\" md5: " << hash;
    if (hash == expectedMd5) return true;
    LogLine(0, kCheckFile, __LINE__).stream() << "md5 mismatch:" << hash << " != " << expectedMd5;
    return false;
}

// A file name as a failure shows it: a long one (the list comes from the network) keeps
// its end, where the file's own name is, so that the reason after it still fits the screen.
// Control characters show as "?", so that the name stays on its line and a name cannot lay
// out lines of text of its own on the error screen.
constexpr std::size_t kShownNameBytes = 64;
const char* const kCutMark = "...";

std::string nameForDisplay(const std::string& name) {
    std::string shown = name;
    if (shown.size() > kShownNameBytes) {
        std::size_t start = shown.size() - (kShownNameBytes - std::strlen(kCutMark));
        // Not inside a UTF-8 sequence.
        while (start < shown.size() && (static_cast<unsigned char>(shown[start]) & 0xC0) == 0x80) ++start;
        shown = kCutMark + shown.substr(start);
    }
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

void logNoSuchFile(const std::string& path) {
    LogLine(0, kCheckFile, __LINE__).stream() << "no such file: \"" << path << "\"";
}
}  // namespace

bool CheckFileFunction::checkFile(const std::string& path, const std::string& expectedMd5) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        logNoSuchFile(path);
        return false;
    }
    return compareHash(path, md5HexOfFile(path), expectedMd5);
}

bool CheckFileFunction::checkFile(const WorkingFolderEntry& entry, const std::string& path,
                                  const std::string& expectedMd5) {
    if (!entry.exists()) {
        logNoSuchFile(path);
        return false;
    }
    return compareHash(path, entry.md5(), expectedMd5);
}

bool SuperDownloadFileTask::run() {
    // The list comes from the network: a name that would lead out of the working folder
    // is never joined to it.
    if (!isSafeRelativeName(filename)) {
        LogLine(50, kRun, __LINE__).stream() << "file name outside the working folder refused: \"" << filename << "\"";
        return failWith("the name leads out of the working folder");
    }
    const std::string path = joinPath(folder, filename);
    const auto refuse = [&](WorkingFolderEntry::Result result, int error) {
        if (result == WorkingFolderEntry::Result::Outside) {
            LogLine(50, kRun, __LINE__).stream() << "\"" << path
                                                 << "\" lies below a link that leads out of the working folder; refused";
            return failWith("a folder link leads out of the working folder");
        }
        LogLine(50, kRun, __LINE__).stream() << "cannot open the folder of \"" << path << "\": " << std::strerror(error);
        return failWith(std::strerror(error));
    };

    WorkingFolderEntry entry;
    WorkingFolderEntry::Result opened = entry.open(folder, filename, false);
    if (opened == WorkingFolderEntry::Result::Opened) {
        if (entry.exists() && (checkFile(entry, path, md5) || may_be_modified)) {
            api->updateState.setFileDone(filename, false);
            return true;
        }
    } else if (opened == WorkingFolderEntry::Result::Missing) {
        logNoSuchFile(path);
        opened = entry.open(folder, filename, true);
    }
    if (opened != WorkingFolderEntry::Result::Opened) return refuse(opened, entry.error());

    // The old copy stays until a verified new one is at hand, so a failed download or a
    // full disk leaves the file as it was.
    PendingFile file(entry);
    if (!file.isOpen()) {
        LogLine(50, kRun, __LINE__).stream() << "cannot write beside \"" << path << "\": " << std::strerror(file.error());
        return failWith(std::strerror(file.error()));
    }
    std::string problem;
    if (!downloadFile(url, file, md5, problem)) return failWith(problem);
    bool movedAside = false;
    if (!file.commit(&movedAside)) {
        LogLine(50, kRun, __LINE__).stream() << "cannot write \"" << path << "\": " << std::strerror(file.error());
        return failWith(std::strerror(file.error()));
    }
    if (movedAside) api->updateState.setOldFileRenamed();
    api->updateState.setFileDone(filename, true);
    return true;
}

bool SuperDownloadFileTask::failWith(const std::string& problem) {
    return fail(nameForDisplay(filename) + ": " + (problem.empty() ? std::string("the download failed") : problem));
}

bool SuperDownloadFileTask::downloadFile(const std::string& fileUrl, PendingFile& file,
                                         const std::string& expectedMd5, std::string& problem) {
    const char* const function = "updater::tasks::SuperDownloadFileTask::downloadFile";
    LogLine(0, function, __LINE__).stream() << "Downloading " << fileUrl;
    UpdaterAPIJson json(&api->cancelFlag());
    UpdaterAPIJson::DownloadLimits limits;
    limits.timeoutSeconds = api->timings().downloadTimeoutS;
    limits.lowSpeedBytesPerSecond = api->timings().lowSpeedBytesPerS;
    limits.lowSpeedSeconds = api->timings().lowSpeedTimeS;
    bool writeFailed = false;
    const std::function<bool(const char*, std::size_t)> receive = [&](const char* data, std::size_t n) {
        writeFailed = !file.append(data, n);
        return !writeFailed;
    };
    for (int attempt = 0; attempt < api->timings().tries; ++attempt) {
        if (!file.restart()) {
            writeFailed = true;
        } else if (!json.requestDownloadFile(fileUrl, receive, limits)) {
            problem = json.downloadFailure();
        } else if (!checkMd5(file.md5(), expectedMd5)) {
            problem = "md5 mismatch, the download is damaged";
        } else {
            LogLine(0, function, __LINE__).stream() << fileUrl << " successfully downloaded";
            return true;
        }
        // Another try would meet the same full disk or unwritable folder.
        if (writeFailed) {
            problem = std::strerror(file.error());
            LogLine(50, function, __LINE__).stream() << "cannot write the download of " << fileUrl << ": " << problem;
            break;
        }
        if (!api->pauseBeforeRetry()) break;
    }
    LogLine(50, function, __LINE__).stream() << fileUrl << " failed to download!";
    return false;
}

bool SuperDownloadFileTask::checkMd5(const std::string& computedMd5, const std::string& expectedMd5) {
    const char* const function = "updater::tasks::SuperDownloadFileTask::checkMd5";
    LogLine(0, function, __LINE__).stream() << "Checking md5 ";
    if (!computedMd5.empty() && computedMd5 == expectedMd5) return true;
    // A warning: the download is tried again, and only its last failure is an error.
    LogLine(40, function, __LINE__).stream() << "error, md5 is different: " << expectedMd5 << " != " << computedMd5;
    return false;
}

}  // namespace tasks
}  // namespace updater
