// The firewall exception through the stand-in list: checking, adding (durably), its result
// codes and log lines, failing steps, and the apartment set-up.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FileSyncLog.h"
#include "UpdaterTestSupport.h"
#include "core/Folders.h"
#include "platform/Firewall.h"
#include "updater/WindowsFirewallManager.h"

using namespace platform;
using testsupport::readFile;
using testsupport::writeFile;

namespace {
// Points XDG_DATA_HOME at a fresh temporary directory, so each case's list lives at
// home/Nimbrosta/firewall_authorized_apps.txt and starts absent. Members are built in declaration
// order: home comes before the variable and the path that read it. The destructor clears the fault
// hook so that one case's injected failure cannot reach the next case.
struct FirewallHome {
    testsupport::TempDir home;
    testsupport::ScopedEnv data{"XDG_DATA_HOME", home.path().c_str()};
    std::string list = home.file("Nimbrosta/firewall_authorized_apps.txt");
    ~FirewallHome() { setFirewallFaultHook(nullptr); }
};

// Builds one list line as flag, tab, name, tab, path and newline; for example, entry(false,
// "/opt/x") gives "0\tNimbrosta Client\t/opt/x\n".
std::string entry(bool enabled, const std::string& path) {
    return std::string(enabled ? "1" : "0") + "\tNimbrosta Client\t" + path + "\n";
}
}  // namespace

