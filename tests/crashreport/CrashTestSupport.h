#pragma once
// Helpers of the crash reporter's tests: a sender folder (a sender program and its language
// file), the test child that crashes, the senders it leaves running, descriptions the
// stand-in sender saved, an upload address that holds its answer, and the shared names a
// crash may leave in /dev/shm.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CrashNames.h"
#include "TestSupport.h"
#include "crashreport/CrashDescription.h"
#include "platform/Process.h"

namespace crashtest {

// AddressSanitizer owns the fault signals, the allocation limits and the stack checks that
// real crashes go through: sanitizer builds skip the tests that crash.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

inline std::string stubSender() { return std::string(NIMBROSTA_TEST_BIN_DIR) + "/crashreport_stub_sender"; }
inline std::string realSender() { return std::string(NIMBROSTA_LIB_DIR) + "/CrashReportSender"; }
inline std::string childProgram() { return std::string(NIMBROSTA_TEST_BIN_DIR) + "/crashreport_test_child"; }

// A folder with "CrashReportSender" (a link to the given program) and a language file.
struct SenderFolder {
    testsupport::TempDir dir;
    explicit SenderFolder(const std::string& sender = stubSender(), const std::string& version = "1403") {
        std::filesystem::create_symlink(sender, dir.file("CrashReportSender"));
        testsupport::writeFile(dir.file("crashreport_lang.ini"), "[Settings]\nCrashReportVersion=" + version + "\n");
    }
    const std::string& path() const { return dir.path(); }
};

// Senders outlive the crashed child and belong to no process of the test; with the test
// process as their subreaper they become its children. childrenOfThisProcess lists them,
// waitForOrphans waits until every child of the test process but the given ones has ended,
// and reaps them.
inline void becomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
inline std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    if (DIR* d = opendir("/proc")) {
        while (const dirent* e = readdir(d)) {
            const std::string stat = testsupport::readFile(std::string("/proc/") + e->d_name + "/stat");
            const auto paren = stat.rfind(')');
            if (paren == std::string::npos) continue;
            std::istringstream fields(stat.substr(paren + 2));
            std::string state, parent;
            fields >> state >> parent;
            if (parent == self) children.push_back(static_cast<pid_t>(std::stol(e->d_name)));
        }
        closedir(d);
    }
    return children;
}
inline bool waitForOrphans(int timeoutMs, const std::vector<pid_t>& keep = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool running = false;
        for (const pid_t child : childrenOfThisProcess()) {
            if (std::find(keep.begin(), keep.end(), child) != keep.end()) continue;
            if (waitpid(child, nullptr, WNOHANG) == 0) running = true;
        }
        if (!running) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct ChildRun {
    int status = -1;  // exit code, or 128 + signal
    pid_t pid = 0;
    std::string out;
    std::string err;
};

// Runs the test child with the arguments after the two folders, waits for it and then for
// the senders it left running (they write the report, and their messages, after the child
// has gone); out and err hold what the child and its senders wrote.
inline ChildRun runChild(const std::string& senderFolder, const std::string& reportFolder,
                         const std::vector<std::string>& args, int timeoutMs = 20000) {
    testsupport::TempDir io;
    std::vector<std::string> shArgs = {"-c", "exec \"$0\" \"$@\" > \"" + io.file("out") + "\" 2> \"" + io.file("err") + "\"",
                                       childProgram(), senderFolder, reportFolder};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    becomeSubreaper();
    const std::vector<pid_t> before = childrenOfThisProcess();
    platform::ProcessHandle process;
    ChildRun run;
    if (platform::spawnProcess("/bin/sh", shArgs, process) != 0) return run;
    run.pid = process.pid;
    if (!platform::waitForExit(process, timeoutMs)) {
        platform::terminateProcess(process);
        platform::waitForExit(process, 5000);
    } else {
        run.status = process.exitStatus;
    }
    platform::releaseProcess(process);
    EXPECT_TRUE(waitForOrphans(40000, before)) << "a sender of the child did not end";
    run.out = testsupport::readFile(io.file("out"));
    run.err = testsupport::readFile(io.file("err"));
    return run;
}

// The state letter of a process ('R', 'S', 'Z' ...), or 0 when there is no such process.
inline char processState(pid_t pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

// An upload address on 127.0.0.1 that takes each request whole and answers none until the
// test says how: an upload stays pending for as long as the test needs it to.
class HeldUpload {
public:
    HeldUpload() {
        listener_ = testsupport::listenOnLoopback(port_);
        if (listener_ < 0) ADD_FAILURE() << "no listening socket";
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldUpload() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        close(listener_);
    }
    HeldUpload(const HeldUpload&) = delete;
    HeldUpload& operator=(const HeldUpload&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dump_win"; }

    // Waits until a request has come in whole; false at the deadline.
    bool waitForRequest(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !requests_.empty(); });
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Answers the pending request, and every later one, with this HTTP status; 0 closes
    // their connections unanswered.
    void answer(int status) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answer_ = status;
            answered_ = true;
        }
        changed_.notify_all();
    }

private:
    bool stopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }
    // Waits for the descriptor to become readable, looking at the end of the test meanwhile.
    bool readable(int fd) {
        while (!stopping()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    void serve() {
        while (readable(listener_)) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            take(connection);
            close(connection);
        }
    }
    void take(int connection) {
        std::string request;
        char buffer[65536];
        std::size_t bodyAt = std::string::npos, length = 0;
        bool continued = false;
        while (bodyAt == std::string::npos || request.size() < bodyAt + length) {
            if (!readable(connection)) return;
            const ssize_t n = read(connection, buffer, sizeof(buffer));
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            if (bodyAt != std::string::npos || request.find("\r\n\r\n") == std::string::npos) continue;
            bodyAt = request.find("\r\n\r\n") + 4;
            std::string head = request.substr(0, bodyAt);
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto field = head.find("\r\ncontent-length:");
            if (field != std::string::npos) length = std::stoul(head.substr(field + 17));
            if (!continued && head.find("\r\nexpect: 100-continue") != std::string::npos) {
                continued = true;
                const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
                if (send(connection, go.data(), go.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
        int status = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
            changed_.wait(lock, [this] { return answered_ || stopping_; });
            if (stopping_) return;
            status = answer_;
        }
        if (status == 0) return;
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool answered_ = false;
    int answer_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The descriptions the stand-in sender saved, by block name.
struct SavedDescription {
    std::string name;
    std::string bytes;
    crashreport::CrashDescriptionReader reader() const {
        return crashreport::CrashDescriptionReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
};
inline std::vector<SavedDescription> savedDescriptions(const std::string& folder) {
    std::vector<SavedDescription> saved;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".desc") == 0)
            saved.push_back({file.substr(0, file.size() - 5), testsupport::readFile(entry.path().string())});
    }
    return saved;
}

}  // namespace crashtest
