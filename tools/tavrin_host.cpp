// The reference host: loads TavrinPro.bundle by path, exactly as a host
// adapter does, and reports what it found.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "bundle_loader.h"

namespace {

// The value of a string key of the bundle's Info.plist, or "".
std::string InfoPlistString(const std::string& bundle, const std::string& key) {
    std::ifstream file(bundle + "/Contents/Info.plist");
    std::stringstream text;
    text << file.rdbuf();
    const std::regex pattern("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
    std::smatch match;
    const std::string content = text.str();
    return std::regex_search(content, match, pattern) ? match[1].str() : std::string();
}

int Usage() {
    std::fprintf(stderr, "usage: tavrin-host [--bundle PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundle = TAVRIN_BUNDLE_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc) {
            bundle = argv[++i];
        } else {
            return Usage();
        }
    }
    host::BundleLoader loader;
    if (!loader.Load(bundle)) {
        std::fprintf(stderr, "tavrin-host: cannot load %s: %s\n", bundle.c_str(), loader.Error().c_str());
        return 1;
    }
    std::printf("%s %s loaded from %s\n", InfoPlistString(bundle, "CFBundleName").c_str(),
                InfoPlistString(bundle, "CFBundleShortVersionString").c_str(), loader.LibraryPath().c_str());
    std::printf("CanUnloadDLLNow: %s\n", loader.CanUnloadDLLNow()() ? "true" : "false");
    return 0;
}