TEST(WindowsFirewallManager, CheckAndAddThroughTheStandInList) {
    const std::string exe = getModuleFilePath();
    struct Case {
        const char* what;
        std::string before;  // list content; "" = no list
        bool enabledBefore;
        std::string log;
        std::string after;
    };
    const Case cases[] = {
        {"not listed", "", false, "Adding firewall exception", entry(true, exe)},
        {"listed and enabled", entry(true, exe), true, "Firewall rule exists", entry(true, exe)},
        // Listed but disabled: the question is asked and the entry added again, enabled.
        {"listed but disabled, other lines kept", "1\tOther\t/opt/x\nnot a line\n" + entry(false, exe), false,
         "Adding firewall exception", "1\tOther\t/opt/x\nnot a line\n" + entry(true, exe)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirewallHome h;
        // An empty before creates neither the folder nor the file, so the first case also shows
        // OpenFirewall creating both.
        if (!c.before.empty()) {
            std::filesystem::create_directories(h.home.file("Nimbrosta"));
            writeFile(h.list, c.before);
        }
        // enabled starts as the opposite of the expected answer, so the check passes only if
        // CheckFirewall writes the flag.
        bool enabled = !c.enabledBefore;
        EXPECT_EQ(CheckFirewall(enabled), S_OK);
        EXPECT_EQ(enabled, c.enabledBefore);
        HRESULT hr = E_FAIL;
        const std::string log = testsupport::captureStdout([&] { hr = OpenFirewall(); });
        EXPECT_EQ(hr, S_OK);
        // OpenFirewall logs addApp in all three cases. The case's own line, matched together with
        // its "]: " prefix and newline, shows whether an enabled rule was found or an entry was
        // added.
        EXPECT_NE(log.find("WindowsFirewallManager::addApp"), std::string::npos) << log;
        EXPECT_NE(log.find("]: " + c.log + "\n"), std::string::npos) << log;
        // The other program's line and the unparsable line survive as they were; only this
        // executable's entry ends up enabled.
        EXPECT_EQ(readFile(h.list), c.after);
        // Asking again after the open must report the program as enabled, whatever the list held
        // before.
        EXPECT_EQ(CheckFirewall(enabled), S_OK);
        EXPECT_TRUE(enabled);
    }
}

TEST(WindowsFirewallManager, FailingStepsReturnTheirResultAndLogIt) {
    struct Case {
        const char* step;
        bool check;  // CheckFirewall, else OpenFirewall
        HRESULT result;
        std::vector<std::string> log;
    };
    const HRESULT denied = E_ACCESSDENIED;  // -2147024891
    const Case cases[] = {
        {"get_LocalPolicy", true, denied,
         {"WindowsFirewallManager::init", "get_LocalPolicy failed: -2147024891", "WindowsFirewallManager failed: -2147024891"}},
        {"get_AuthorizedApplications", true, denied,
         {"get_AuthorizedApplications failed: -2147024891", "isAppEnabled failed: -2147024891"}},
        // An entry that cannot be looked up is simply not listed.
        {"Item", true, S_OK, {}},
        {"put_Name", false, denied, {"put_Name failed: -2147024891", "WindowsFirewallAddApp failed: -2147024891"}},
        {"Add", false, denied, {"Add failed: -2147024891", "WindowsFirewallAddApp failed: -2147024891"}},
        {"SysAllocString", false, E_OUTOFMEMORY,
         {"SysAllocString failed: -2147024882", "WindowsFirewallAppIsEnabled failed: -2147024882"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FirewallHome h;
        // The hook fails exactly the named step with access denied and lets every other step
        // succeed. The SysAllocString case still expects E_OUTOFMEMORY, so that step's result does
        // not come from the hook's value.
        setFirewallFaultHook([&](const std::string& step) { return step == c.step ? denied : S_OK; });
        HRESULT hr = S_OK;
        // enabled starts true, so the check cases prove that a failing or empty lookup writes
        // false.
        bool enabled = true;
        const std::string log = testsupport::captureStdout([&] { hr = c.check ? CheckFirewall(enabled) : OpenFirewall(); });
        EXPECT_EQ(hr, c.result);
        // No failing step may leave a list file behind.
        EXPECT_FALSE(std::filesystem::exists(h.list));
        if (c.check) {
            EXPECT_FALSE(enabled);
        }
        // A failure logs its step first and then the caller's summary with the same code. The
        // SysAllocString case runs OpenFirewall, yet its summary names
        // WindowsFirewallAppIsEnabled, so opening checks the entry before adding it.
        for (const std::string& line : c.log) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // When a step's failure yields S_OK, as for Item, the output must be empty, not merely
        // free of errors.
        if (c.log.empty()) {
            EXPECT_EQ(log, "");
        }
    }

    // A list that cannot be written: the add fails with access denied.
    FirewallHome h;
    // A directory standing at the list path makes writing the list fail.
    std::filesystem::create_directories(h.list);
    EXPECT_EQ(addFirewallApplication({true, "Nimbrosta Client", "/opt/nimbrosta/NimbrostaClient"}), E_ACCESSDENIED);
    // The list path is still a directory here, yet the result is E_INVALIDARG, not access denied.
    // A path with a newline, which would split the line format, is therefore refused before any
    // write.
    EXPECT_EQ(addFirewallApplication({true, "Nimbrosta Client", "/opt/with\nbreak"}), E_INVALIDARG);
}

TEST(COMInitializer, ApartmentPerThreadAndChangedMode) {
    // Runs on a new thread so that the apartment state set here never reaches the test runner's
    // thread.
    std::thread([] {
        {
            COMInitializer first;
            EXPECT_EQ(first.init(), S_OK);
            COMInitializer second;
            EXPECT_EQ(second.init(), S_FALSE);
        }
        // Both ended: a multithreaded set-up is possible again; while it lasts an apartment
        // one is refused silently, and nothing is ended for it.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        HRESULT hr = S_OK;
        const std::string log = testsupport::captureStdout([&] {
            COMInitializer com;
            hr = com.init();
        });
        EXPECT_EQ(hr, RPC_E_CHANGED_MODE);
        EXPECT_EQ(log, "");
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still initialised";
        // Two calls balance the S_OK and S_FALSE CoInitializeEx calls above, since COM counts
        // every successful call.
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST(FirewallList, AProcessStartedThroughPkexecKeepsTheListOfTheUserWhoAsked) {
    // PKEXEC_UID "0" makes the path follow that user's home instead of XDG_DATA_HOME; this is
    // checked only when the process runs as root. A value such as "x1" is ignored and the path
    // falls back to XDG_DATA_HOME.
    testsupport::ScopedEnv data("XDG_DATA_HOME", "/tmp/not-used");
    testsupport::ScopedEnv uid("PKEXEC_UID", "0");
    if (geteuid() == 0) {
        EXPECT_EQ(firewallListPath(), "/root/.local/share/Nimbrosta/firewall_authorized_apps.txt");
    }
    testsupport::ScopedEnv bad("PKEXEC_UID", "x1");
    EXPECT_EQ(firewallListPath(), "/tmp/not-used/Nimbrosta/firewall_authorized_apps.txt");
}

TEST(FirewallList, AnAddedProgramIsOnDiskBeforeAndAfterTheRename) {
    FirewallHome h;
    std::filesystem::create_directories(h.home.file("Nimbrosta"));
    writeFile(h.list, entry(true, "/opt/other"));
    // FileSyncLog records the file-system calls made while it lives. An empty answer from
    // checkDurablyReplaced means the list was replaced durably.
    FileSyncLog disk;
    EXPECT_EQ(addFirewallApplication({true, "Nimbrosta Client", "/opt/nimbrosta/NimbrostaClient"}), S_OK);
    // The existing line stays first and the new entry is appended after it.
    EXPECT_EQ(readFile(h.list), entry(true, "/opt/other") + entry(true, "/opt/nimbrosta/NimbrostaClient"));
    EXPECT_EQ(disk.checkDurablyReplaced(h.list), "");
}
