#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "services/product_services.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

class SettingsStoreTest : public PreferencesFixture {
protected:
    void WriteUser(const std::string& name, const std::string& content) { WriteText(UserFile(name), content); }

    CProductServices m_Services;
};

TEST_F(SettingsStoreTest, FlagIsTrueExactlyWhenTheFirstByteIsLowerCaseY) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"yes", true},  {"y", true},   {"yellow", true}, {"Yes", false},
                 {"YES", false}, {"no", false}, {"", false},      {" yes", false}};
    for (const auto& c : cases) {
        WriteUser("com.corvane.common.plist", PlistOf({{"Knobs Drag Vertical", c.value}, {"Crop Overscan", c.value}}));
        m_Services.ReloadSettings();
        EXPECT_EQ(m_Services.KnobsDragVertical(), c.expected) << '"' << c.value << '"';
        EXPECT_EQ(m_Services.CropOverscan(), c.expected) << '"' << c.value << '"';
    }
}

TEST_F(SettingsStoreTest, NoFilesLeavesEveryFlagFalse) {
    m_Services.Init(nullptr, nullptr, 0);
    m_Services.UpdateGPUFlags();
    EXPECT_FALSE(m_Services.KnobsDragVertical());
    EXPECT_FALSE(m_Services.CropOverscan());
    EXPECT_FALSE(m_Services.ForceUseCPU());
    EXPECT_FALSE(fs::exists(UserFolder()));  // reading never creates anything
}

TEST_F(SettingsStoreTest, FoldersAreSearchedUserThenLocalThenNetwork) {
    // The user's Common file exists but lacks the key: the local one decides.
    WriteUser("com.corvane.common.plist", PlistOf({{"Crop Overscan", "no"}}));
    WriteText(LocalFolder() / "com.corvane.common.plist", PlistOf({{"Forced CPU", "yes"}}));
    m_Services.UpdateGPUFlags();
    EXPECT_TRUE(m_Services.GetForcedCPUForAll());
    EXPECT_TRUE(m_Services.ForceUseCPU());

    // The user's value wins over the local one.
    WriteUser("com.corvane.common.plist", PlistOf({{"Forced CPU", "no"}}));
    m_Services.UpdateGPUFlags();
    EXPECT_FALSE(m_Services.GetForcedCPUForAll());

    // A value only in the network subfolder is found last.
    WriteText(LocalFolder() / "Network" / "com.corvane.untitled.plist", PlistOf({{"Forced CPU", "yes"}}));
    m_Services.UpdateGPUFlags();
    EXPECT_TRUE(m_Services.GetForcedCPUForCurrent());
}

TEST_F(SettingsStoreTest, UnreadableOrWrongFilesCountAsAbsent) {
    const char* contents[] = {
        "",
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Forced CPU</key><string>yes",  // truncated
        "<plist version=\"1.0\"><array><string>Forced CPU</string><string>yes</string></array></plist>",
        "<plist version=\"1.0\"><dict><key>Forced CPU</key><integer>1</integer></dict></plist>",     // not a text
        "<plist version=\"1.0\"><dict><key>Forced CPU</key><string>y\xe9s</string></dict></plist>",  // Latin-1
    };
    WriteText(LocalFolder() / "com.corvane.common.plist", PlistOf({{"Knobs Drag Vertical", "yes"}}));
    for (const char* content : contents) {
        WriteUser("com.corvane.common.plist", content);
        char buffer[60] = {};
        EXPECT_FALSE(m_Services.GetRegistryKey("Common", "Forced CPU", buffer, 59)) << content;
        // A broken user file does not hide the local folder's keys.
        EXPECT_TRUE(m_Services.GetRegistryKey("Common", "Knobs Drag Vertical", buffer, 59)) << content;
    }
}

