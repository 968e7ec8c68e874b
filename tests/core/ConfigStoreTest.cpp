/*
 * Exercises ConfigStore against real files in temporary folders. checkVersion gives a file with a
 * missing, foreign or unparsable format stamp a fresh start: it keeps the user's copy as a .old
 * file and resets the file to the stamp alone. Sets with the persist flag then rewrite the whole
 * file. Values live in two layers, a persistent one loaded from and saved to the file and a
 * volatile one held only in memory, and reads prefer the persistent one. Most tests build a store,
 * call checkVersion, set values, then check the file text, the .old copy, leftover temporaries and
 * the log captured from stdout, where [W][ marks warnings and [E][ errors.
 */
#include "core/ConfigStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "FileSyncLog.h"
#include "TestSupport.h"

using testsupport::captureStdout;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// The exact text a reset or first start writes: a System section holding only the stamp. Tests
// compare whole files against it, so it must stay in step with the stamp the store writes.
const std::string kStampFile = "[System]\nConfigVersion=Tz4pLw8vRb\n";

// Temporary files the store left beside path.
std::vector<std::string> temporariesBeside(const std::string& path) {
    std::vector<std::string> found;
    const std::filesystem::path file(path);
    // Only the file's own folder is scanned, so the path must have an existing parent;
    // directory_iterator throws otherwise.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        // A temporary is any longer name that starts with the file's name and a dot, except the
        // kept .old copy. For config.ini, config.ini.tmp1 counts, while config.ini.old and
        // config.ini do not.
        if (name.size() > file.filename().string().size() && name.rfind(file.filename().string() + ".", 0) == 0 &&
            name != file.filename().string() + ".old")
            found.push_back(name);
    }
    return found;
}
}

TEST(ConfigStore, FirstStartWritesOnlyTheStampThenAppendsInOrder) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    // In an empty folder checkVersion creates the file holding just the stamp, so later sets
    // extend a stamped file.
    store.checkVersion();
    EXPECT_EQ(readFile(path), kStampFile);

    // Each persistent set rewrites the file. A key whose section already exists goes under that
    // section's earlier keys, so SelectOsFinished lands under Tutorial although Decoder was added
    // in between.
    store.set("Tutorial.MenuFinished", true, true);
    store.set("Decoder.FPS", 60, true);
    store.set("Tutorial.SelectOsFinished", false, true);
    EXPECT_EQ(readFile(path), kStampFile + "[Tutorial]\nMenuFinished=1\nSelectOsFinished=0\n[Decoder]\nFPS=60\n");
    EXPECT_EQ(temporariesBeside(path), std::vector<std::string>{});

    // A second start with a matching stamp keeps everything.
    ConfigStore again(path);
    // The constructor already loaded the file; with a matching stamp checkVersion changes neither
    // file nor values.
    again.checkVersion();
    EXPECT_TRUE(again.get<bool>("Tutorial.MenuFinished", "0"));
    EXPECT_EQ(again.get<int>("Decoder.FPS", "0"), 60);
}

