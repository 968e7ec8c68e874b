/*
 * Keeps a per-user text list of authorized applications, one line each holding an enabled flag, a
 * name and an image path separated by tabs. The list lives under the home of the user who ran
 * pkexec when this process is root under pkexec, otherwise under the roaming data folder. Reading
 * parses every line that fits the format; adding rewrites the whole list with the new entry
 * replacing any entry for the same image path, then hands new folders and the file to the pkexec
 * user. A process-wide fault hook, guarded by its own mutex, lets firewallFault report a result
 * for a named step.
 */
#include "platform/Firewall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileReplace.h"
#include "platform/Folders.h"

namespace platform {

namespace {

const char* const kListName = "firewall_authorized_apps.txt";

// Function-local statics are built on first use; this mutex guards every read and write of
// hookValue.
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
FirewallFaultHook& hookValue() {
    static FirewallFaultHook hook;
    return hook;
}

// The user on whose behalf pkexec started this process, when it did.
bool pkexecUser(uid_t& uid, gid_t& gid, std::string& home) {
    const char* text = std::getenv("PKEXEC_UID");
    // Only a root process with a non-empty PKEXEC_UID counts; any other process falls back to the
    // roaming folder.
    if (geteuid() != 0 || !text || !*text) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Rejects trailing characters, so "1000x" gives false rather than uid 1000.
    if (*end != '\0') return false;
    passwd entry{};
    passwd* found = nullptr;
    // An entry whose strings do not fit this buffer makes getpwuid_r fail, and the function then
    // returns false.
    std::vector<char> buffer(16384);
    if (getpwuid_r(static_cast<uid_t>(value), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return false;
    uid = found->pw_uid;
    gid = found->pw_gid;
    home = found->pw_dir;
    return true;
}

// Accepts "1\tEditor\t/usr/bin/ed" as enabled, name "Editor", path "/usr/bin/ed"; the name may be
// empty, the path may not, and the flag must be the single character 0 or 1.
bool parseLine(const std::string& line, FirewallApplication& out) {
    const std::size_t first = line.find('\t');
    if (first != 1 || (line[0] != '0' && line[0] != '1')) return false;
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos || second + 1 >= line.size()) return false;
    out.enabled = line[0] == '1';
    out.name = line.substr(first + 1, second - first - 1);
    out.imagePath = line.substr(second + 1);
    return true;
}

// Creates the missing folders of path one level at a time, handing each new one to owner
// when there is one.
void makeFolders(const std::string& path, bool chownNew, uid_t uid, gid_t gid) {
    if (path.empty()) return;
    const std::string parent = parentFolder(path);
    struct stat st {};
    // Anything already at path, folder or not, ends the recursion.
    if (::stat(path.c_str(), &st) == 0) return;
    // Parents are made first so each mkdir has its parent; the parent != path test stops at a root
    // that is its own parent.
    if (!parent.empty() && parent != path) makeFolders(parent, chownNew, uid, gid);
    // A failed mkdir is ignored, and only folders this call created are handed to uid and gid.
    if (::mkdir(path.c_str(), 0755) == 0 && chownNew) {
        if (::chown(path.c_str(), uid, gid) != 0) {
            // The folder stays root's; the list is still written.
        }
    }
}

}  // namespace

std::string firewallListPath() {
    uid_t uid;
    gid_t gid;
    std::string home;
    // An empty result means there is nowhere to keep the list; callers turn it into
    // E_ACCESSDENIED.
    if (pkexecUser(uid, gid, home)) return joinPath(joinPath(home, ".local/share/Nimbrosta"), kListName);
    const std::string roaming = roamingDataFolder();
    if (roaming.empty()) return std::string();
    return joinPath(joinPath(roaming, "Nimbrosta"), kListName);
}

namespace {
// Calls f with every line of text, as reading it line by line gives them.
template <typename F>
void forEachLine(const std::string& text, F f) {
    // "a\n\nb\n" gives "a", "" and "b": a final newline adds no empty line, and empty text gives
    // no calls.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

// The whole file at path; false when it cannot be read.
bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
}
}  // namespace

// Lines that do not parse are dropped without error.
std::vector<FirewallApplication> parseFirewallApplications(const std::string& text) {
    std::vector<FirewallApplication> out;
    forEachLine(text, [&](const std::string& line) {
        FirewallApplication application;
        if (parseLine(line, application)) out.push_back(application);
    });
    return out;
}

// Lines that do not parse are kept as they were; every parsed line with the same image path is
// dropped. Adding {off, "A2", "/x"} to "1\tA\t/x\n0\tB\t/y\n" gives "0\tB\t/y\n0\tA2\t/x\n".
std::string firewallListWithApplication(const std::string& text, const FirewallApplication& application) {
    std::string kept;
    forEachLine(text, [&](const std::string& line) {
        FirewallApplication listed;
        if (parseLine(line, listed) && listed.imagePath == application.imagePath) return;
        kept += line + "\n";
    });
    return kept + (application.enabled ? "1" : "0") + "\t" + application.name + "\t" + application.imagePath + "\n";
}

HRESULT readFirewallApplications(std::vector<FirewallApplication>& out) {
    out.clear();
    const std::string path = firewallListPath();
    if (path.empty()) return E_ACCESSDENIED;
    struct stat st {};
    // A missing file or missing parent folder means an empty list and S_OK; any other stat error
    // is E_ACCESSDENIED.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? S_OK : E_ACCESSDENIED;
    if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
    std::string text;
    if (!readText(path, text)) return E_ACCESSDENIED;
    out = parseFirewallApplications(text);
    return S_OK;
}

HRESULT addFirewallApplication(const FirewallApplication& application) {
    // A tab or line break in a field would split the line and change how it parses back.
    const auto holdsBreaks = [](const std::string& text) {
        return text.find_first_of("\t\r\n") != std::string::npos;
    };
    if (application.imagePath.empty() || holdsBreaks(application.imagePath) || holdsBreaks(application.name))
        return E_INVALIDARG;
    const std::string path = firewallListPath();
    if (path.empty()) return E_ACCESSDENIED;

    std::string listed;
    struct stat st {};
    // When stat fails, the list is treated as empty and written fresh.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
        if (!readText(path, listed)) return E_ACCESSDENIED;
    }
    const std::string kept = firewallListWithApplication(listed, application);

    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    const bool forUser = pkexecUser(uid, gid, home);
    makeFolders(parentFolder(path), forUser, uid, gid);

    // Written beside and renamed, so a crash mid-write keeps the old list.
    const auto handOver = [&](int fd) { return !forUser || ::fchown(fd, uid, gid) == 0; };
    return replaceFileContents(path, kept, 0644, handOver) ? S_OK : E_ACCESSDENIED;
}

// Passing an empty hook turns the faults off.
void setFirewallFaultHook(FirewallFaultHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hookValue() = std::move(hook);
}

// The hook is copied under the lock and called outside it, so a hook may call setFirewallFaultHook
// without deadlocking on the non-recursive mutex; with no hook every step gives S_OK.
HRESULT firewallFault(const std::string& step) {
    FirewallFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = hookValue();
    }
    return hook ? hook(step) : S_OK;
}

}  // namespace platform
