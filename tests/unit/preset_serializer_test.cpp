// Preset files on real files in a temporary folder: the exact bytes written,
// the same file read by an independent XML reader, and the reader's answers
// to missing, broken, oversized and hostile files.
#include "common/preset_serializer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "services_test_fixture.h"
#include "support/unprivileged_user.h"

namespace {

namespace fs = std::filesystem;
using services_test::ReadText;
using services_test::TempFolder;
using services_test::WriteText;

// A record whose every byte is 0xAB, so bytes a reader leaves alone show.
CEffectPreset FilledRecord() {
    CEffectPreset preset;
    std::memset(&preset, 0xAB, sizeof preset);
    return preset;
}

CEffectPreset NamedRecord(const char* name, const char* library, const char* effect) {
    CEffectPreset preset = FilledRecord();
    CopyPresetName(preset.szName, name);
    CopyPresetName(preset.szLibraryName, library);
    CopyPresetName(preset.szEffectName, effect);
    preset.nCount = 0;
    return preset;
}

void SetEntry(CEffectPreset& preset, int type, uint32_t low, uint32_t high) {
    preset.Params[preset.nCount].nType = type;
    preset.Params[preset.nCount].Value.dwRaw[0] = low;
    preset.Params[preset.nCount].Value.dwRaw[1] = high;
    ++preset.nCount;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The file as Python's xml.etree reads it: one line per element, its tag
// then its attributes in document order; empty when the reader refuses it.
std::string ReadWithElementTree(const fs::path& path) {
    const std::string command =
        "python3 -c 'import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "for e in [r] + list(r): print(\"|\".join([e.tag] + [k + \"=\" + v for k, v in e.attrib.items()]))' '" +
        path.string() + "' 2>/dev/null";
    return services_test::CommandOutput(command);
}

// What TinyXML's own SaveFile prints for the file's document.
std::string ReprintedByTinyXml(const fs::path& path, const fs::path& copy) {
    TiXmlDocument document;
    document.LoadFile(path.c_str());
    document.SaveFile(copy.c_str());
    return ReadText(copy);
}

TEST(PresetFile, EveryTypeWritesTheExactBytes) {
    TempFolder temp;
    CEffectPreset preset = NamedRecord("Night", "Corvane Tavrin Pro", "Tavrin Pro");
    SetEntry(preset, 0, Bits(0.1f), Bits(1e-7f));
    SetEntry(preset, 1, static_cast<uint32_t>(-42), 0xDEADBEEF);
    SetEntry(preset, 2, Bits(0.5f), 0xDEADBEEF);
    SetEntry(preset, 3, 2147483647u, 0);
    SetEntry(preset, 4, 7, 0);
    SetEntry(preset, 4, 0x00000100, 0xFFFFFFFF);  // flag byte 0 is clear
    SetEntry(preset, 9, 0x12345678, 0x9ABCDEF0);
    const fs::path file = temp.Root() / "night.fxpunka";
    ASSERT_TRUE(CPresetSerializer::Save(file.c_str(), &preset));

    const std::string expected =
        "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
        "<!-- Effect's Preset File -->\n"
        "<Preset Name=\"Night\" LibraryName=\"Corvane Tavrin Pro\" EffectName=\"Tavrin Pro\">\n"
        "    <parameter type=\"0\" x=\"0.100000\" y=\"0.000000\" />\n"
        "    <parameter type=\"1\" value=\"-42\" />\n"
        "    <parameter type=\"2\" value=\"0.500000\" />\n"
        "    <parameter type=\"3\" value=\"2147483647\" />\n"
        "    <parameter type=\"4\" value=\"1\" />\n"
        "    <parameter type=\"4\" value=\"0\" />\n"
        "    <parameter type=\"9\" />\n"
        "</Preset>\n";
    EXPECT_EQ(ReadText(file), expected);
    EXPECT_EQ(ReprintedByTinyXml(file, temp.Root() / "copy"), expected);
    EXPECT_EQ(ReadWithElementTree(file),
              "Preset|Name=Night|LibraryName=Corvane Tavrin Pro|EffectName=Tavrin Pro\n"
              "parameter|type=0|x=0.100000|y=0.000000\n"
              "parameter|type=1|value=-42\n"
              "parameter|type=2|value=0.500000\n"
              "parameter|type=3|value=2147483647\n"
              "parameter|type=4|value=1\n"
              "parameter|type=4|value=0\n"
              "parameter|type=9\n");

    // Read back: the values as written, every byte a type does not set zero.
    CEffectPreset loaded = FilledRecord();
    ASSERT_TRUE(CPresetSerializer::Load(file.c_str(), &loaded));
    EXPECT_STREQ(loaded.szName, "Night");
    EXPECT_STREQ(loaded.szLibraryName, "Corvane Tavrin Pro");
    EXPECT_STREQ(loaded.szEffectName, "Tavrin Pro");
    for (size_t i = std::strlen(loaded.szName); i < sizeof loaded.szName; ++i) ASSERT_EQ(loaded.szName[i], 0) << i;
    ASSERT_EQ(loaded.nCount, 7);
    const struct {
        int type;
        uint32_t low, high;
    } read[] = {{0, Bits(0.1f), 0}, {1, static_cast<uint32_t>(-42), 0},
                {2, Bits(0.5f), 0}, {3, 2147483647u, 0},
                {4, 1, 0},          {4, 0, 0},
                {9, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded.Params[i].nType, read[i].type);
        EXPECT_EQ(loaded.Params[i].Value.dwRaw[0], read[i].low);
        EXPECT_EQ(loaded.Params[i].Value.dwRaw[1], read[i].high);
    }
}

TEST(PresetFile, NamesWithSpecialCharactersRoundTrip) {
    TempFolder temp;
    // Quotes make TinyXML quote the attribute with single quotes.
    CEffectPreset preset = NamedRecord("a \"b\" & <c> 'd'", "Lib\xc3\xa9", "Fx");
    SetEntry(preset, 1, 5, 0);
    const fs::path file = temp.Root() / "special.fxpunka";
    ASSERT_TRUE(CPresetSerializer::Save(file.c_str(), &preset));
    EXPECT_EQ(ReadWithElementTree(file),
              "Preset|Name=a \"b\" & <c> 'd'|LibraryName=Lib\xc3\xa9|EffectName=Fx\nparameter|type=1|value=5\n");
    CEffectPreset loaded = FilledRecord();
    ASSERT_TRUE(CPresetSerializer::Load(file.c_str(), &loaded));
    EXPECT_STREQ(loaded.szName, "a \"b\" & <c> 'd'");
    EXPECT_STREQ(loaded.szLibraryName, "Lib\xc3\xa9");
}

TEST(PresetFile, EmptyRecordWritesNamesOnlyAndDoesNotLoad) {
    TempFolder temp;
    CEffectPreset preset = NamedRecord("Empty", "L", "E");
    const fs::path file = temp.Root() / "empty.fxpunka";
    ASSERT_TRUE(CPresetSerializer::Save(file.c_str(), &preset));
    EXPECT_EQ(ReadText(file),
              "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
              "<!-- Effect's Preset File -->\n"
              "<Preset Name=\"Empty\" LibraryName=\"L\" EffectName=\"E\" />\n");
    EXPECT_EQ(ReadWithElementTree(file), "Preset|Name=Empty|LibraryName=L|EffectName=E\n");

    CEffectPreset loaded = FilledRecord();
    EXPECT_FALSE(CPresetSerializer::Load(file.c_str(), &loaded));
    EXPECT_EQ(loaded.nCount, 0);
    EXPECT_STREQ(loaded.szEffectName, "E");
}

TEST(PresetFile, SaveFailures) {
    TempFolder temp;
    CEffectPreset preset = NamedRecord("N", "L", "E");
    SetEntry(preset, 1, 1, 0);
    WriteText(temp.Root() / "file", "x");
    // Only a file is replaced by a preset, not a FIFO or device at its path.
    const fs::path fifo = temp.Root() / "fifo.fxpunka";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    for (const fs::path& path :
         {temp.Root() / "missing" / "p.fxpunka", temp.Root() / "file" / "p.fxpunka", temp.Root(), fifo}) {
        EXPECT_FALSE(CPresetSerializer::Save(path.c_str(), &preset)) << path;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(CPresetSerializer::Save((temp.Root() / "p").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(temp.Root() / "p"));
}

// The permission bits, owner and group of the file at `path` (links followed).
struct Ownership {
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Ownership&) const = default;
};

Ownership OwnershipOf(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    return {static_cast<unsigned>(status.st_mode & 07777), status.st_uid, status.st_gid};
}

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
    return out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}

CEffectPreset OneEntryRecord() {
    CEffectPreset preset = NamedRecord("N", "L", "E");
    SetEntry(preset, 1, 1, 0);
    return preset;
}

// A preset saved over an existing one is a new file under the old name, with
// the old one's permission bits, owner and group: a preset shared with a
// group stays shared, one saved by root stays its owner's. A new preset gets
// 0666 less the umask, as any document.
TEST(PresetFile, SavingOverAPresetKeepsItsModeAndOwner) {
    TempFolder temp;
    const bool root = geteuid() == 0;
    CEffectPreset preset = OneEntryRecord();
    // Another owner and group only root can give.
    const uid_t owner = root ? 12345 : geteuid();
    const gid_t group = root ? 23456 : getegid();
    const struct {
        const char* what;
        unsigned mode;
    } existing[] = {
        {"private", 0600},
        {"readable by all", 0644},
        {"shared with the group", 0664},
        {"executable", 0750},
        {"write-protected, saved by root", 0444},
    };
    for (const auto& c : existing) {
        SCOPED_TRACE(c.what);
        if (c.mode == 0444 && !root) continue;  // only root may write it (refusal: the next test)
        const fs::path file = temp.Root() / "existing.fxpunka";
        WriteText(file, "old");
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(chown(file.c_str(), owner, group), 0);
        }
        ASSERT_TRUE(CPresetSerializer::Save(file.c_str(), &preset));
        EXPECT_NE(ReadText(file), "old");
        EXPECT_EQ(OwnershipOf(file), (Ownership{c.mode, owner, group}));
    }

    // A link is written through: it stays a link, its target takes the
    // preset and keeps its own mode and owner.
    const fs::path target = temp.Root() / "target.fxpunka";
    const fs::path link = temp.Root() / "link.fxpunka";
    WriteText(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    if (root) {
        ASSERT_EQ(chown(target.c_str(), owner, group), 0);
    }
    fs::create_symlink("target.fxpunka", link);
    ASSERT_TRUE(CPresetSerializer::Save(link.c_str(), &preset));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadText(target), "old");
    EXPECT_EQ(OwnershipOf(target), (Ownership{0640, owner, group}));

    const mode_t saved = umask(0);
    for (const mode_t mask : {0022, 0077, 0002}) {
        SCOPED_TRACE(mask);
        umask(mask);
        const fs::path file = temp.Root() / ("new-" + std::to_string(mask) + ".fxpunka");
        EXPECT_TRUE(CPresetSerializer::Save(file.c_str(), &preset));  // no early return: the umask is restored
        EXPECT_EQ(OwnershipOf(file), (Ownership{0666u & ~mask, geteuid(), getegid()}));
    }
    umask(saved);
    // Nothing left over beside the presets: no temporary file.
    for (const auto& entry : fs::directory_iterator(temp.Root()))
        EXPECT_EQ(entry.path().extension(), ".fxpunka") << "left over: " << entry.path();
}

// Where the user could not have written into the existing file (it is
// write-protected or another's), it is not replaced either: Save fails and
// the file stays as it was. Root may write any file, as in place.
TEST(PresetFile, APresetTheUserCannotWriteIsNotReplaced) {
    TempFolder temp;
    const fs::path folder = temp.Root() / "shared";
    test_support::OpenToEveryone(temp.Root(), folder);
    const bool root = geteuid() == 0;
    const uid_t user = root ? test_support::kUnprivilegedId : geteuid();
    const gid_t group = root ? test_support::kUnprivilegedId : getegid();
    const gid_t team = test_support::kUnprivilegedTeam;
    const struct {
        const char* name;
        unsigned mode;
        uid_t uid;
        gid_t gid;
        bool replaced;
        bool needsRoot;  // to give the file away
    } cases[] = {
        {"own-write-protected", 0444, user, group, false, false},
        {"own-writable", 0644, user, group, true, false},
        {"others-readable", 0644, 0, 0, false, true},
        // Shared with a group the user belongs to: replaced; the user may
        // not give the file to its owner, but the group and mode stay.
        {"team-shared", 0664, 0, team, true, true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        const fs::path file = folder / (std::string(c.name) + ".fxpunka");
        WriteText(file, "old");
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
        }
    }
    const std::string wrong = test_support::AsUnprivilegedUser([&]() -> std::string {
        std::string what;
        CEffectPreset preset = OneEntryRecord();
        for (const auto& c : cases) {
            if (c.needsRoot && !root) continue;
            const fs::path file = folder / (std::string(c.name) + ".fxpunka");
            if (CPresetSerializer::Save(file.c_str(), &preset) != c.replaced) what += std::string(c.name) + " saved? ";
            if ((ReadText(file) == "old") == c.replaced) what += std::string(c.name) + " content; ";
            const Ownership now = OwnershipOf(file);
            if (now.mode != c.mode || now.gid != c.gid) what += std::string(c.name) + " mode or group; ";
        }
        return what;
    });
    EXPECT_EQ(wrong, "");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, root ? 4 : 2) << "a temporary file was left over";
}

// The write check is the effective user's, as writing in place would be: a
// set-user-id root program that another user started replaces root's preset.
TEST(PresetFile, TheWriteCheckIsTheEffectiveUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "takes root to give up only the real user id";
    TempFolder temp;
    const fs::path file = temp.Root() / "root's.fxpunka";
    WriteText(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    const std::string wrong = test_support::AsRootStartedByUnprivilegedUser([&]() -> std::string {
        CEffectPreset preset = OneEntryRecord();
        CHILD_CHECK(getuid() == test_support::kUnprivilegedId && geteuid() == 0);
        CHILD_CHECK(CPresetSerializer::Save(file.c_str(), &preset));
        CHILD_CHECK(ReadText(file) != "old");
        return "";
    });
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(OwnershipOf(file), (Ownership{0644, 0, 0}));
}

// A valid file of `parameters` entries of type 1 whose values count from 0.
std::string FileOf(int parameters, const std::string& names = "Name=\"N\" LibraryName=\"L\" EffectName=\"E\"") {
    std::string text = "<?xml version=\"1.0\" ?>\n<Preset " + names + ">\n";
    for (int i = 0; i < parameters; ++i) text += "<parameter type=\"1\" value=\"" + std::to_string(i) + "\" />\n";
    return text + "</Preset>\n";
}

struct LoadCase {
    const char* name;
    std::string content;
    bool result;
    int count;  // -1: the record is untouched
};

constexpr char kWithNul[] = "<Preset><parameter type=\"1\"/>\0<parameter/></Preset>";

TEST(PresetFile, LoadTable) {
    const std::string over(CPresetSerializer::kMaxFileSize + 1 - FileOf(1).size(), ' ');
    // A parameter with `levels` nested elements inside: the file nests
    // levels + 2 deep.
    auto nestedFile = [](std::size_t levels) {
        std::string text = "<Preset><parameter type=\"1\" value=\"1\">";
        for (std::size_t i = 0; i < levels; ++i) text += "<a>";
        return text;
    };
    // A parameter with `count` attributes in all.
    auto attributesFile = [](std::size_t count) {
        std::string text = "<Preset><parameter type=\"1\" value=\"1\"";
        for (std::size_t i = 2; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
        return text + "/></Preset>";
    };
    const std::size_t depth = CPresetSerializer::kMaxDepth, attributes = CPresetSerializer::kMaxAttributes;
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));

    const LoadCase cases[] = {
        {"not xml", "hello, preset", false, -1},
        {"empty", "", false, -1},
        {"binary", binary, false, -1},
        {"other root", "<Presets><parameter type=\"1\" value=\"1\"/></Presets>", false, -1},
        {"no parameter", FileOf(0), false, 0},
        {"one", FileOf(1), true, 1},
        {"150 parameters keep 100", FileOf(150), true, 100},
        // The element cut short is kept with the attributes read before the cut.
        {"truncated inside the third", FileOf(3).substr(0, FileOf(3).find("value=\"2")), true, 3},
        {"truncated before any", FileOf(3).substr(0, FileOf(3).find("<parameter")), false, 0},
        {"carriage returns", "<Preset>\r\n<parameter type=\"1\" value=\"1\" />\r<parameter/></Preset>", true, 2},
        {"stops at a NUL", std::string(kWithNul, sizeof kWithNul - 1), true, 1},
        {"at the size limit", FileOf(1) + std::string(CPresetSerializer::kMaxFileSize - FileOf(1).size(), ' '), true,
         1},
        {"over the size limit", FileOf(1) + over, false, -1},
        {"at the depth limit", nestedFile(depth - 2), true, 1},
        {"over the depth limit", nestedFile(depth - 1), false, -1},
        {"at the attribute limit", attributesFile(attributes), true, 1},
        {"over the attribute limit", attributesFile(attributes + 1), false, -1},
        {"deeply nested", nestedFile(20000), false, -1},
        {"1000 parameters", FileOf(1000), true, 100},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEffectPreset preset = FilledRecord();
        const CEffectPreset before = preset;
        EXPECT_EQ(CPresetSerializer::Parse(c.content.data(), c.content.size(), &preset), c.result);
        if (c.count < 0) {
            EXPECT_EQ(std::memcmp(&preset, &before, sizeof preset), 0);
        } else {
            EXPECT_EQ(preset.nCount, c.count);
        }
    }
}

TEST(PresetFile, LoadFromFiles) {
    TempFolder temp;
    WriteText(temp.Root() / "good", FileOf(2));
    fs::create_directory(temp.Root() / "folder");
    ASSERT_EQ(mkfifo((temp.Root() / "fifo").c_str(), 0600), 0);  // no writer: a blocking read would wait
    struct {
        fs::path path;
        bool result;
    } cases[] = {{temp.Root() / "good", true},
                 {temp.Root() / "missing", false},
                 {temp.Root() / "folder", false},
                 {temp.Root() / "fifo", false}};
    for (const auto& c : cases) {
        CEffectPreset preset = FilledRecord();
        const CEffectPreset before = preset;
        EXPECT_EQ(CPresetSerializer::Load(c.path.c_str(), &preset), c.result) << c.path;
        if (!c.result) {
            EXPECT_EQ(std::memcmp(&preset, &before, sizeof preset), 0) << c.path;
        }
    }
    CEffectPreset preset = FilledRecord();
    EXPECT_FALSE(CPresetSerializer::Load((temp.Root() / "good").c_str(), nullptr));
    EXPECT_FALSE(CPresetSerializer::Load(nullptr, &preset));
}

TEST(PresetFile, ElementsAndAttributesAsRead) {
    const std::string text =
        "<Preset>"
        "<skipped type=\"1\" value=\"5\"/>"
        "<parameter x=\"1.5\" y=\"-2\"/>"                // no type: a point
        "<other type=\"2\" value=\"0.25\"/>"             // any name after the first parameter
        "<parameter type=\"1\" value=\"12abc\"/>"        // leading digits count
        "<parameter type=\"3\" value=\"abc\"/>"          // not a number: 0
        "<parameter type=\"1\"/>"                        // missing: 0
        "<parameter type=\"4\" value=\"2\"/>"            // any non-zero flag is 1
        "<parameter type=\"4\" value=\" -0\"/>"          // zero
        "<parameter type=\"1\" value=\"99999999999\"/>"  // beyond int: held at the end
        "<parameter type=\"2\" value=\"1e300\"/>"        // beyond float: infinity
        "<parameter type=\"0\" x=\"1e-7\"/>"             // y missing
        "<parameter type=\"-3\" value=\"4\"/>"           // unknown type: no value
        "<parameter type=\"2x\" value=\"0.5\"/>"         // type by atoi: 2
        "</Preset>";
    CEffectPreset preset = FilledRecord();
    ASSERT_TRUE(CPresetSerializer::Parse(text.data(), text.size(), &preset));
    const struct {
        int type;
        uint32_t low, high;
    } expected[] = {
        {0, Bits(1.5f), Bits(-2.0f)},
        {2, Bits(0.25f), 0},
        {1, 12, 0},
        {3, 0, 0},
        {1, 0, 0},
        {4, 1, 0},
        {4, 0, 0},
        {1, 2147483647u, 0},
        {2, Bits(INFINITY), 0},
        {0, Bits(1e-7f), 0},
        {-3, 0, 0},
        {2, Bits(0.5f), 0},
    };
    ASSERT_EQ(preset.nCount, static_cast<int>(std::size(expected)));
    for (int i = 0; i < preset.nCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(preset.Params[i].nType, expected[i].type);
        EXPECT_EQ(preset.Params[i].Value.dwRaw[0], expected[i].low);
        EXPECT_EQ(preset.Params[i].Value.dwRaw[1], expected[i].high);
    }
    // Line ends in a name read as a file loader hands them on: each a LF.
    const std::string lines = "<Preset Name=\"a\r\nb\rc\"><parameter/></Preset>";
    CEffectPreset named = FilledRecord();
    ASSERT_TRUE(CPresetSerializer::Parse(lines.data(), lines.size(), &named));
    EXPECT_STREQ(named.szName, "a\nb\nc");
    // Absent name attributes leave the names empty.
    EXPECT_EQ(preset.szName[0], 0);
    EXPECT_EQ(preset.szEffectName[kPresetNameSize - 1], 0);
}

// A float read as a double and narrowed rounds to the nearest float: only
// values from the midpoint between FLT_MAX and 2^128 on become infinite (at
// the midpoint itself the tie goes to the even side, 2^128).
TEST(PresetFile, FloatsAtTheEndOfTheRangeRoundToTheNearestFloat) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"3.4028234663852886e+38", FLT_MAX},  // FLT_MAX itself
        {"3.40282347e+38", FLT_MAX},          // FLT_MAX with nine digits
        {"3.4028235e38", FLT_MAX},
        {"3.4028235677973362e38", FLT_MAX},   // the last double below the midpoint
        {"3.4028235677973366e38", INFINITY},  // the midpoint
        {"3.402823567797337e38", INFINITY},   // the first double above it
        {"3.4028236e38", INFINITY},
        {"-3.40282347e+38", -FLT_MAX},
        {"-3.4028235677973362e38", -FLT_MAX},
        {"-3.4028235677973366e38", -INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string("<Preset><parameter type=\"2\" value=\"") + c.text +
                                 "\"/><parameter type=\"0\" x=\"" + c.text + "\" y=\"" + c.text + "\"/></Preset>";
        CEffectPreset preset = FilledRecord();
        ASSERT_TRUE(CPresetSerializer::Parse(text.data(), text.size(), &preset));
        EXPECT_EQ(preset.Params[0].Value.dwRaw[0], Bits(c.value));
        EXPECT_EQ(preset.Params[1].Value.dwRaw[0], Bits(c.value));
        EXPECT_EQ(preset.Params[1].Value.dwRaw[1], Bits(c.value));
    }
}