TEST(ConfigStore, ForeignOrBrokenFileIsKeptAsOldAndResetToTheStamp) {
    std::string tenKeys = "[System]\nConfigVersion=old\n[General]\n";
    for (int i = 0; i < 10; ++i) tenKeys += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    struct Case { std::string content; std::string reason; };
    // The empty file counts as having no stamp, not as unparsable; the duplicate x and the
    // unclosed header both fail to parse.
    const Case cases[] = {
        {tenKeys, "another format stamp"},
        {"[General]\nScale=1.0\n", "no format stamp"},
        {"[System]\nConfigVersion=Tz4pLw8vRb\n[A]\nx=1\nx=2\n", "does not parse"},  // duplicate key
        {"[System]\nConfigVersion=Tz4pLw8vRb\n[broken\n", "does not parse"},
        {"", "no format stamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const std::string path = dir.file("config.ini");
        writeFile(path, c.content);
        // A stale .old copy is already there, to show that the reset overwrites it with the
        // current file.
        writeFile(path + ".old", "an older copy");
        ConfigStore store(path);
        // Set before checkVersion and not persisted, so the test can show that a reset clears only
        // the persistent layer.
        store.setString("User.Lang", "de", false);
        const std::string out = captureStdout([&] { store.checkVersion(); });
        EXPECT_EQ(readFile(path), kStampFile);
        EXPECT_EQ(readFile(path + ".old"), c.content) << "the user's file is kept";
        EXPECT_NE(out.find("[W]["), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        // Looking for path followed by a space proves the bare path is named, not only as the
        // start of path.old.
        EXPECT_NE(out.find(path + " "), std::string::npos) << out;
        EXPECT_NE(out.find(path + ".old"), std::string::npos) << out;
        // Key0 came from the foreign file; after the reset the persistent layer holds nothing but
        // the stamp.
        EXPECT_FALSE(store.has("General.Key0"));
        EXPECT_EQ(store.getString("User.Lang", "en"), "de") << "the volatile layer survives";
    }
}

TEST(ConfigStore, FileThatCannotBeKeptIsLeftAloneAndNothingIsWritten) {
    struct Case { std::string name; std::function<void(const std::string&)> arrange; std::string original; };
    const Case cases[] = {
        // A folder where config.ini should be, with something of the user's inside.
        {"folder in its place",
         [](const std::string& path) {
             std::filesystem::create_directory(path);
             writeFile(path + "/notes.txt", "mine");
         },
         ""},
        // A file with a foreign stamp that cannot be renamed: config.ini.old is a folder
        // that is not empty.
        {"no room for the old copy",
         [](const std::string& path) {
             writeFile(path, "[System]\nConfigVersion=old\n[General]\nScale=2.0\n");
             std::filesystem::create_directory(path + ".old");
             writeFile(path + ".old/x", "x");
         },
         "[System]\nConfigVersion=old\n[General]\nScale=2.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("config.ini");
        // The obstacle is built before the store exists, so the constructor already meets it when
        // it first loads.
        c.arrange(path);
        ConfigStore store(path);
        const std::string out = captureStdout([&] {
            store.checkVersion();
            // A persistent set after the failed reset still updates memory while the file stays
            // untouched.
            store.set("Tutorial.MenuFinished", true, true);
        });
        EXPECT_NE(out.find("[E]["), std::string::npos) << out;
        EXPECT_NE(out.find(path), std::string::npos) << out;
        EXPECT_TRUE(store.get<bool>("Tutorial.MenuFinished", "0")) << "settings live on in memory";
        // checkVersion puts the stamp in memory even when it cannot write it out.
        EXPECT_EQ(store.getString("System.ConfigVersion", ""), ConfigStore::kFormatStamp);
        // An empty original marks the folder case, whose content is checked inside the folder.
        if (c.original.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(path));
            EXPECT_EQ(readFile(path + "/notes.txt"), "mine");
        } else {
            EXPECT_EQ(readFile(path), c.original);
        }
        // Failed writes must still leave no temporary behind.
        EXPECT_EQ(temporariesBeside(path), std::vector<std::string>{});
    }
}

// The stamp in memory may come from an earlier file (the executable's folder); a file at
// the new path that was not loaded is still the user's and is kept.
TEST(ConfigStore, FileBehindAnEarlierStampedFileIsKeptToo) {
    const std::string broken = kStampFile + "[A]\nx=1\nx=2\n";
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file that does not parse");
        TempDir dir;
        // The store starts on the top-level file and then moves to lib/config.ini, so its values
        // and matching stamp come from the earlier file.
        std::filesystem::create_directory(dir.file("lib"));
        writeFile(dir.file("config.ini"), kStampFile + "[General]\nIp=10.0.0.5\n");
        const std::string path = dir.file("lib/config.ini");
        if (folder) std::filesystem::create_directory(path);
        else writeFile(path, broken);
        ConfigStore store(dir.file("config.ini"));
        const std::string out = captureStdout([&] {
            // Switching paths tries to load what sits at the new path; neither the folder nor the
            // broken file is taken in, so the earlier values stay.
            store.setPathAndLoad(path);
            store.checkVersion();
            store.set("Tutorial.MenuFinished", true, true);
        });
        EXPECT_EQ(store.getString("General.Ip", ""), "10.0.0.5");
        EXPECT_TRUE(store.get<bool>("Tutorial.MenuFinished", "0"));
        if (folder) {
            EXPECT_TRUE(std::filesystem::is_directory(path));
            EXPECT_NE(out.find("[E]["), std::string::npos) << out;
            // With a folder at the path no save is even tried: an error is logged, but no replace
            // error text appears.
            EXPECT_EQ(out.find("cannot replace"), std::string::npos) << "no attempt to write over it: " << out;
        } else {
            // The broken file is kept as .old, and the earlier values plus the new key take its
            // place.
            EXPECT_EQ(readFile(path + ".old"), broken);
            EXPECT_EQ(readFile(path), kStampFile + "[General]\nIp=10.0.0.5\n[Tutorial]\nMenuFinished=1\n");
        }
    }
}

TEST(ConfigStore, PersistentLayerShadowsVolatileAndVolatileIsNeverSaved) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    writeFile(path, kStampFile + "[General]\nIp=2.2.2.2\nEmpty=\n");
    ConfigStore store(path);
    store.checkVersion();

    // General.Ip already has a persistent value from the file, so this volatile value stays hidden
    // behind it.
    store.setString("General.Ip", "1.1.1.1", false);
    store.setString("User.Token", "secret", false);
    EXPECT_EQ(store.getString("General.Ip", ""), "2.2.2.2");
    EXPECT_EQ(store.getString("User.Token", ""), "secret");
    // A key present with an empty value returns empty; only a missing key gives the default.
    EXPECT_EQ(store.getString("General.Empty", "dflt"), "");
    EXPECT_EQ(store.getString("General.Missing", "dflt"), "dflt");
    EXPECT_TRUE(store.has("User.Token"));
    EXPECT_TRUE(store.has("General.Ip"));
    EXPECT_FALSE(store.has("General.Missing"));
    // The default text goes through the same conversion as a stored value, so "5000" comes back as
    // the int 5000.
    EXPECT_EQ(store.get<int>("General.StatisticsTickPeriod", "5000"), 5000);

    // A save writes only the persistent layer, so neither User.Token nor the volatile General.Ip
    // reaches the file.
    store.set("General.Scale", 1.25f, true);
    EXPECT_EQ(readFile(path), kStampFile + "[General]\nIp=2.2.2.2\nEmpty=\nScale=1.25\n");

    // Loading again replaces the persistent layer as a whole; volatile values stay.
    writeFile(path, kStampFile);
    store.load();
    EXPECT_EQ(store.getString("General.Ip", ""), "1.1.1.1");
    EXPECT_EQ(store.getString("User.Token", ""), "secret");
}

