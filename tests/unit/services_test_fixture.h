// Real files in a temporary folder for the services' tests: the user's and
// the local preference folders are pointed there for the test's lifetime.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/bundle.h"
#include "platform/preferences.h"

namespace services_test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An XML property list of a dictionary of texts, written as the platform
// writes them.
inline std::string PlistOf(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) xml += "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

// What a shell command writes on standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

// The file as Python's plistlib reads it, as JSON with sorted keys; empty
// when plistlib refuses it. An independent reader of what we write.
inline std::string ReadWithPlistlib(const fs::path& path) {
    const std::string command =
        "python3 -c 'import plistlib,sys,json; print(json.dumps(plistlib.load(open(sys.argv[1],\"rb\")), "
        "sort_keys=True))' '" +
        path.string() + "' 2>/dev/null";
    std::string output = CommandOutput(command);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tavrin-services-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        m_Root = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        fs::permissions(m_Root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_Root, error);
    }
    const fs::path& Root() const { return m_Root; }

private:
    fs::path m_Root;
};

// User folder Root()/user (not created until something writes), local
// folder Root()/local (created).
class PreferencesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(LocalFolder());
        platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::User, UserFolder().string());
        platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::Local, LocalFolder().string());
    }
    void TearDown() override {
        platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::User, "");
        platform::SetPreferencesFolderForTesting(platform::PreferenceDomain::Local, "");
        platform::SetOwnModulePathForTesting("");
    }

    fs::path UserFolder() const { return m_Temp.Root() / "user"; }
    fs::path LocalFolder() const { return m_Temp.Root() / "local"; }
    fs::path UserFile(const std::string& name) const { return UserFolder() / name; }

    TempFolder m_Temp;
};

}  // namespace services_test
