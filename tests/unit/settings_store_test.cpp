#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/plist.h"
#include "services/product_services.h"
#include "services_test_fixture.h"

extern char** environ;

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

// The user's file holds the key with a value that cannot be used, the
// local file a good one: the user's file decides, and the key reads as not
// found rather than going on to the local folder.
TEST_F(SettingsStoreTest, UnusableUserValueHidesTheLocalOne) {
    const struct {
        const char* name;
        std::string userEntry;
    } cases[] = {
        {"not a text", "<key>Forced CPU</key><integer>1</integer>"},
        {"too long for the flag buffer", "<key>Forced CPU</key><string>" + std::string(59, 'y') + "</string>"},
    };
    WriteText(LocalFolder() / "com.corvane.common.plist", PlistOf({{"Forced CPU", "yes"}}));
    for (const auto& c : cases) {
        WriteUser("com.corvane.common.plist", "<plist version=\"1.0\"><dict>" + c.userEntry + "</dict></plist>");
        char buffer[60] = {};
        EXPECT_FALSE(m_Services.GetRegistryKey("Common", "Forced CPU", buffer, 59)) << c.name;
        EXPECT_STREQ(buffer, "") << c.name;
        m_Services.UpdateGPUFlags();
        EXPECT_FALSE(m_Services.GetForcedCPUForAll()) << c.name;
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

// A settings file that still cannot be read is moved aside, never silently
// replaced: another program may know what its keys mean.
TEST_F(SettingsStoreTest, WriteMovesAFileThatDoesNotReadAsADictionaryAside) {
    const std::string contents[] = {
        "<plist version=\"1.0\"><array><string>Knobs Drag Vertical</string></array></plist>",
        // Not UTF-8 and no encoding declared: keeping its keys would write a
        // file no reader accepts.
        "<plist version=\"1.0\"><dict><key>Crop Overscan</key><string>y\xe9s</string></dict></plist>",
    };
    const char* aside[] = {"com.corvane.common.plist.unreadable", "com.corvane.common.plist.unreadable-2"};
    for (int i = 0; i < 2; ++i) {
        WriteUser("com.corvane.common.plist", contents[i]);
        m_Services.SetForcedCPUForAll(true);
        EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")), R"({"Forced CPU": "yes"})") << i;
        EXPECT_EQ(ReadText(UserFile(aside[i])), contents[i]) << "an earlier file moved aside is kept too";
    }
}

// A write that fails after the new file is made (it cannot be flushed)
// reports the failure and loses nothing: a file that reads keeps its bytes,
// and one that cannot be read is still kept aside.
TEST_F(SettingsStoreTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
    const struct {
        const char* what;
        std::string content;
        const char* keptAs;
    } cases[] = {
        {"a file that reads", PlistOf({{"Knobs Drag Vertical", "yes"}}), "com.corvane.common.plist"},
        {"a file that cannot be read", "<plist version=\"1.0\"><array/></plist>",
         "com.corvane.common.plist.unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(UserFolder());
        WriteUser("com.corvane.common.plist", c.content);
        const platform::Flusher previous = platform::SetFlusher([](int) {
            errno = EIO;
            return -1;
        });
        const bool written = m_Services.SetRegistryKey("Common", "Crop Overscan", "yes");
        platform::SetFlusher(previous);
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadText(UserFile(c.keptAs)), c.content);
    }
}

// Binary property lists and XML declared ISO-8859-1 (other programs share
// the "Common" file) are read, and a write keeps their keys.
TEST_F(SettingsStoreTest, BinaryAndLatin1FilesAreReadAndMerged) {
    // {"Crop Overscan": "café", "Knobs Drag Vertical": "yes"} as Python's plistlib writes it in binary.
    const std::string binary(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x04\x5d\x43\x72\x6f\x70\x20\x4f\x76\x65\x72\x73\x63\x61"
        "\x6e\x5f\x10\x13\x4b\x6e\x6f\x62\x73\x20\x44\x72\x61\x67\x20\x56\x65\x72\x74\x69\x63\x61\x6c\x64\x00\x63"
        "\x00\x61\x00\x66\x00\xe9\x53\x79\x65\x73\x08\x0d\x1b\x31\x3a\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00"
        "\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x3e",
        99);
    const std::string latin1Body =
        "<plist version=\"1.0\"><dict><key>Crop Overscan</key><string>caf\xe9</string>"
        "<key>Knobs Drag Vertical</key><string>yes</string></dict></plist>";
    const std::string files[] = {
        binary,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + latin1Body,
        "<?xml version='1.0' encoding='latin1' standalone='yes'?>" + latin1Body,
    };
    for (const std::string& file : files) {
        WriteUser("com.corvane.common.plist", file);
        char buffer[60] = {};
        ASSERT_TRUE(m_Services.GetRegistryKey("Common", "Crop Overscan", buffer, 59)) << file.substr(0, 60);
        EXPECT_STREQ(buffer, "caf\xc3\xa9");
        m_Services.ReloadSettings();
        EXPECT_TRUE(m_Services.KnobsDragVertical());
        m_Services.SetForcedCPUForAll(true);
        EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.plist")),
                  R"({"Crop Overscan": "caf\u00e9", "Forced CPU": "yes", "Knobs Drag Vertical": "yes"})");
        EXPECT_FALSE(fs::exists(UserFile("com.corvane.common.plist.unreadable")));
    }
}

// A FIFO at a settings path reads as absent at once (no writer ever
// comes), and a write moves it aside.
TEST_F(SettingsStoreTest, FifoNeverBlocks) {
    fs::create_directories(UserFolder());
    const fs::path fifo = UserFile("com.corvane.common.plist");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [this] {
        char buffer[60] = {};
        const bool found = m_Services.GetRegistryKey("Common", "Knobs Drag Vertical", buffer, 59);
        CProductServices::FixPermissions(UserFile("com.corvane.common.plist").c_str());
        return found;
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing: open and close the writing end.
        for (int i = 0; i < 2; ++i) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "reading a FIFO blocked";
    }
    EXPECT_FALSE(read.get());
    EXPECT_TRUE(m_Services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_EQ(ReadWithPlistlib(fifo), R"({"Knobs Drag Vertical": "yes"})");
    struct stat status {};
    ASSERT_EQ(lstat(UserFile("com.corvane.common.plist.unreadable").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// File names up to the longest a folder entry can have (255 bytes) are
// written: the temporary file of the atomic write has a short name.
TEST_F(SettingsStoreTest, LongFileNamesAreWritten) {
    for (const std::size_t length : {227u, 237u}) {  // names of 245 and 255 bytes
        const std::string domain(length, 'd');
        const std::string name = CProductServices::SettingsFileName(domain.c_str());
        ASSERT_EQ(name.size(), length + 18);
        WriteUser(name, "unreadable");
        ASSERT_TRUE(m_Services.SetRegistryKey(domain.c_str(), "Key", "value")) << name.size();
        char buffer[8] = {};
        EXPECT_TRUE(m_Services.GetRegistryKey(domain.c_str(), "Key", buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "value");
        // Moved aside under a name cut to fit.
        const std::string aside = name.substr(0, 255 - 11) + ".unreadable";
        EXPECT_EQ(ReadText(UserFile(aside)), "unreadable") << name.size();
    }
}

// Two processes (two editors) writing one settings file at once lose no
// key: their read-merge-write cycles take turns.
TEST_F(SettingsStoreTest, TwoWriterProcessesLoseNoKey) {
    constexpr int kKeys = 150;
    ASSERT_TRUE(m_Services.SetRegistryKey("Common", "Before", "yes"));
    pid_t children[2] = {};
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            CProductServices writer;
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "process " + std::to_string(p) + " key " + std::to_string(k);
                ok = writer.SetRegistryKey("Common", key.c_str(), "yes") && ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto dictionary = platform::PlistDictionary::FromFile(UserFile("com.corvane.common.plist").string());
    ASSERT_TRUE(dictionary.has_value());
    EXPECT_EQ(dictionary->Size(), 2u * kKeys + 1);
}

// A program the host starts while a save is under way (another thread of
// the host's runs it) inherits none of the save's files: a long-lived one
// would otherwise hold the settings lock, and every other process's save
// would wait for it to end.
TEST_F(SettingsStoreTest, AProgramStartedDuringASaveHoldsNoLockOfIt) {
    ASSERT_TRUE(m_Services.SetRegistryKey("Common", "Before", "yes"));
    pid_t program = -1;
    const platform::Flusher previous = platform::SetFlusher([&](int fd) {
        if (program < 0) {
            char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
            posix_spawn(&program, "/bin/sleep", nullptr, nullptr, argv, environ);
        }
        return fsync(fd);
    });
    const bool written = m_Services.SetRegistryKey("Common", "During", "yes");
    platform::SetFlusher(previous);
    ASSERT_TRUE(written);
    ASSERT_GT(program, 0);
    // Another process's save, while the program lives on.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        CProductServices other;
        _exit(other.SetRegistryKey("Common", "After", "yes") ? 0 : 1);
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(writer, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool waited = std::chrono::steady_clock::now() >= deadline;
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    if (waited) waitpid(writer, &status, 0);  // free to save once the program is gone
    EXPECT_FALSE(waited) << "the other save waited for the program the host started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A settings file that is a symbolic link (dotfile managers link them) is
// written through to the link's target, in the target's folder, and the
// link stays.
TEST_F(SettingsStoreTest, LinkedFileIsWrittenThroughToItsTarget) {
    fs::create_directories(UserFolder());
    const fs::path dotfiles = m_Temp.Root() / "dotfiles";
    fs::create_directories(dotfiles);
    ASSERT_EQ(chmod(dotfiles.c_str(), 0750), 0);
    WriteText(dotfiles / "common.plist", PlistOf({{"Knobs Drag Vertical", "yes"}}));
    const fs::path link = UserFile("com.corvane.common.plist");
    fs::create_symlink("../dotfiles/common.plist", link);  // relative to the link's folder

    m_Services.SetCropOverscan(true);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../dotfiles/common.plist");
    EXPECT_EQ(ReadWithPlistlib(dotfiles / "common.plist"), R"({"Crop Overscan": "yes", "Knobs Drag Vertical": "yes"})");
    struct stat status {};
    ASSERT_EQ(stat((dotfiles / "common.plist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0750u) << "the target takes its own folder's mode";

    // A link to a file not there yet creates the target.
    fs::create_symlink(dotfiles / "product.plist", UserFile("com.corvane.untitled.plist"));
    m_Services.SetForcedCPUForCurrent(true);
    EXPECT_TRUE(fs::is_symlink(UserFile("com.corvane.untitled.plist")));
    EXPECT_EQ(ReadWithPlistlib(dotfiles / "product.plist"), R"({"Forced CPU": "yes"})");

    // A loop of links cannot be written; the links stay.
    fs::create_symlink("loop-b", UserFile("loop-a"));
    fs::create_symlink("loop-a", UserFile("com.corvane.loop.plist"));
    fs::create_symlink("com.corvane.loop.plist", UserFile("loop-b"));
    EXPECT_FALSE(m_Services.SetRegistryKey("Loop", "Key", "yes"));
    EXPECT_TRUE(fs::is_symlink(UserFile("com.corvane.loop.plist")));
}

TEST_F(SettingsStoreTest, ReloadSettingsReadsTheForcedProcessorValuesAgain) {
    const struct {
        const char* file;
        bool (CProductServices::*flag)();
    } cases[] = {
        {"com.corvane.common.plist", &CProductServices::GetForcedCPUForAll},
        {"com.corvane.untitled.plist", &CProductServices::GetForcedCPUForCurrent},
    };
    for (const auto& c : cases) {
        for (const char* value : {"yes", "no"}) {
            WriteUser(c.file, PlistOf({{"Forced CPU", value}}));
            EXPECT_TRUE(m_Services.ReloadSettings());
            EXPECT_EQ((m_Services.*c.flag)(), value[0] == 'y') << c.file << " " << value;
            EXPECT_EQ(m_Services.ForceUseCPU(), value[0] == 'y') << c.file << " " << value;
        }
    }
}

// A forced-processor value that is not found, or does not fit, leaves its
// flag as it was.
TEST_F(SettingsStoreTest, ForcedProcessorValueNotFoundLeavesTheFlag) {
    const struct {
        void (CProductServices::*set)(bool);
        bool (CProductServices::*get)();
        const char* file;
    } cases[] = {
        {&CProductServices::SetForcedCPUForAll, &CProductServices::GetForcedCPUForAll, "com.corvane.common.plist"},
        {&CProductServices::SetForcedCPUForCurrent, &CProductServices::GetForcedCPUForCurrent,
         "com.corvane.untitled.plist"},
    };
    for (const auto& c : cases) {
        for (const bool value : {true, false}) {
            (m_Services.*c.set)(value);
            fs::remove(UserFile(c.file));
            m_Services.UpdateGPUFlags();
            EXPECT_EQ((m_Services.*c.get)(), value) << c.file << " missing";
            WriteUser(c.file, PlistOf({{"Forced CPU", std::string(59, value ? 'n' : 'y')}}));
            m_Services.ReloadSettings();
            EXPECT_EQ((m_Services.*c.get)(), value) << c.file << " too long";
        }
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
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(UserFolder())) entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".corvane-settings.lock", "com.corvane.common.plist"}));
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

// Only a regular file at the path takes the folder's owner and mode: a link
// is not followed, and a FIFO or a folder there is left as it is.
TEST_F(SettingsStoreTest, PermissionCopyTouchesOnlyARegularFile) {
    fs::create_directories(UserFolder());
    ASSERT_EQ(chmod(UserFolder().c_str(), 0700), 0);
    const fs::path outside = m_Temp.Root() / "outside.txt";
    WriteText(outside, "x");
    fs::create_symlink(outside, UserFolder() / "link.plist");
    ASSERT_EQ(mkfifo((UserFolder() / "fifo.plist").c_str(), 0644), 0);
    fs::create_directory(UserFolder() / "folder.plist");
    const struct {
        const char* what;
        fs::path path;     // given to the copy
        fs::path changed;  // what would change
    } cases[] = {
        {"link", UserFolder() / "link.plist", outside},
        {"FIFO", UserFolder() / "fifo.plist", UserFolder() / "fifo.plist"},
        {"folder", UserFolder() / "folder.plist", UserFolder() / "folder.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(c.changed.c_str(), 0644), 0);
        CProductServices::FixPermissions(c.path.c_str());
        struct stat status {};
        ASSERT_EQ(stat(c.changed.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
    }

    // A folder whose status cannot be read gives nothing (not a zeroed owner and mode).
    CProductServices::FixPermissions((m_Temp.Root() / "missing" / "file.plist").c_str());
    CProductServices::FixPermissions(nullptr);
}

TEST_F(SettingsStoreTest, WriteFailsWhenTheUsersFolderCannotBeMade) {
    WriteText(UserFolder(), "a file where the folder should be");
    EXPECT_FALSE(m_Services.SetRegistryKey("Common", "Crop Overscan", "yes"));
    // Each setter keeps its new value when the write fails, both ways.
    const struct {
        const char* name;
        void (CProductServices::*set)(bool);
        bool (CProductServices::*get)();
    } cases[] = {
        {"knobs", &CProductServices::SetDragVertical, &CProductServices::KnobsDragVertical},
        {"crop", &CProductServices::SetCropOverscan, &CProductServices::CropOverscan},
        {"this product", &CProductServices::SetForcedCPUForCurrent, &CProductServices::GetForcedCPUForCurrent},
        {"all products", &CProductServices::SetForcedCPUForAll, &CProductServices::GetForcedCPUForAll},
    };
    for (const auto& c : cases) {
        for (const bool value : {true, false}) {
            (m_Services.*c.set)(value);
            EXPECT_EQ((m_Services.*c.get)(), value) << c.name << " " << value;
        }
    }
}

}  // namespace
