#include "platform/directory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace platform {

namespace {

struct Level {
    fs::path relative;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder (not a link)
    std::size_t next = 0;
};

Level ListLevel(const fs::path& root, const fs::path& relative) {
    Level level{relative, {}, 0};
    std::error_code error;
    fs::directory_iterator it(root / relative, error);
    if (error) return level;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code typeError;
        // symlink_status: a link to a folder is not a folder here.
        const bool isFolder = fs::is_directory(it->symlink_status(typeError));
        level.entries.emplace_back(it->path().filename().string(), isFolder);
    }
    std::sort(level.entries.begin(), level.entries.end());
    return level;
}

}  // namespace

std::vector<std::string> EnumerateDirectory(const std::string& folder) {
    std::vector<std::string> result;
    if (folder.empty()) return result;
    const fs::path root(folder);
    // An explicit stack of open folders, so deep trees need no deep recursion.
    std::vector<Level> stack;
    stack.push_back(ListLevel(root, fs::path()));
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const auto& [name, isFolder] = top.entries[top.next++];
        fs::path relative = top.relative / name;
        result.push_back(relative.string());
        if (isFolder) stack.push_back(ListLevel(root, relative));
    }
    return result;
}

}  // namespace platform
