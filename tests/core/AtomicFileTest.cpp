// Whole-file writes: the new bytes with the asked permissions, flushed to disk before and
// after the rename, or the old file untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "FileSyncLog.h"
#include "TestSupport.h"
#include "core/AtomicFile.h"

TEST(AtomicFile, ReplacesTheFileWithTheGivenModeAndLeavesNothingElse) {
    struct Case {
        const char* what;
        bool existing;
        mode_t mode;
    };
    const Case cases[] = {{"new file, secret", false, 0600},
                          {"replaced, readable", true, 0644},
                          {"replaced, its mode kept", true, kModeOfReplacedFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string path = dir.file("data");
        if (c.existing) {
            testsupport::writeFile(path, "old and longer");
            chmod(path.c_str(), 0640);
        }
        std::string error;
        FileSyncLog disk;
        ASSERT_TRUE(writeFileAtomically(path, std::string("new\0bytes", 9), c.mode, &error)) << error;
        EXPECT_EQ(testsupport::readFile(path), std::string("new\0bytes", 9));
        // A power loss at any moment leaves the old file or the new one, never an empty one.
        EXPECT_EQ(disk.checkDurablyReplaced(path), "");
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode == kModeOfReplacedFile ? 0640u : c.mode);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
}

TEST(AtomicFile, AFailureLeavesTheOldFileAndSaysWhy) {
    testsupport::TempDir dir;
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/data"), "x", 0600, &error));
    EXPECT_NE(error.find(dir.file("missing/data")), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // A folder in the file's place cannot be replaced; it stays, and no temporary is left.
    std::filesystem::create_directory(dir.file("taken"));
    EXPECT_FALSE(writeFileAtomically(dir.file("taken"), "x", 0600, &error));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken")));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists();
    EXPECT_EQ(entries, 1u);
}
