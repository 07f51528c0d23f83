#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_support.h"
#include "platform/file_io.h"
#include "platform/plist.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

std::string Nested(int depth, const char* open, const char* close) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text + "</plist>";
}

bool Parses(const std::string& text) {
    return platform::PlistDictionary::FromXml(text.data(), text.size()).has_value();
}

TEST(PlatformPlist, ReadsTheRootDictionarysTexts) {
    const std::string xml = PlistOf({{"a", "x"}, {"b", ""}});
    auto dictionary = platform::PlistDictionary::FromXml(xml.data(), xml.size());
    ASSERT_TRUE(dictionary.has_value());
    EXPECT_EQ(dictionary->Size(), 2u);
    EXPECT_EQ(dictionary->GetString("a"), "x");
    EXPECT_EQ(dictionary->GetString("b"), "");
    EXPECT_FALSE(dictionary->GetString("c").has_value());
    const std::string typed = "<plist version=\"1.0\"><dict><key>n</key><integer>1</integer></dict></plist>";
    auto other = platform::PlistDictionary::FromXml(typed.data(), typed.size());
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(other->HasKey("n"));
    EXPECT_FALSE(other->GetString("n").has_value()) << "a value that is not a text reads as absent";
    const char raw[] = "<plist version=\"1.0\"><dict><key>s</key><string>n\0o</string></dict></plist>";
    const std::string withNul(raw, sizeof raw - 1);
    auto nul = platform::PlistDictionary::FromXml(withNul.data(), withNul.size());
    ASSERT_TRUE(nul.has_value());
    EXPECT_FALSE(nul->GetString("s").has_value()) << "a text with a NUL inside is no C text";
}

TEST(PlatformPlist, BadInputReadsAsAbsent) {
    const std::string valid = PlistOf({{"key", "value"}});
    const std::string cases[] = {
        "",
        "garbage",
        valid.substr(0, valid.size() / 2),
        "<plist version=\"1.0\"><array/></plist>",
        "<plist version=\"1.0\"><string>x</string></plist>",
        std::string("<plist version=\"1.0\"><dict><key>a\0b</key><string>x</string></dict>", 64),
        std::string("bplist00\xd0\x08\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x01", 26),
        // Not UTF-8: a byte that starts no character, an overlong form, a surrogate.
        "<plist version=\"1.0\"><dict><key>k</key><string>y\xff</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>k\xc0\x80</key><string>y</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>k</key><string>\xed\xa0\x80</string></dict></plist>",
        Nested(platform::kPlistMaxNestingDepth + 1, "<array>", "</array>"),
        Nested(1000000, "<dict><key>k</key>", "</dict>"),
        // Closing tags hidden in comments and CDATA do not lower the depth.
        Nested(platform::kPlistMaxNestingDepth + 1, "<array><!-- </array></array> --><![CDATA[</array>]]>", "</array>"),
    };
    for (const std::string& text : cases) EXPECT_FALSE(Parses(text)) << text.substr(0, 80);
    EXPECT_TRUE(Parses(valid));
    // Nesting within the limit is fine.
    const std::string inner = Nested(platform::kPlistMaxNestingDepth - 1, "<array>", "</array>");
    const std::string nestedDictionary =
        "<plist version=\"1.0\"><dict><key>k</key>" +
        inner.substr(inner.find("<array>"), inner.rfind("</plist>") - inner.find("<array>")) + "</dict></plist>";
    EXPECT_TRUE(Parses(nestedDictionary));
}

// Binary lists and XML declared ISO-8859-1 are read; other declared
// encodings, binary lists of another root or too large to parse safely are not.
TEST(PlatformPlist, FormatsAndEncodings) {
    const std::string body = "<plist version=\"1.0\"><dict><key>k</key><string>\xe9</string></dict></plist>";
    // ["k"] as Python's plistlib writes it in binary.
    const std::string binaryArray(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xa1\x01\x51\x6b\x08\x0a\x00\x00\x00\x00\x00\x00\x01\x01\x00"
        "\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c",
        46);
    const struct {
        std::string bytes;
        bool reads;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, true},
        {"<?xml version=\"1.0\" encoding = \"Latin-1\"?>" + body, true},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, false},
        {body, false},
        {binaryArray, false},
        {std::string("bplist00") + std::string(platform::kPlistMaxBinarySize, '\0'), false},
        {"bplist00", false},
    };
    for (const auto& c : cases) {
        auto dictionary = platform::PlistDictionary::FromData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(dictionary.has_value(), c.reads) << c.bytes.substr(0, 60);
        if (dictionary) {
            EXPECT_EQ(dictionary->GetString("k"), "\xc3\xa9");
        }
    }
}

TEST(PlatformPlist, WrittenFilesAreReadByPlistlib) {
    TempFolder temp;
    platform::PlistDictionary dictionary;
    dictionary.SetString("plain", "yes");
    dictionary.SetString("markup <&>", "\"quoted\" 'single' \xc3\xa9");
    dictionary.SetString("plain", "no");  // replaces
    const fs::path path = temp.Root() / "out.plist";
    ASSERT_TRUE(platform::WriteFileAtomically(path.string(), dictionary.ToXml()));
    EXPECT_EQ(ReadWithPlistlib(path), R"({"markup <&>": "\"quoted\" 'single' \u00e9", "plain": "no"})");
    auto back = platform::PlistDictionary::FromFile(path.string());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->GetString("markup <&>"), "\"quoted\" 'single' \xc3\xa9");
}

