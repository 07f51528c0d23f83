/*
 * These tests cover the bundle helpers: finding this module's own path, trimming path components,
 * opening a folder as a bundle, and looking up resources inside it. The bundle tests build their
 * trees in a TempFolder with the fixture's WriteText and read results back with ReadText. Each
 * bundle is opened, queried, then released. The main bundle is the exception: it stays valid after
 * release and across calls.
 */
#include <gtest/gtest.h>

#include "platform/bundle.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

TEST(PlatformBundle, OwnModuleAndPathComponents) {
    EXPECT_FALSE(platform::OwnModulePath().empty());
    EXPECT_TRUE(fs::exists(platform::OwnModulePath()));
    // Removing three components from the five-part path leaves "/a/B.bundle". Asking for more
    // components than the path has gives an empty string.
    EXPECT_EQ(platform::RemoveLastPathComponents("/a/B.bundle/Contents/Linux/B.so", 3), "/a/B.bundle");
    EXPECT_EQ(platform::RemoveLastPathComponents("/a/b", 1), "/a");
    EXPECT_EQ(platform::RemoveLastPathComponents("/a", 3), "");
    // The override replaces the detected path until it is reset with an empty string, which brings
    // back the real module path.
    platform::SetOwnModulePathForTesting("/x/y.so");
    EXPECT_EQ(platform::OwnModulePath(), "/x/y.so");
    platform::SetOwnModulePathForTesting("");
    EXPECT_NE(platform::OwnModulePath(), "/x/y.so");
}

TEST(PlatformBundle, OpenBundleNeedsAFolder) {
    TempFolder temp;
    WriteText(temp.Root() / "file", "x");
    // An empty path, a plain file and a missing path all give null; only an existing folder opens.
    EXPECT_EQ(platform::OpenBundle(""), nullptr);
    EXPECT_EQ(platform::OpenBundle((temp.Root() / "file").string()), nullptr);
    EXPECT_EQ(platform::OpenBundle((temp.Root() / "missing").string()), nullptr);
    CFBundleRef bundle = platform::OpenBundle(temp.Root().string() + "/");
    ASSERT_NE(bundle, nullptr);
    // The trailing slash passed to OpenBundle does not appear in BundlePath.
    EXPECT_EQ(platform::BundlePath(bundle), temp.Root().string());
    platform::ReleaseBundle(bundle);
    ASSERT_NE(platform::MainBundle(), nullptr);
    EXPECT_EQ(platform::MainBundle(), platform::MainBundle());
    platform::ReleaseBundle(platform::MainBundle());  // never freed
    EXPECT_TRUE(fs::is_directory(platform::BundlePath(platform::MainBundle())));
}

// A lookup must stay inside Contents/Resources: "..", a "../" name or an absolute subfolder all
// find nothing. For a localised subfolder, English.lproj is searched before Base.lproj.
TEST(PlatformBundle, ResourcesByNameTypeSubfolderAndLocalisation) {
    TempFolder temp;
    const fs::path resources = temp.Root() / "B.bundle" / "Contents" / "Resources";
    WriteText(resources / "logo.png", "a");
    WriteText(resources / "Help" / "ContextMap.xml", "b");
    WriteText(resources / "English.lproj" / "Other" / "ContextMap.xml", "c");
    WriteText(resources / "Base.lproj" / "Other" / "ContextMap.xml", "d");
    WriteText(resources / "Base.lproj" / "Info.nib", "e");
    WriteText(temp.Root() / "B.bundle" / "Contents" / "secret.png", "f");
    CFBundleRef bundle = platform::OpenBundle((temp.Root() / "B.bundle").string());
    ASSERT_NE(bundle, nullptr);

    const struct {
        const char* name;
        const char* type;
        const char* subfolder;
        const char* content;  // null: not found
    } cases[] = {
        {"logo", "png", "", "a"},
        {"logo", "jpg", "", nullptr},
        {"ContextMap", "xml", "Help", "b"},
        {"ContextMap", "xml", "", nullptr},
        {"ContextMap", "xml", "Other", "c"},  // English.lproj before Base.lproj
        {"Info", "nib", "", "e"},
        {"secret", "png", "..", nullptr},
        {"../secret", "png", "", nullptr},
        {"ContextMap", "xml", "/etc", nullptr},
        {"Help", "", "", nullptr},  // a folder is no resource
    };
    for (const auto& c : cases) {
        const std::string path = platform::CopyResourcePath(bundle, c.name, c.type, c.subfolder);
        if (c.content == nullptr) {
            EXPECT_EQ(path, "") << c.name << " " << c.subfolder;
        } else {
            EXPECT_EQ(ReadText(path), c.content) << c.name << " " << c.subfolder;
        }
    }
    EXPECT_EQ(platform::CopyResourcePath(nullptr, "logo", "png"), "");
    platform::ReleaseBundle(bundle);

    // A flat folder keeps its resources in itself.
    CFBundleRef flat = platform::OpenBundle(resources.string());
    EXPECT_EQ(ReadText(platform::CopyResourcePath(flat, "logo", "png")), "a");
    platform::ReleaseBundle(flat);
}

}  // namespace
