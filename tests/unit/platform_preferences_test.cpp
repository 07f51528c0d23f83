/*
 * Tests of where preferences folders are found and how they are made: the user folder lies under
 * XDG_CONFIG_HOME, or under HOME's .config when that value is relative, and is created with mode
 * 0700 only when asked. The local folder can be overridden but is never created, and
 * CopyFolderOwnership gives a file its folder's permission bits. ScopedEnvironment sets
 * environment variables for a scope and restores them in reverse order of creation, so nested
 * guards on one name unwind correctly.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/preferences.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

// Sets a variable, or removes it when the value is null, for the object's lifetime. The destructor
// puts back the earlier value, or its absence. Two guards on one name, such as config and relative
// below, restore correctly because they are destroyed in reverse order.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name) {
        // The old value is copied into m_Old before setenv or unsetenv can change the string that
        // getenv pointed to.
        if (const char* old = std::getenv(name)) m_Old = old, m_HadOld = true;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (m_HadOld) {
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        } else {
            unsetenv(m_Name.c_str());
        }
    }

private:
    std::string m_Name;
    std::string m_Old;
    // Tells an unset variable apart from one set to an empty text, so the destructor removes the
    // first and restores the second.
    bool m_HadOld = false;
};

TEST(PlatformPreferences, UserFolderIsADedicatedFolderUnderTheConfigHome) {
    TempFolder temp;
    const ScopedEnvironment config("XDG_CONFIG_HOME", (temp.Root() / "config").c_str());
    // With create false, a folder that does not exist yet reads as the empty text.
    EXPECT_EQ(platform::FindPreferencesFolder(platform::PreferenceDomain::User, false), "");
    const std::string created = platform::FindPreferencesFolder(platform::PreferenceDomain::User, true);
    EXPECT_EQ(created, (temp.Root() / "config" / "corvane-preferences").string());
    struct stat status {};
    ASSERT_EQ(stat(created.c_str(), &status), 0);
    // Only the permission bits are compared: the created folder is 0700, open to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(platform::FindPreferencesFolder(platform::PreferenceDomain::User, false), created);

    // A relative config home is not used: the home folder's .config is.
    const ScopedEnvironment relative("XDG_CONFIG_HOME", "relative");
    // HOME points at the temporary root, so the fallback lands at
    // root/.config/corvane-preferences.
    const ScopedEnvironment home("HOME", temp.Root().c_str());
    EXPECT_EQ(platform::FindPreferencesFolder(platform::PreferenceDomain::User, true),
              (temp.Root() / ".config" / "corvane-preferences").string());
}

// Guard: without an override the user folder lies in the test program's
// temporary home, so no test reaches the real one.
TEST(PlatformPreferences, TestsRunInATemporaryHome) {
    const std::string folder = platform::FindPreferencesFolder(platform::PreferenceDomain::User, true);
    ASSERT_FALSE(folder.empty());
    // rfind(prefix, 0) == 0 is a starts-with test: the folder must lie under the system temporary
    // folder.
    EXPECT_EQ(folder.rfind(fs::temp_directory_path().string(), 0), 0u) << folder;
    const passwd* account = getpwuid(getuid());
    // The home check runs only when the account and its home folder are known and that home is not
    // the root folder.
    if (account != nullptr && account->pw_dir != nullptr && std::string(account->pw_dir) != "/") {
        EXPECT_NE(folder.rfind(std::string(account->pw_dir) + "/", 0), 0u) << folder;
    }
}

TEST(PlatformPreferences, LocalFolderIsNeverCreatedAndBothCanBeReplaced) {
    TempFolder temp;
    // With an override the local folder is looked up there, and even with create true a missing
    // folder gives "" and is not made.
    platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::Local, (temp.Root() / "local").string());
    EXPECT_EQ(platform::FindPreferencesFolder(platform::PreferenceDomain::Local, true), "");
    EXPECT_FALSE(fs::exists(temp.Root() / "local"));
    fs::create_directory(temp.Root() / "local");
    EXPECT_EQ(platform::FindPreferencesFolder(platform::PreferenceDomain::Local, false),
              (temp.Root() / "local").string());
    // An empty path removes the override, so the lookup goes back to the normal location.
    platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::Local, "");
    EXPECT_NE(platform::FindPreferencesFolder(platform::PreferenceDomain::Local, false),
              (temp.Root() / "local").string());
}

TEST(PlatformPreferences, OwnershipCopyTakesOnlyPermissionBits) {
    TempFolder temp;
    const fs::path folder = temp.Root() / "prefs";
    fs::create_directory(folder);
    // 02751 is set-group-id (02000) plus rwxr-x--x. The file is expected to end up with 0751: the
    // permission bits are copied and the set-group-id bit is not.
    ASSERT_EQ(chmod(folder.c_str(), 02751), 0);  // set-group-id folder
    WriteText(folder / "file", "x");
    platform::CopyFolderOwnership((folder / "file").string());
    struct stat status {};
    ASSERT_EQ(stat((folder / "file").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
}

}  // namespace
