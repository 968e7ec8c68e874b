// Bringing files up to date against the stand-in: keep, replace or fetch, md5 checks with
// three tries, the old copy kept until a verified one is at hand (also on a full disk),
// names and folder links that would leave the working folder, a server that stalls, and a
// large file that must not be held in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "UpdaterTestSupport.h"
#include "core/ThreadPool.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdaterApi.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using updater::UpdaterApi;
using updater::states::UpdateStateEvents;
using updatertest::EventLog;
using updatertest::stub;
namespace fs = std::filesystem;

namespace {
const std::string kNew = "new content\n";
std::string md5Of(const std::string& text) { return md5HexOfBuffer(text.data(), text.size()); }
}  // namespace

TEST(SuperDownloadFileTask, KeepReplaceOrFetch) {
    StubService& s = stub();
    struct Case {
        const char* what;
        std::string filename;
        std::function<void(const std::string& path)> before;  // prepares the local copy
        int mayBeModified;
        std::string servedMd5;  // "" = the md5 of kNew
        int failFirst;          // 500 answers before the file
        bool ok;
        std::string after;  // the file's content afterwards
        int requests;
        std::vector<int> events;
    };
    const auto old = [](const std::string& path) { writeFile(path, "old"); };
    const auto current = [](const std::string& path) { writeFile(path, kNew); };
    const auto none = [](const std::string&) {};
    const std::vector<int> kept{2}, written{2, 5}, failed{};
    const Case cases[] = {
        {"missing: fetched", "a.txt", none, 0, "", 0, true, kNew, 1, written},
        {"current: kept without a request", "a.txt", current, 0, "", 0, true, kNew, 0, kept},
        {"differs but may be modified: kept", "a.txt", old, 1, "", 0, true, "old", 0, kept},
        {"differs, flag left out (reads true): kept", "a.txt", old, -1, "", 0, true, "old", 0, kept},
        {"differs: replaced", "a.txt", old, 0, "", 0, true, kNew, 1, written},
        {"sub-folders are made", "lib/deep/a.so", none, 0, "", 0, true, kNew, 1, written},
        {"two failed answers, then the file", "a.txt", old, 0, "", 2, true, kNew, 3, written},
        // The old copy stays when no verified copy arrives.
        {"wrong md5: three tries, old file intact", "a.txt", old, 0, md5Of("something else"), 0, false, "old", 3, failed},
        {"upper-case md5 never matches", "a.txt", none, 0, "", 0, false, "", 3, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.reset();
        std::string md5 = c.servedMd5.empty() ? md5Of(kNew) : c.servedMd5;
        if (std::string(c.what).find("upper") != std::string::npos)
            for (char& ch : md5) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        updatertest::serveUpdates(s, {{c.filename, kNew}});
        if (c.failFirst) s.replyWith("/files/0", "busy", 500, c.failFirst);
        TempDir folder;
        const std::string path = folder.file(c.filename);
        c.before(path);
        UpdaterApi api(updatertest::fastTimings());
        EventLog<UpdateStateEvents> log;
        api.updateState.addListener(&log);
        UpdateFileInfo record, other;
        record.filename = c.filename;
        other.filename = "other";
        api.updateState.setUpdateList(true, {record, other});
        const std::size_t listEvents = log.events().size();
        auto task = api.makeSuperDownloadFileTask(s.baseUrl() + "/files/0", folder.path(), c.filename, md5,
                                                  c.mayBeModified != 0);
        EXPECT_EQ(ThreadPool::execute(task.get()), c.ok);
        EXPECT_EQ(fs::exists(path) ? readFile(path) : std::string(), c.after);
        EXPECT_EQ(updatertest::requestsTo(s, "/files/0"), c.requests);
        const std::vector<int> all = log.events();
        EXPECT_EQ(std::vector<int>(all.begin() + long(listEvents), all.end()), c.events);
        // Nothing but the file (and its folders) is left behind.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            EXPECT_TRUE(entry.is_directory() || entry.path() == path) << entry.path();
        api.updateState.removeListener(&log);
    }
}

TEST(SuperDownloadFileTask, WhatIsInTheWayAndWhatCannotBeWritten) {
    StubService& s = stub();
    s.reset();
    updatertest::serveUpdates(s, {{"x", kNew}, {"", ""}});
    const std::string url = s.baseUrl() + "/files/0";
    TempDir folder;
    UpdaterApi api(updatertest::fastTimings());
    EventLog<UpdateStateEvents> log;
    api.updateState.addListener(&log);

    // A non-empty folder where the file goes is moved aside as ".remove".
    fs::create_directories(folder.file("lib/x"));
    writeFile(folder.file("lib/x/keep"), "kept");
    EXPECT_TRUE(ThreadPool::execute(api.makeSuperDownloadFileTask(url, folder.path(), "lib/x", md5Of(kNew), false).get()));
    EXPECT_EQ(readFile(folder.file("lib/x")), kNew);
    EXPECT_EQ(readFile(folder.file("lib/x.remove/keep")), "kept");
    EXPECT_EQ(log.count(updater::states::OldFileRenamed), 1);

    // A FIFO where the file goes is replaced; hashing it must not wait for a writer.
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    EXPECT_TRUE(ThreadPool::execute(api.makeSuperDownloadFileTask(url, folder.path(), "pipe", md5Of(kNew), false).get()));
    EXPECT_EQ(readFile(folder.file("pipe")), kNew);

    // A file where a folder is needed: nothing is written.
    writeFile(folder.file("sub"), "a file");
    EXPECT_FALSE(ThreadPool::execute(api.makeSuperDownloadFileTask(url, folder.path(), "sub/x", md5Of(kNew), false).get()));
    EXPECT_EQ(readFile(folder.file("sub")), "a file");

    // An empty file with the md5 of nothing.
    EXPECT_TRUE(ThreadPool::execute(
        api.makeSuperDownloadFileTask(s.baseUrl() + "/files/1", folder.path(), "empty", md5Of(""), false).get()));
    EXPECT_TRUE(fs::exists(folder.file("empty")));
    EXPECT_EQ(fs::file_size(folder.file("empty")), 0u);
    api.updateState.removeListener(&log);

    // Names from the network that would leave the working folder: refused before any request.
    s.reset();
    updatertest::serveUpdates(s, {{"x", kNew}});
    TempDir outer;
    const std::string work = outer.file("work");
    fs::create_directories(work);
    for (const std::string name : {"../escaped", "lib/../../escaped", "/tmp/nimbrosta-escaped", "", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ThreadPool::execute(api.makeSuperDownloadFileTask(url, work, name, md5Of(kNew), false).get()));
    }
    EXPECT_EQ(updatertest::requestsTo(s, "/files/0"), 0);
    EXPECT_FALSE(fs::exists(outer.file("escaped")));
    EXPECT_FALSE(fs::exists("/tmp/nimbrosta-escaped"));
}

TEST(UpdaterApi, StartDownloadsReportsAFailedFileAndFinishesTheOthers) {
    StubService& s = stub();
    s.reset();
    updatertest::serveUpdates(s, {{"good1", "1"}, {"bad", "2", md5Of("other")}, {"good2", "3"}});
    TempDir folder;
    UpdaterApi api(updatertest::fastTimings());
    EventLog<UpdateStateEvents> log;
    EventLog<updater::states::ErrorStateEvents> errors;
    api.updateState.addListener(&log);
    api.errorState.addListener(&errors);
    ASSERT_TRUE(ThreadPool::execute(api.makeCheckVersionGetUpdateListTask("player-win", "release").get()));
    api.startDownloads(folder.path());
    ASSERT_TRUE(errors.waitFor(updater::states::ErrorTextSet));
    // The other files go on after the error.
    ASSERT_TRUE(log.waitFor(updater::states::FileWritten, 2));
    EXPECT_TRUE(api.shutdown(10000));
    EXPECT_EQ(api.errorState.getErrorText(),
              "Failed to update files, please check folder permissions and internet connection\n"
              "bad: md5 mismatch, the download is damaged");
    EXPECT_EQ(log.count(updater::states::FileWritten), 2);
    EXPECT_EQ(log.count(updater::states::AllFilesDone), 0) << "the failed file is never done";
    EXPECT_EQ(api.updateState.getProgressPercent(), 66);
    EXPECT_EQ(readFile(folder.file("good2")), "3");
    EXPECT_FALSE(fs::exists(folder.file("bad")));
    api.updateState.removeListener(&log);
    api.errorState.removeListener(&errors);
}

namespace {
// Files of the folder, recursively, as paths relative to it (links not followed).
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A value of /proc/self/status in KiB.
long statusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}
}  // namespace

