/*
 * EnumerateDirectory returns each entry's path relative to the root, depth first and sorted by
 * name, with each folder listed just before its contents. A missing or empty root path gives an
 * empty list. Symbolic links are listed but not entered, so a link back to the root cannot cause a
 * loop. A folder that can't be read is still listed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/directory.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

TEST(PlatformDirectory, DepthFirstInNameOrder) {
    TempFolder temp;
    WriteText(temp.Root() / "b", "");
    WriteText(temp.Root() / "a" / "z", "");
    WriteText(temp.Root() / "a" / "y" / "x", "");
    WriteText(temp.Root() / "c" / "d", "");
    // "a" comes before its contents "a/y" and "a/y/x", and all of these come before the later
    // sibling "b".
    const std::vector<std::string> expected = {"a", "a/y", "a/y/x", "a/z", "b", "c", "c/d"};
    EXPECT_EQ(platform::EnumerateDirectory(temp.Root().string()), expected);
    EXPECT_TRUE(platform::EnumerateDirectory((temp.Root() / "missing").string()).empty());
    EXPECT_TRUE(platform::EnumerateDirectory("").empty());
}

TEST(PlatformDirectory, LinksAreListedNotFollowed) {
    TempFolder temp;
    WriteText(temp.Root() / "real" / "inside", "");
    // "loop" points back at the root, so following it would never end. "alias" is listed without
    // its target's contents, and "dangling" is listed even though its target does not exist.
    fs::create_directory_symlink(temp.Root(), temp.Root() / "loop");
    fs::create_directory_symlink(temp.Root() / "real", temp.Root() / "alias");
    fs::create_symlink(temp.Root() / "nowhere", temp.Root() / "dangling");
    const std::vector<std::string> expected = {"alias", "dangling", "loop", "real", "real/inside"};
    EXPECT_EQ(platform::EnumerateDirectory(temp.Root().string()), expected);
}

TEST(PlatformDirectory, DeepTreesAndUnreadableFolders) {
    TempFolder temp;
    fs::path deep = temp.Root();
    // 200 nested folders named "d" give exactly 200 entries, one per level.
    for (int i = 0; i < 200; ++i) deep /= "d";
    fs::create_directories(deep);
    EXPECT_EQ(platform::EnumerateDirectory(temp.Root().string()).size(), 200u);

    if (geteuid() != 0) {  // root reads every folder
        fs::create_directories(temp.Root() / "closed" / "hidden");
        // With no permissions, the folder is still listed even though its "hidden" child can't be
        // read. The permissions are restored afterwards so the temporary tree can be removed.
        fs::permissions(temp.Root() / "closed", fs::perms::none);
        const auto entries = platform::EnumerateDirectory(temp.Root().string());
        EXPECT_NE(std::find(entries.begin(), entries.end(), "closed"), entries.end());
        fs::permissions(temp.Root() / "closed", fs::perms::owner_all);
    }
}

}  // namespace