TEST(PlatformPlist, AtomicWriteReplacesOrKeepsTheOldFile) {
    TempFolder temp;
    const fs::path path = temp.Root() / "file";
    ASSERT_TRUE(platform::WriteFileAtomically(path.string(), "old"));
    ASSERT_TRUE(platform::WriteFileAtomically(path.string(), "new"));
    EXPECT_EQ(ReadText(path), "new");
    // A folder that cannot take the temporary file: the write fails, nothing changes.
    EXPECT_FALSE(platform::WriteFileAtomically((temp.Root() / "missing" / "file").string(), "x"));
    fs::create_directory(temp.Root() / "target");
    EXPECT_FALSE(platform::WriteFileAtomically((temp.Root() / "target").string(), "x"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.Root())) ++entries;
    EXPECT_EQ(entries, 2) << "no temporary file is left behind";
}

// Whether `fd` is still open on the file `was` describes (its number may
// have been given to another file since).
bool StillOpenOn(int fd, const struct stat& was) {
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino;
}

// "mode uid:gid" of a status, mode in octal.
std::string OwnerAndMode(const struct stat& status) {
    char text[64];
    std::snprintf(text, sizeof text, "%o %u:%u", static_cast<unsigned>(status.st_mode & 07777),
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
    return text;
}

// What a power cut may leave: the new file is flushed with its final owner
// and mode while the name still holds the old file, and its folder is
// flushed once the name holds the new one. A file of the default kind is
// 0600 whatever the umask.
TEST(PlatformPlist, ReplacementIsFlushedWithItsOwnerAndModeThenItsFolder) {
    using platform::FileOwnership;
    const bool root = geteuid() == 0;
    // Another owner and group only root can give.
    const std::string own = std::to_string(geteuid()) + ":" + std::to_string(getegid());
    const std::string given = root ? "12345:23456" : own;
    const struct {
        const char* what;
        FileOwnership kind;
        mode_t umask;
        std::string ownerAndMode;
    } cases[] = {
        {"default, umask 022", FileOwnership::Default, 022, "600 " + own},
        {"default, umask 0", FileOwnership::Default, 0, "600 " + own},
        {"the folder's", FileOwnership::FromFolder, 022, "750 " + given},
        {"a document over another", FileOwnership::Document, 0, "640 " + given},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path folder = temp.Root() / "folder";
        const fs::path file = folder / "file";
        WriteText(file, "old");
        ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), 12345, 23456), 0);
            ASSERT_EQ(chown(file.c_str(), 12345, 23456), 0);
        }
        struct Flush {
            int fd = -1;
            struct stat status {};
            bool folder = false;
            std::string ownerAndMode;
            std::string content;  // under the final name
        };
        std::vector<Flush> flushes;
        const platform::Flusher previous = platform::SetFlusher([&](int fd) {
            struct stat status {};
            fstat(fd, &status);
            flushes.push_back({fd, status, S_ISDIR(status.st_mode), OwnerAndMode(status), ReadText(file)});
            return fsync(fd);
        });
        const mode_t mask = umask(c.umask);
        const bool written = platform::WriteFileAtomically(file.string(), "new", c.kind);
        umask(mask);
        platform::SetFlusher(previous);

        EXPECT_TRUE(written);
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        EXPECT_EQ(OwnerAndMode(status), c.ownerAndMode);
        EXPECT_EQ(ReadText(file), "new");
        EXPECT_EQ(flushes.size(), 2u);
        flushes.resize(2);  // a missing flush reads as an empty one
        EXPECT_FALSE(flushes[0].folder);
        EXPECT_EQ(flushes[0].ownerAndMode, c.ownerAndMode);
        EXPECT_EQ(flushes[0].content, "old");
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_TRUE(flushes[1].folder);
        EXPECT_EQ(flushes[1].status.st_ino, status.st_ino);
        EXPECT_EQ(flushes[1].content, "new");
        for (const Flush& flush : flushes) {
            EXPECT_FALSE(StillOpenOn(flush.fd, flush.status)) << "descriptor " << flush.fd << " is left open";
        }
    }
}

// A flush of the new file that fails fails the save: the old file stays
// the same file with the same bytes, and no temporary file is left. The
// folder is flushed after the rename, when the new file is in place
// whatever that flush answers (some file systems cannot flush a folder).
TEST(PlatformPlist, AFailedFlushOfTheNewFileFailsTheSave) {
    const std::string old("old\0bytes\n", 10);
    const struct {
        const char* what;
        bool failFile;
        bool failFolder;
        bool saved;
    } cases[] = {
        {"the new file's flush fails", true, false, false},
        {"the folder's flush fails", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path file = temp.Root() / "file";
        WriteText(file, old);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const platform::Flusher previous = platform::SetFlusher([&](int fd) {
            struct stat status {};
            fstat(fd, &status);
            if (S_ISDIR(status.st_mode) ? c.failFolder : c.failFile) {
                errno = EIO;
                return -1;
            }
            return fsync(fd);
        });
        const bool saved = platform::WriteFileAtomically(file.string(), "new");
        platform::SetFlusher(previous);

        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(ReadText(file), c.saved ? "new" : old);
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, !c.saved) << "the old file is replaced only by a saved one";
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.Root())) ++entries;
        EXPECT_EQ(entries, 1) << "no temporary file is left behind";
    }
}