TEST_F(SettingsStoreTest, ValuesMustFitTheCallersBuffer) {
    const std::string fits(58, 'y');     // 59 bytes with the NUL: the flags' limit
    const std::string tooLong(59, 'n');  // one byte over
    WriteUser("com.corvane.common.plist", PlistOf({{"Knobs Drag Vertical", fits}}));
    m_Services.ReloadSettings();
    EXPECT_TRUE(m_Services.KnobsDragVertical());
    WriteUser("com.corvane.common.plist", PlistOf({{"Knobs Drag Vertical", tooLong}}));
    m_Services.ReloadSettings();
    EXPECT_TRUE(m_Services.KnobsDragVertical()) << "a value that does not fit leaves the flag unchanged";

    char small[4] = {'x', 'x', 'x', 'x'};
    WriteUser("com.corvane.common.plist", PlistOf({{"Key", "abcd"}}));
    EXPECT_FALSE(m_Services.GetRegistryKey("Common", "Key", small, sizeof small));
    char exact[5] = {};
    EXPECT_TRUE(m_Services.GetRegistryKey("Common", "Key", exact, sizeof exact));
    EXPECT_STREQ(exact, "abcd");
}

TEST_F(SettingsStoreTest, MissingKeyLeavesTheBufferUntouched) {
    char buffer[8] = "keep";
    EXPECT_FALSE(m_Services.GetRegistryKey("Common", "Knobs Drag Vertical", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(SettingsStoreTest, DomainsAreNormalisedIntoFileNames) {
    const struct {
        std::string domain;
        std::string file;
    } cases[] = {
        {"Common", "com.corvane.common.plist"},
        {"common", "com.corvane.common.plist"},
        {"C o m m o n!", "com.corvane.common.plist"},
        {"Corvane Tavrin Pro for Mac", "com.corvane.corvanetavrinproformac.plist"},
        {"Untitled", "com.corvane.untitled.plist"},
        {"a_b-c.d/../e\xc3\xa9", "com.corvane.a_b-c.d..e.plist"},
        {"", "com.corvane..plist"},
    };
    for (const auto& c : cases) EXPECT_EQ(CProductServices::SettingsFileName(c.domain.c_str()), c.file) << c.domain;

    const std::string longDomain(300, 'A');
    const std::string name = CProductServices::SettingsFileName(longDomain.c_str());
    EXPECT_EQ(name.size(), 258u);
    EXPECT_EQ(name, "com.corvane." + std::string(246, 'a'));

    char normalized[260];
    CProductServices::Normalize(normalized, longDomain.c_str());
    EXPECT_EQ(std::string(normalized), std::string(259, 'a'));
}

TEST_F(SettingsStoreTest, WriteMergesIntoTheUsersFileAndCreatesTheFolder) {
    ASSERT_FALSE(fs::exists(UserFolder()));
    m_Services.SetDragVertical(false);
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")), R"({"Knobs Drag Vertical": "no"})");

    WriteUser("com.corvane.common.plist", PlistOf({{"Knobs Drag Vertical", "yes"}}));
    // A value only in the local folder is not copied into the user's file.
    WriteText(LocalFolder() / "com.corvane.common.plist", PlistOf({{"Forced CPU", "yes"}}));
    m_Services.SetCropOverscan(true);
    EXPECT_TRUE(m_Services.CropOverscan());
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")),
              R"({"Crop Overscan": "yes", "Knobs Drag Vertical": "yes"})");
}

TEST_F(SettingsStoreTest, WriteReplacesAFileThatDoesNotReadAsADictionary) {
    const char* contents[] = {
        "<plist version=\"1.0\"><array><string>Knobs Drag Vertical</string></array></plist>",
        // Not UTF-8: keeping its keys would write a file no reader accepts.
        "<plist version=\"1.0\"><dict><key>Crop Overscan</key><string>y\xe9s</string></dict></plist>",
    };
    for (const char* content : contents) {
        WriteUser("com.corvane.common.plist", content);
        m_Services.SetForcedCPUForAll(true);
        EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")), R"({"Forced CPU": "yes"})") << content;
    }
}

TEST_F(SettingsStoreTest, SettersWriteToTheDomainOfTheCurrentProductName) {
    m_Services.SetForcedCPUForCurrent(true);
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.untitled.plist")), R"({"Forced CPU": "yes"})");
    m_Services.SetProductInfo("Corvane Tavrin Pro for Mac", nullptr);
    EXPECT_TRUE(m_Services.GetForcedCPUForCurrent()) << "a value not found leaves the flag as it was";
    m_Services.SetForcedCPUForCurrent(true);
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.corvanetavrinproformac.plist")), R"({"Forced CPU": "yes"})");
}

TEST_F(SettingsStoreTest, TextsThatNeedEscapingSurviveTheRoundTrip) {
    const std::string value = "a<b>&\"c' \xc3\xa9";
    ASSERT_TRUE(m_Services.SetRegistryKey("Common", "Odd <key> & \"more\"", value.c_str()));
    char buffer[64] = {};
    ASSERT_TRUE(m_Services.GetRegistryKey("Common", "Odd <key> & \"more\"", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), value);
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")),
              R"({"Odd <key> & \"more\"": "a<b>&\"c' \u00e9"})");
}