TEST(SuperDownloadFileTask, FilesLandInsideTheWorkingFolderOnly) {
    StubService& s = stub();
    s.reset();
    updatertest::serveUpdates(s, {{"x", kNew}});
    const std::string url = s.baseUrl() + "/files/0";
    TempDir root;
    const std::string work = root.file("work"), outside = root.file("outside");
    fs::create_directories(work + "/lib");
    fs::create_directories(outside);
    writeFile(outside + "/current.txt", kNew);
    writeFile(outside + "/target.txt", "outside");
    fs::create_directory_symlink(outside, work + "/sub");        // leads out
    fs::create_directory_symlink("../work/lib", work + "/lib2");  // leads back in
    fs::create_directory_symlink("/", work + "/rootlink");
    fs::create_symlink(outside + "/target.txt", work + "/link.txt");
    UpdaterApi api(updatertest::fastTimings());

    struct Case {
        std::string name;
        bool ok;
        int requests;
    };
    const Case cases[] = {
        {"sub/evil.txt", false, 0},
        {"sub/missing/deeper/evil.txt", false, 0},  // no folder is made below the link
        {"sub/current.txt", false, 0},              // not even a current copy is taken from there
        {"rootlink" + root.path() + "/escaped.txt", false, 0},
        {"lib2/a.txt", true, 1},  // a link that stays inside is followed
        {"link.txt", true, 1},    // a link in the file's own place is replaced, not written through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.control("clear_log");
        EXPECT_EQ(ThreadPool::execute(api.makeSuperDownloadFileTask(url, work, c.name, md5Of(kNew), false).get()), c.ok);
        EXPECT_EQ(updatertest::requestsTo(s, "/files/0"), c.requests);
    }
    EXPECT_EQ(entriesOf(outside), (std::vector<std::string>{"current.txt", "target.txt"}));
    EXPECT_EQ(readFile(outside + "/target.txt"), "outside");
    EXPECT_FALSE(fs::exists(root.file("escaped.txt")));
    EXPECT_EQ(readFile(work + "/lib/a.txt"), kNew);
    EXPECT_FALSE(fs::is_symlink(work + "/link.txt"));
    EXPECT_EQ(readFile(work + "/link.txt"), kNew);
}