// Makes every fsync of this process fail with EIO, as a failing disk does.
// False where the system refuses the filter.
bool MakeFsyncFail() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Without a stand-in the flush is the system's fsync, and its failure fails
// the save too (in a child, whose fsync a seccomp filter makes fail).
TEST(PlatformPlist, ASaveFailsWhenTheSystemCannotFlushTheNewFile) {
    TempFolder temp;
    const fs::path file = temp.Root() / "file";
    WriteText(file, "old");
    const desktop_test::ChildResult child = desktop_test::RunInChild([&]() -> std::string {
        if (!MakeFsyncFail()) return "no filter";
        CHILD_CHECK(!platform::WriteFileAtomically(file.string(), "new"));
        return "";
    });
    if (child.error == "no filter") GTEST_SKIP() << "the system refuses a seccomp filter";
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.error, "");
    EXPECT_EQ(ReadText(file), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.Root())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

// A host may close standard descriptors before it loads the bundle. The
// files of a save never take their numbers, so lines other threads write to
// those numbers meanwhile never reach the saved file, and the numbers are
// still free afterwards. Each case runs in a child that closes them.
TEST(PlatformPlist, ASaveNeverTakesAStandardDescriptor) {
    const std::vector<int> closedSets[] = {{STDERR_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
    for (const std::vector<int>& closed : closedSets) {
        SCOPED_TRACE("closed up to " + std::to_string(closed.size()));
        TempFolder temp;
        const fs::path file = temp.Root() / "file";
        const desktop_test::ChildResult child = desktop_test::RunInChild([&]() -> std::string {
            for (const int fd : closed) close(fd);
            // The sanitizer runtime probes memory through a pipe of its own,
            // which may take a freed number for a moment and lose its reader
            // first: a stray line written there then must not end the child.
            signal(SIGPIPE, SIG_IGN);
            // Flushes are noted, not made: they add nothing here but time.
            std::vector<int> flushed;
            const platform::Flusher previous = platform::SetFlusher([&](int fd) {
                flushed.push_back(fd);
                return 0;
            });
            std::atomic<bool> stop{false};
            std::thread stray([&] {
                static constexpr char kLine[] = "[Corvane] a line from another thread\n";
                while (!stop.load()) {
                    for (const int fd : closed) {
                        [[maybe_unused]] const ssize_t ignored = write(fd, kLine, sizeof kLine - 1);
                    }
                }
            });
            std::string wrong;
            for (int i = 0; i < 500 && wrong.empty(); ++i) {
                const std::string content = "save " + std::to_string(i);
                if (!platform::WriteFileAtomically(file.string(), content)) {
                    wrong = "save " + std::to_string(i) + " failed";
                } else if (const auto bytes = platform::ReadFileBytes(file.string(), 4096); bytes != content) {
                    wrong = "save " + std::to_string(i) + " reads back as: " + bytes.value_or("nothing");
                }
            }
            stop = true;
            stray.join();
            platform::SetFlusher(previous);
            if (!wrong.empty()) return wrong;
            for (const int fd : flushed) CHILD_CHECK(fd > STDERR_FILENO);
            const platform::FileLock lock((temp.Root() / "lock").string());
            CHILD_CHECK(lock.Locked());
            for (const int fd : closed) CHILD_CHECK(fcntl(fd, F_GETFD) == -1);
            return "";
        });
        EXPECT_EQ(child.status, 0) << child.err;
        EXPECT_EQ(child.error, "");
    }
}

TEST(PlatformPlist, ReadFileRefusesFoldersAndLargeFiles) {
    TempFolder temp;
    EXPECT_FALSE(platform::ReadFileBytes(temp.Root().string(), 100).has_value());
    EXPECT_FALSE(platform::ReadFileBytes((temp.Root() / "none").string(), 100).has_value());
    WriteText(temp.Root() / "big", std::string(101, 'x'));
    EXPECT_FALSE(platform::ReadFileBytes((temp.Root() / "big").string(), 100).has_value());
    EXPECT_EQ(platform::ReadFileBytes((temp.Root() / "big").string(), 101)->size(), 101u);
}

// Every input the fuzzer keeps (crash cases included) stays readable
// without a crash.
TEST(PlatformPlist, FuzzCorpusReplays) {
    const fs::path corpus = fs::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "plist_fuzz";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string bytes = ReadText(entry.path());
        auto dictionary = platform::PlistDictionary::FromData(bytes.data(), bytes.size());
        if (dictionary) dictionary->ToXml();
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
