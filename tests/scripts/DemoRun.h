#pragma once
// scripts/demo.sh run as a user runs it from a terminal. The script gets a session of its
// own whose controlling terminal is a pseudo-terminal held here, so that Ctrl+C reaches it as
// a terminal delivers it: SIGINT from the kernel to the whole foreground process group.
//
// The programs run are copies of the built ones in a build folder of the run's own; the
// client is behind a wrapper that records how each client process of the run ended (the
// updater, the launcher it starts, each player the launcher starts). A stand-in cmake first
// on PATH records what it is asked and does nothing else. The home folder is the run's own;
// its ALSA default device writes into a file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace demotest {

// One client process of the run: its exit status and its arguments as given.
struct ClientEnding {
    int status = -1;
    std::string arguments;
};

class DemoRun {
public:
    testsupport::TempDir dir;
    std::string build = dir.file("build");
    std::string home = dir.file("home");
    std::string sound = dir.file("sound.raw");
    // The run's temporary root ($TMPDIR): what the script makes with mktemp goes with the
    // run's folder also when the run is ended before the script could remove it.
    std::string tmp = dir.file("tmp");
    testsupport::ProgramRun script;

    DemoRun() {
        namespace fs = std::filesystem;
        fs::create_directories(dir.file("fake-bin"));
        const std::string cmake = dir.file("fake-bin/cmake");
        testsupport::writeFile(cmake, "#!/bin/sh\necho \"$*\" >> '" + cmakeLog_ + "'\n");
        ::chmod(cmake.c_str(), 0755);
        fs::create_directories(build + "/bin");
        for (const char* program : {"nimbrosta-stub-service", "nimbrosta-rtsp-server", "nimbrosta-stub-streamer"})
            fs::copy_file(std::string(NIMBROSTA_BIN_DIR) + "/" + program, build + "/bin/" + program);
        // The client's own folder (and so its lib folder and the player it starts) stays
        // build/bin: the wrapper has the client's name, the client lies beside it.
        const std::string client = build + "/bin/NimbrostaClient";
        fs::copy_file(std::string(NIMBROSTA_BIN_DIR) + "/NimbrostaClient", client + ".real");
        testsupport::writeFile(client, "#!/bin/sh\n"
                                       "# Ctrl+C is the client's to answer; this shell waits for its end.\n"
                                       "trap '' INT\n"
                                       "\"$0.real\" \"$@\"\n"
                                       "status=$?\n"
                                       "echo \"$status $*\" >> '" + endings_ + "'\n"
                                       "exit $status\n");
        ::chmod(client.c_str(), 0755);
        fs::copy(NIMBROSTA_LIB_DIR, build + "/bin/lib", fs::copy_options::recursive);
        fs::remove(build + "/bin/lib/config.ini");
        fs::create_directories(home);
        fs::create_directories(tmp);
        testsupport::writeFile(home + "/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                                        sound + "\"\n  format \"raw\"\n}\n");
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ >= 0 && (::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0)) {
            ::close(terminal_);
            terminal_ = -1;
        }
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;
    // A script that did not end is ended with everything it started: its session's process
    // group.
    ~DemoRun() {
        if (script.pid() > 0 && script.wait(0) < 0) ::kill(-script.pid(), SIGKILL);
        if (terminal_ >= 0) ::close(terminal_);
    }

    // Starts `bash scripts/demo.sh args...` with the per-user folders of the run's home (the
    // XDG variables cleared), the run's temporary root and env entries ("NAME=value") added.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        if (terminal_ < 0) return false;
        const char* path = std::getenv("PATH");
        std::vector<std::string> environment = {
            "PATH=" + dir.file("fake-bin") + ":" + (path ? path : ""), "BUILD_DIR=" + build, "HOME=" + home, "TMPDIR=" + tmp,
            "XDG_DATA_HOME=", "XDG_STATE_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "NIMBROSTA_URL_OPENER=/bin/true"};
        environment.insert(environment.end(), env.begin(), env.end());
        // The shell opens the terminal as standard input; setsid, in the same process, makes
        // a new session with it as the controlling terminal and runs the script.
        std::vector<std::string> shellArgs = {"-c", std::string("exec /usr/bin/setsid --ctty \"$@\" < ") + ::ptsname(terminal_),
                                              "sh", "/bin/bash", std::string(NIMBROSTA_SOURCE_DIR) + "/scripts/demo.sh"};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return script.start("/bin/sh", shellArgs, environment);
    }

    // Ctrl+C typed in the script's terminal.
    bool pressCtrlC() { return terminal_ >= 0 && ::write(terminal_, "\x03", 1) == 1; }

    int wait(int timeoutMs = 30000) { return script.wait(timeoutMs); }
    std::string out() const { return script.out(); }
    std::string err() const { return script.err(); }
    std::string cmakeCalls() const {
        return std::filesystem::exists(cmakeLog_) ? testsupport::readFile(cmakeLog_) : "";
    }

    // The client processes of the run that have ended, in the order they ended.
    std::vector<ClientEnding> clientEndings() const {
        std::vector<ClientEnding> endings;
        const std::string text = std::filesystem::exists(endings_) ? testsupport::readFile(endings_) : "";
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const std::size_t blank = line.find(' ');
            endings.push_back({std::atoi(line.substr(0, blank).c_str()),
                               blank == std::string::npos ? "" : line.substr(blank + 1)});
            at = end + 1;
        }
        return endings;
    }

    // The processes still running in the script's session (the script itself excluded), as
    // "<pid> <name>"; each one the script left behind once it has ended. An ended process
    // that its new parent has not reaped yet (the launcher's, once the updater that started
    // it is gone) runs nothing and holds nothing: it does not count.
    std::vector<std::string> sessionProcesses() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(script.pid()))
                continue;
            const std::string stat = testsupport::readFile(entry.path().string() + "/stat");
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            // After the name: state, parent, process group, session.
            char state = 0;
            long parent = 0, group = 0, session = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) == 4 &&
                session == script.pid() && state != 'Z' && state != 'X')
                found.push_back(name + " " + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
        }
        return found;
    }

    // The crash reports under the per-user state folder given: report folders hold a
    // crashdump.bin, archived ones are <crash id>.zip.
    static std::vector<std::string> crashReports(const std::string& stateFolder) {
        std::vector<std::string> reports;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(stateFolder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::filesystem::path& p = it->path();
            if (p.filename() == "crashdump.bin" || p.extension() == ".zip") reports.push_back(p.string());
        }
        return reports;
    }

private:
    std::string cmakeLog_ = dir.file("cmake.log");
    std::string endings_ = dir.file("client-endings.txt");
    int terminal_ = -1;
};

}  // namespace demotest
