// Runs part of a test as a user without root's rights, so that file
// permissions apply to it as they do to anyone saving a document: in a
// forked child that takes the ids of `kUnprivilegedId` when the tests run
// as root, else in the test's own process.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "desktop/desktop_support.h"

namespace test_support {

// "nobody" and "nogroup" on the usual systems.
inline constexpr uid_t kUnprivilegedId = 65534;
// A further group the user belongs to, not its own (a team's group).
inline constexpr gid_t kUnprivilegedTeam = 23456;

// Runs `body`, which answers an empty text when everything held, else what
// went wrong; answers the same. As root the body runs with the user's own
// group and `kUnprivilegedTeam`. When the tests run as root, the folders the
// body uses must be reachable for `kUnprivilegedId`.
inline std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    const desktop_test::ChildResult child = desktop_test::RunInChild([&]() -> std::string {
        const gid_t team = kUnprivilegedTeam;
        if (setgroups(1, &team) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)
            return "cannot give up root's rights";
        return body();
    });
    if (child.status != 0) return "the child ended with " + std::to_string(child.status) + ": " + child.err;
    return child.error;
}

// Runs `body` as a set-user-id root program that the unprivileged user
// started: in a forked child whose real user is `kUnprivilegedId` and whose
// effective and saved user stay root. Only for tests that run as
// root; answers as AsUnprivilegedUser.
inline std::string AsRootStartedByUnprivilegedUser(const std::function<std::string()>& body) {
    const desktop_test::ChildResult child = desktop_test::RunInChild([&]() -> std::string {
        if (setresuid(kUnprivilegedId, 0, 0) != 0) return "cannot take the real user id";
        return body();
    });
    if (child.status != 0) return "the child ended with " + std::to_string(child.status) + ": " + child.err;
    return child.error;
}

// Makes `folder` (inside `top`) writable by everyone and the folders from
// `top` down to it passable, so that only a file's own permissions decide
// whether the unprivileged user may replace it.
inline void OpenToEveryone(const std::filesystem::path& top, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    for (std::filesystem::path p = folder.parent_path(); p.string().size() >= top.string().size(); p = p.parent_path())
        chmod(p.c_str(), 0755);
}

}  // namespace test_support