TEST(ConfigStore, TypedConversionsAndFallbacks) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    writeFile(path, kStampFile +
                        "[General]\nScale=1.25\nPort=6666\nBad=abc\nTrimmed= 5 \nNegative=-3\n"
                        "RealtimePriority=1\nWordBool=true\nBig=99999999999\n");
    ConfigStore store(path);

    EXPECT_FLOAT_EQ(store.get<float>("General.Scale", "1.0"), 1.25f);
    EXPECT_DOUBLE_EQ(store.get<double>("General.Scale", "1.0"), 1.25);
    EXPECT_EQ(store.get<int>("General.Port", "0"), 6666);
    EXPECT_EQ(store.get<int>("General.Negative", "0"), -3);
    EXPECT_TRUE(store.get<bool>("General.RealtimePriority", "0"));
    EXPECT_FALSE(store.get<bool>("General.Missing", "0"));
    EXPECT_EQ(store.get<std::string>("General.Bad", ""), "abc");
    EXPECT_EQ(store.get<int>("General.Trimmed", "0"), 5) << "the ini reader trims values";
    // Held volatile, so no ini reader trims it; the leading space must then make the int
    // conversion fail.
    store.setString("General.Blank", " 5", false);

    struct Failure { std::string key; std::function<bool()> check; };
    // Each failed conversion returns the converted default and logs an error naming
    // ConfigStore::get and the key. "abc" is no float, so 1.0 comes back. "true" is not read as a
    // bool, which gives the default false. 99999999999 does not fit in an int, which gives 42.
    // When the default "also bad" fails to convert too, the result is 0.
    const Failure failures[] = {
        {"General.Bad", [&] { return store.get<float>("General.Bad", "1.0") == 1.0f; }},
        {"General.Blank", [&] { return store.get<int>("General.Blank", "7") == 7; }},
        {"General.WordBool", [&] { return store.get<bool>("General.WordBool", "0") == false; }},
        {"General.Big", [&] { return store.get<int>("General.Big", "42") == 42; }},
        {"General.Bad", [&] { return store.get<int>("General.Bad", "also bad") == 0; }},
    };
    for (const auto& f : failures) {
        bool ok = false;
        const std::string out = captureStdout([&] { ok = f.check(); });
        EXPECT_TRUE(ok) << f.key;
        EXPECT_NE(out.find("[E]["), std::string::npos) << f.key;
        EXPECT_NE(out.find("ConfigStore::get"), std::string::npos) << out;
        EXPECT_NE(out.find(f.key), std::string::npos) << out;
    }

    // set takes std::string, C strings and bools alike; a bool is stored as the text "1".
    store.set("Benchmark.Best", std::string("render-ffmpeg"), false);
    store.set("Benchmark.Name", "c-string", false);
    store.set("Benchmark.NeedToRun", true, false);
    EXPECT_EQ(store.getString("Benchmark.Best", ""), "render-ffmpeg");
    EXPECT_EQ(store.getString("Benchmark.Name", ""), "c-string");
    EXPECT_EQ(store.getString("Benchmark.NeedToRun", ""), "1");
}

