// The file-backed registry: key paths, values with awkward characters, the export, and
// writes that survive a power loss or fail honestly on a full disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileSyncLog.h"
#include "TestSupport.h"
#include "platform/Registry.h"

using platform::RegistryRoot;

// Backslash-separated subkeys become folders under the root named by NIMBROSTA_REGISTRY_ROOT. An
// empty subkey or component, a "." or "..", or a forward slash gives an empty folder, so no key
// can name a place outside the root.
TEST(Registry, KeyPathsStayUnderTheRoot) {
    testsupport::TempDir root;
    testsupport::ScopedEnv where("NIMBROSTA_REGISTRY_ROOT", root.path().c_str());
    EXPECT_EQ(platform::registryRoot(), root.path());
    const struct {
        const char* subkey;
        std::string folder;  // empty: refused
    } cases[] = {
        {"Software\\Nimbrosta", root.path() + "/HKEY_CURRENT_USER/Software/Nimbrosta"},
        {"Software", root.path() + "/HKEY_CURRENT_USER/Software"},
        {"", ""},
        {"Software\\", ""},
        {"\\Software", ""},
        {"Software\\..\\..", ""},
        {"Software\\.", ""},
        {"a/b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::registryKeyFolder(RegistryRoot::CurrentUser, c.subkey), c.folder) << c.subkey;
    // Each root has its own top folder, here HKEY_LOCAL_MACHINE beside HKEY_CURRENT_USER.
    EXPECT_EQ(platform::registryKeyFolder(RegistryRoot::LocalMachine, "A"), root.path() + "/HKEY_LOCAL_MACHINE/A");
}

TEST(Registry, ValuesRoundTripAndExport) {
    testsupport::TempDir root;
    testsupport::ScopedEnv where("NIMBROSTA_REGISTRY_ROOT", root.path().c_str());
    EXPECT_FALSE(platform::registryKeyExists(RegistryRoot::CurrentUser, "Software\\Nimbrosta"));
    // Quotes, a backslash, a line break and an equals sign must all survive storage and come back
    // unchanged.
    const std::string awkward = "a \"quoted\" \\ value\nwith a line break and = sign";
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Name=\"x\"", awkward));
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", "en"));
    // Setting an existing name replaces its value, so only "de" remains and is exported.
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", "de"));
    // An empty value name is kept like any other and exported as "".
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta\\B", "", "default"));
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta\\A", "k", "v"));
    // A subkey refused by the path rules makes the write fail.
    EXPECT_FALSE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\..", "k", "v"));
    EXPECT_TRUE(platform::registryKeyExists(RegistryRoot::CurrentUser, "Software\\Nimbrosta"));
    EXPECT_FALSE(platform::registryKeyExists(RegistryRoot::LocalMachine, "Software\\Nimbrosta"));

    std::string value;
    EXPECT_TRUE(platform::registryGetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Name=\"x\"", value));
    EXPECT_EQ(value, awkward);
    EXPECT_TRUE(platform::registryGetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", value));
    EXPECT_EQ(value, "de");
    EXPECT_FALSE(platform::registryGetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "None", value));

    std::string text;
    ASSERT_TRUE(platform::exportRegistryKey(RegistryRoot::CurrentUser, "Software\\Nimbrosta", text));
    // Each key is exported as a bracketed header, one quoted name="value" line per value with
    // quotes, backslashes and line breaks escaped, then a blank line. Subkeys follow their parent,
    // A before B although B was written first.
    EXPECT_EQ(text,
              "[HKEY_CURRENT_USER\\Software\\Nimbrosta]\n"
              "\"Name=\\\"x\\\"\"=\"a \\\"quoted\\\" \\\\ value\\nwith a line break and = sign\"\n"
              "\"Lang\"=\"de\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Nimbrosta\\A]\n\"k\"=\"v\"\n\n"
              "[HKEY_CURRENT_USER\\Software\\Nimbrosta\\B]\n\"\"=\"default\"\n\n");
    // Nothing was written under LocalMachine, so there is no key to export.
    EXPECT_FALSE(platform::exportRegistryKey(RegistryRoot::LocalMachine, "Software\\Nimbrosta", text));
}

TEST(Registry, AWriteIsDurableAndAFailedOneLeavesNothingAndSaysSo) {
    testsupport::TempDir root;
    testsupport::ScopedEnv where("NIMBROSTA_REGISTRY_ROOT", root.path().c_str());
    const std::string values = root.path() + "/HKEY_CURRENT_USER/Software/Nimbrosta/.values";
    {
        // The log watches the file system calls made while it lives; the check on .values is meant
        // to come back empty.
        FileSyncLog disk;
        ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", "en"));
        // A power loss at any moment leaves the old values or the new ones, never none.
        EXPECT_EQ(disk.checkDurablyReplaced(values), "");
    }

    // A full disk: the write fails, says so, and leaves the old values and no temporary.
    testsupport::SmallFileSystem disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    testsupport::ScopedEnv full("NIMBROSTA_REGISTRY_ROOT", disk.path().c_str());
    // A first write that fits gives .values known contents to compare against after the failing
    // write.
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", "en"));
    const std::string key = disk.path() + "/HKEY_CURRENT_USER/Software/Nimbrosta";
    const std::string before = testsupport::readFile(key + "/.values");
    // The 64 KiB file system already holds the key, so the filler leaves it full.
    testsupport::writeFile(disk.file("filler"), std::string(64 * 1024, 'f'));  // what fits of it
    EXPECT_FALSE(platform::registrySetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang",
                                             std::string(8192, 'd')));
    EXPECT_EQ(testsupport::readFile(key + "/.values"), before);
    // Only .values is in the key's folder: the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left beside the values";
    std::string value;
    // The old value still reads back after the failure.
    EXPECT_TRUE(platform::registryGetString(RegistryRoot::CurrentUser, "Software\\Nimbrosta", "Lang", value));
    EXPECT_EQ(value, "en");
}