TEST(SuperDownloadFileTask, AStallingServerFailsTheTryAtTheLowSpeedTimeOut) {
    StubService& s = stub();
    s.reset();
    const std::string content(100000, 'z');
    updatertest::serveUpdates(s, {{"a.bin", content}});
    // Every request sends 20000 bytes and then nothing for far longer than the test runs.
    s.stall("/files/0", 20000, 120, -1);
    TempDir folder;
    writeFile(folder.file("a.bin"), "old");
    updater::UpdaterTimings timings = updatertest::fastTimings();
    timings.tries = 2;
    timings.downloadTimeoutS = 600;
    timings.lowSpeedTimeS = 1;
    UpdaterApi api(timings);
    bool ok = true;
    const std::string output = testsupport::captureStdout([&] {
        ok = ThreadPool::execute(
            api.makeSuperDownloadFileTask(s.baseUrl() + "/files/0", folder.path(), "a.bin", md5Of(content), false).get());
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(updatertest::requestsTo(s, "/files/0"), 2);
    // Each try ends at the low-speed time-out, not at the far longer time-out of the whole
    // transfer (the stall may begin before the first bytes on a loaded machine).
    std::size_t stalls = 0;
    for (std::size_t at = 0; (at = output.find("stalled: fewer than 1024 bytes a second for 1 s after ", at)) !=
                             std::string::npos;
         ++at)
        ++stalls;
    EXPECT_EQ(stalls, 2u) << output;
    // The old copy is untouched and no partial download is left.
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(readFile(folder.file("a.bin")), "old");
}

TEST(SuperDownloadFileTask, ALargeDownloadGoesToDiskAsItArrives) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the resident size says nothing here.
    GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
#endif
    constexpr std::size_t kSize = std::size_t(64) << 20;
    TempDir source;
    {
        std::ofstream out(source.file("big"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < kSize; i += block.size()) {
            for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i / block.size() + j);
            out << block;
        }
    }
    const std::string md5 = md5HexOfFile(source.file("big"));
    StubService& s = stub();
    s.reset();
    s.control("updates", "{\"files\":[{\"filename\":\"big\",\"source\":" + jsonQuote(source.file("big")) + "}]}");
    TempDir folder;
    UpdaterApi api(updatertest::fastTimings());
    // The resident high-water mark starts again from the present size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS:");
    ASSERT_TRUE(ThreadPool::execute(
        api.makeSuperDownloadFileTask(s.baseUrl() + "/files/0", folder.path(), "lib/big", md5, false).get()));
    const long rise = statusKiB("VmHWM:") - before;
    EXPECT_LT(rise, 16 * 1024) << "KiB of memory held for a " << (kSize >> 20) << " MiB download";
    EXPECT_EQ(md5HexOfFile(folder.file("lib/big")), md5);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"lib", "lib/big"}));
}

TEST(SuperDownloadFileTask, AFullDiskKeepsTheOldCopy) {
    testsupport::SmallFileSystem disk(512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    StubService& s = stub();
    s.reset();
    const std::string old(200 * 1024, 'o'), bigger(400 * 1024, 'n'), fits(20 * 1024, 'f');
    updatertest::serveUpdates(s, {{"a.bin", bigger}, {"b.bin", fits}});
    writeFile(disk.file("a.bin"), old);
    UpdaterApi api(updatertest::fastTimings());
    EventLog<UpdateStateEvents> log;
    api.updateState.addListener(&log);
    // The new copy does not fit beside the old one: the write fails, the old copy stays, and
    // the download is not tried again (the disk would still be full).
    EXPECT_FALSE(ThreadPool::execute(
        api.makeSuperDownloadFileTask(s.baseUrl() + "/files/0", disk.path(), "a.bin", md5Of(bigger), false).get()));
    EXPECT_EQ(updatertest::requestsTo(s, "/files/0"), 1);
    EXPECT_EQ(readFile(disk.file("a.bin")), old);
    EXPECT_EQ(entriesOf(disk.path()), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(log.count(updater::states::OldFileRenamed), 0);
    // What fits is written.
    EXPECT_TRUE(ThreadPool::execute(
        api.makeSuperDownloadFileTask(s.baseUrl() + "/files/1", disk.path(), "b.bin", md5Of(fits), false).get()));
    EXPECT_EQ(readFile(disk.file("b.bin")), fits);
    api.updateState.removeListener(&log);
}