TEST(ConfigStore, FailedSaveKeepsMemoryAndOldFile) {
    TempDir dir;
    // A name so long that no temporary file can be made beside it makes every save fail,
    // even for root.
    const std::string path = dir.file(std::string(250, 'c'));
    ConfigStore store(path);
    // checkVersion cannot write here either. The stamp file is then put in place by hand, so the
    // later failed save has an old file to leave untouched.
    store.checkVersion();
    writeFile(path, kStampFile);
    // The save fails while making its temporary, yet the value stays readable for this run.
    const std::string out = captureStdout([&] { store.set("Decoder.Last", "cuda", true); });
    EXPECT_NE(out.find("[E]["), std::string::npos) << out;
    EXPECT_NE(out.find("File name too long"), std::string::npos) << out;
    EXPECT_EQ(store.getString("Decoder.Last", ""), "cuda");
    EXPECT_EQ(readFile(path), kStampFile);
    EXPECT_EQ(temporariesBeside(path), std::vector<std::string>{});

    // Gone after a restart.
    ConfigStore restarted(path);
    // A fresh store reads only the file, which never got the value.
    EXPECT_FALSE(restarted.has("Decoder.Last"));
}

TEST(ConfigStore, ValuesOfAnEarlierFileMoveToTheNewPath) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("lib"));
    writeFile(dir.file("config.ini"), kStampFile + "[General]\nIp=10.0.0.5\n");
    ConfigStore store(dir.file("config.ini"));
    store.setPathAndLoad(dir.file("lib/config.ini"));  // no file there
    store.checkVersion();                              // stamp matches: nothing reset
    EXPECT_EQ(store.getString("General.Ip", ""), "10.0.0.5");
    // Moving the path writes nothing; the file appears only with the first persistent set.
    EXPECT_FALSE(std::filesystem::exists(dir.file("lib/config.ini")));
    store.set("Tutorial.MenuFinished", true, true);
    // The whole persistent layer, the earlier file's values included, is saved at the new path.
    EXPECT_EQ(readFile(dir.file("lib/config.ini")), kStampFile + "[General]\nIp=10.0.0.5\n[Tutorial]\nMenuFinished=1\n");
}

TEST(ConfigStore, DeepKeyIsKeptInMemoryButNotWritten) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    store.checkVersion();
    // A key with two dots does not split into one section and one name, so it is kept in memory,
    // an error is logged and the file is not rewritten.
    const std::string out = captureStdout([&] { store.setString("A.B.C", "x", true); });
    EXPECT_NE(out.find("[E]["), std::string::npos);
    EXPECT_EQ(store.getString("A.B.C", ""), "x");
    EXPECT_EQ(readFile(path), kStampFile);
}

TEST(ConfigStore, EverySaveIsOnDiskBeforeAndAfterItsRename) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    store.checkVersion();
    // Created before the save, so the save falls within what it records.
    FileSyncLog disk;
    store.set("Decoder.FPS", 60, true);
    // A power loss at any moment leaves the old file or the new one, never an empty one.
    EXPECT_EQ(disk.checkDurablyReplaced(path), "");
    EXPECT_EQ(readFile(path), kStampFile + "[Decoder]\nFPS=60\n");
}