TEST_F(SettingsStoreTest, InvalidUtf8IsRefusedAndTheFileKept) {
    m_Services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes");
    const std::string before = ReadText(UserFile("com.corvane.common.plist"));
    EXPECT_FALSE(m_Services.SetRegistryKey("Common", "Knobs Drag Vertical", "\xff\xfe"));
    EXPECT_FALSE(m_Services.SetRegistryKey("Common", "\xc0\x80", "yes"));
    EXPECT_EQ(ReadText(UserFile("com.corvane.common.plist")), before);
}

TEST_F(SettingsStoreTest, WritesAreAtomicAndSerialised) {
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeysPerThread; ++k) {
                const std::string key = "key " + std::to_string(t) + "." + std::to_string(k);
                m_Services.SetRegistryKey("Common", key.c_str(), "yes");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // No key lost to an overlapping read-merge-write, no temporary left over.
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            const std::string key = "key " + std::to_string(t) + "." + std::to_string(k);
            char buffer[8] = {};
            EXPECT_TRUE(m_Services.GetRegistryKey("Common", key.c_str(), buffer, sizeof buffer)) << key;
        }
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(UserFolder())) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_NE(ReadWithPlistlib(UserFile("com.corvane.common.plist")), "");
}

TEST_F(SettingsStoreTest, WrittenFileTakesTheFoldersOwnerGroupAndMode) {
    fs::create_directories(UserFolder());
    ASSERT_EQ(chmod(UserFolder().c_str(), 0750), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(UserFolder().c_str(), 12345, 23456), 0);
    }
    WriteUser("com.corvane.common.plist", PlistOf({{"Crop Overscan", "no"}}));
    chmod(UserFile("com.corvane.common.plist").c_str(), 0666);

    m_Services.SetCropOverscan(true);
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(stat(UserFolder().c_str(), &folder), 0);
    ASSERT_EQ(stat(UserFile("com.corvane.common.plist").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0750u);
    EXPECT_EQ(file.st_uid, folder.st_uid);
    EXPECT_EQ(file.st_gid, folder.st_gid);
    if (root) {
        EXPECT_EQ(file.st_uid, 12345u);
        EXPECT_EQ(file.st_gid, 23456u);
    }
}

TEST_F(SettingsStoreTest, PermissionCopyNeverFollowsALinkNorGuessesAFolder) {
    fs::create_directories(UserFolder());
    ASSERT_EQ(chmod(UserFolder().c_str(), 0700), 0);
    const fs::path outside = m_Temp.Root() / "outside.txt";
    WriteText(outside, "x");
    ASSERT_EQ(chmod(outside.c_str(), 0644), 0);
    fs::create_symlink(outside, UserFolder() / "link.plist");
    CProductServices::FixPermissions((UserFolder() / "link.plist").c_str());
    struct stat status {};
    ASSERT_EQ(stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    // A folder whose status cannot be read gives nothing (not a zeroed owner and mode).
    CProductServices::FixPermissions((m_Temp.Root() / "missing" / "file.plist").c_str());
    CProductServices::FixPermissions(nullptr);
}

TEST_F(SettingsStoreTest, WriteFailsWhenTheUsersFolderCannotBeMade) {
    WriteText(UserFolder(), "a file where the folder should be");
    EXPECT_FALSE(m_Services.SetRegistryKey("Common", "Crop Overscan", "yes"));
    m_Services.SetCropOverscan(true);
    EXPECT_TRUE(m_Services.CropOverscan()) << "the flag keeps its new value when the write fails";
}

}  // namespace