TEST(PresetFile, LongNamesAreCutOnACharacterBoundary) {
    const std::string e = "\xc3\xa9";  // two bytes
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {std::string(300, 'n'), std::string(259, 'n')},
        {std::string(259, 'n'), std::string(259, 'n')},
        {std::string(257, 'n') + e, std::string(257, 'n') + e},  // ends exactly at 259
        {std::string(258, 'n') + e, std::string(258, 'n')},      // would split the last character
        {std::string(256, 'n') + e + e, std::string(256, 'n') + e},
        {std::string(257, 'n') + "\xe2\x82\xac", std::string(257, 'n')},  // a three-byte character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string text = "<Preset Name=\"" + c.name + "\"><parameter/></Preset>";
        CEffectPreset preset = FilledRecord();
        ASSERT_TRUE(CPresetSerializer::Parse(text.data(), text.size(), &preset));
        EXPECT_EQ(std::string(preset.szName), c.kept);
        for (size_t i = c.kept.size(); i < sizeof preset.szName; ++i) ASSERT_EQ(preset.szName[i], 0) << i;
    }
}

// Every input the fuzz target has kept (crashes it found included) reads
// without a crash.
TEST(PresetFile, FuzzCorpusReplays) {
    const fs::path corpus = fs::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "preset_fuzz";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string bytes = ReadText(entry.path());
        CEffectPreset preset = FilledRecord();
        CPresetSerializer::Parse(bytes.data(), bytes.size(), &preset);
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
