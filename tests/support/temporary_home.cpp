// Every test program runs with HOME and XDG_CONFIG_HOME pointed into a
// temporary folder of its own, made before the first test and removed after
// the last. So no test, no bundle a test loads and no tool a test starts can
// read or write the preference folders (settings, crash reports) of whoever
// runs the tests, even when a test forgets to point them elsewhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavrin-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            // Running on would reach the real folders: stop the program.
            std::fprintf(stderr, "cannot make a temporary home folder\n");
            std::abort();
        }
        m_Root = pattern;
        fs::create_directories(m_Root / "home");
        fs::create_directories(m_Root / "config");
        setenv("HOME", (m_Root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
    }

    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_Root, error);
    }

private:
    fs::path m_Root;
};

[[maybe_unused]] ::testing::Environment* const s_TemporaryHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

}  // namespace
