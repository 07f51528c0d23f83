// Opening a web address in the default browser and a local help page in the
// help viewer. Both start the desktop's opener (xdg-open) directly with an
// argument vector, never through a shell, so the text reaches it as one
// argument whatever characters it holds. Tests replace the launcher and
// capture the request instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class LaunchKind {
    Browser,     // a URL, for the default handler of its scheme
    HelpViewer,  // a local help page (a file:// URL)
};

struct LaunchRequest {
    LaunchKind kind;
    std::string target;             // the URL as given
    std::vector<std::string> argv;  // the opener's argument vector
};

// Hands the request to the launcher; false when it could not be started.
bool OpenURL(const std::string& url);

// True for an http or https address (scheme in any case) with a host part,
// made only of the characters a URL may hold (no blanks, controls or bytes
// above 0x7E: those must be percent-encoded).
bool IsWebURL(const std::string& url);
// Opens `url` only when IsWebURL holds: for addresses from outside (a
// download address, the maker's site), so no other scheme reaches the opener.
bool OpenWebURL(const std::string& url);
bool OpenHelpPage(const std::string& fileUrl);

// A file:// URL of an absolute path, with every byte outside the unreserved
// set and '/' percent-encoded.
std::string FileURLFromPath(const std::string& path);

using Launcher = std::function<bool(const LaunchRequest&)>;
// Replaces the launcher (tests); an empty one restores the real one.
// Returns the previous replacement.
Launcher SetLauncher(Launcher launcher);

// Starts argv[0] (looked up on PATH) with the given arguments, detached and
// without a shell; the intermediate child is reaped before returning. With a
// `failure` text, a detached watcher waits for the program and writes that
// text with the program's exit status to standard error when it fails.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& failure = std::string());

}  // namespace platform