TEST(ConfigStore, AStoreWithoutAPathWorksOnTextInMemory) {
    TempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    // Working in the empty temporary folder means any file a pathless store wrote would show up
    // there. The old folder is restored before counting.
    std::filesystem::current_path(dir.path());
    {
        ConfigStore store("");
        // loadText reports a parse failure by returning false.
        EXPECT_FALSE(store.loadText("[General\nbroken"));
        EXPECT_TRUE(store.loadText("[System]\nConfigVersion=other\n[General]\nIp=10.0.0.5\n"));
        EXPECT_EQ(store.getString("General.Ip", ""), "10.0.0.5");
        store.checkVersion();  // another stamp: reset to ours
        store.set("Decoder.FPS", 30, true);
        std::string text;
        // savedText gives the text a save would write, stamp first, without touching the disk.
        ASSERT_TRUE(store.savedText(text));
        EXPECT_EQ(text, kStampFile + "[Decoder]\nFPS=30\n");
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0)
        << "nothing is written";
}

TEST(ConfigStore, ConcurrentPersistentSetsLeaveACompleteFile) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    store.checkVersion();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) {
                // Four threads persist 25 distinct keys each while also reading, and every save
                // writes the whole persistent layer. The final file must therefore hold all 100
                // keys, whatever the interleaving.
                store.set("T" + std::to_string(t) + ".K" + std::to_string(i), i, true);
                (void)store.get<int>("T0.K0", "0");
            }
        });
    }
    for (auto& th : threads) th.join();
    // A fresh store sees only the file, so a -1 below would show a key lost by an overlapping
    // save.
    ConfigStore reread(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.get<int>("T" + std::to_string(t) + ".K" + std::to_string(i), "-1"), i);
}

TEST(ConfigStore, ValuesThatWouldBreakTheFileAreKeptForThisRunOnly) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    store.checkVersion();
    store.set("Tutorial.MenuFinished", true, true);
    const std::string before = readFile(path);
    struct Case { std::string key; std::string value; };
    // A line break in a value, or =, ; or [ in a key, would change how the ini text reads back.
    // Each is refused for the file but kept in memory.
    const Case cases[] = {
        {"Benchmark.RenderName", "two\nlines"},
        {"Benchmark.Other", "carriage\rreturn"},
        {"Benchmark.a=b", "x"},
        {"Benchmark.;comment", "x"},
        {"[Section].Key", "x"},
    };
    for (const auto& c : cases) {
        const std::string out = captureStdout([&] { store.setString(c.key, c.value, true); });
        EXPECT_NE(out.find("[E]["), std::string::npos) << c.key;
        EXPECT_EQ(store.getString(c.key, ""), c.value) << c.key;
    }
    // No refused set rewrote the file, not even with the other values.
    EXPECT_EQ(readFile(path), before);
    ConfigStore restarted(path);
    restarted.checkVersion();
    EXPECT_TRUE(restarted.get<bool>("Tutorial.MenuFinished", "0")) << "nothing else was lost";
}

// Each save replaces the file (a new inode), so an unchanged inode means no write.
TEST(ConfigStore, SettingTheStoredValueAgainWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    ConfigStore store(path);
    store.checkVersion();
    // A failed stat yields inode 0, which never equals the inode of a written file.
    auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    store.set("General.Quality", 4, true);
    const auto written = inode();
    // Sixty sets of the value already stored must not replace the file.
    for (int i = 0; i < 60; ++i) store.set("General.Quality", 4, true);
    EXPECT_EQ(inode(), written) << "the same value was written again";

    store.set("General.Quality", 5, true);
    EXPECT_NE(inode(), written);
    EXPECT_EQ(ConfigStore(path).get<int>("General.Quality", "0"), 5);

    // After a failed write the same value is written again, so the file catches up.
    const std::string sub = dir.file("sub");
    std::filesystem::create_directory(sub);
    ConfigStore inSub(sub + "/config.ini");
    inSub.set("General.Quality", 1, true);
    // With the folder gone the next save fails, but the value 2 still reaches memory.
    std::filesystem::remove_all(sub);
    inSub.set("General.Quality", 2, true);  // cannot be written: the folder is gone
    std::filesystem::create_directory(sub);
    // The value equals the one in memory, yet the file never got it, so this set must write it.
    inSub.set("General.Quality", 2, true);
    EXPECT_EQ(ConfigStore(sub + "/config.ini").get<int>("General.Quality", "0"), 2);

    // A value held only for this run is persisted when it is set persistently.
    store.setString("Decoder.Last", "DXVA", false);
    store.setString("Decoder.Last", "DXVA", true);
    EXPECT_EQ(ConfigStore(path).getString("Decoder.Last", ""), "DXVA");
}
