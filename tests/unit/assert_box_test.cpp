// The assertion report: its console line, the alert it shows, and what each
// answer does to the caller.
#include "common/assert_box.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/debugger.h"

namespace {

// Answers every alert with `response` and keeps the alerts it saw.
struct ScriptedUser {
    // `seen` is declared before `scope`, so it exists before the responder is installed. It is
    // also destroyed after `scope`, so the responder is removed before the vector goes away.
    explicit ScriptedUser(platform::AlertResponse response)
        : scope([this, response](const platform::Alert& alert) {
              seen.push_back(alert);
              return response;
          }) {}
    std::vector<platform::Alert> seen;
    platform::ScopedAlertResponder scope;
};

struct ScopedDetector {
    // Swaps in a detector with a fixed answer and keeps the old one, which the destructor puts
    // back.
    explicit ScopedDetector(bool attached) : previous(platform::SetDebuggerDetector([attached] { return attached; })) {}
    ~ScopedDetector() { platform::SetDebuggerDetector(previous); }
    platform::DebuggerDetector previous;
};

TEST(AssertBox, ConsoleLineAndAlertText) {
    ScriptedUser user(platform::AlertResponse::Default);
    testing::internal::CaptureStdout();
    // An empty format gives an empty message, so the console line ends in two spaces: the one
    // before the message and the one after it.
    const int result = __QxDebug::AssertBox("frameOut.m_nDepth", "bool Op(CFrame&)", "alpha.cpp", 2886, "");
    const std::string out = testing::internal::GetCapturedStdout();

    // The Default answer (Ignore) makes AssertBox return 0.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "Assertion failed: frameOut.m_nDepth; in bool Op(CFrame&) (alpha.cpp#2886)  \n");
    ASSERT_EQ(user.seen.size(), 1u);
    const platform::Alert& alert = user.seen[0];
    EXPECT_EQ(alert.header, "Assertion failed");
    EXPECT_EQ(alert.message, "Condition: frameOut.m_nDepth\n\nIn bool Op(CFrame&)\nalpha.cpp#2886\n\n");
    EXPECT_EQ(alert.defaultButton, "Ignore");
    EXPECT_EQ(alert.alternateButton, "Debug");
    EXPECT_EQ(alert.otherButton, "Abort");
}

TEST(AssertBox, FormatsTheMessageAndCutsItAt510) {
    ScriptedUser user(platform::AlertResponse::Default);
    testing::internal::CaptureStdout();
    __QxDebug::AssertBox("c", "f", "x.cpp", 1, "%d frames of %s", 3, "clip");
    // 600 bytes is past the 510-byte limit, so the message must be cut on the console and in the
    // alert alike.
    const std::string longText(600, 'm');
    __QxDebug::AssertBox("c", "f", "x.cpp", 2, "%s", longText.c_str());
    __QxDebug::AssertBox("c", "f", "x.cpp", 3, "%c", 'q');
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("(x.cpp#1) 3 frames of clip \n"), std::string::npos);
    EXPECT_NE(out.find("(x.cpp#3) q \n"), std::string::npos) << "a one-character message is kept";
    const std::string cut(510, 'm');
    EXPECT_NE(out.find("(x.cpp#2) " + cut + " \n"), std::string::npos);
    // No run of 511 'm' anywhere shows that the console text was cut too, not only the alert text.
    EXPECT_EQ(out.find(cut + "m"), std::string::npos);
    ASSERT_EQ(user.seen.size(), 3u);
    EXPECT_EQ(user.seen[1].message, "Condition: c\n\nIn f\nx.cpp#2\n\n" + cut);
    EXPECT_EQ(user.seen[2].message, "Condition: c\n\nIn f\nx.cpp#3\n\nq");
}

TEST(AssertBox, CutsBetweenCharactersAndShowsOtherBytesAsLatin1) {
    ScriptedUser user(platform::AlertResponse::Default);
    testing::internal::CaptureStdout();
    // The 510th and 511th bytes are one character: it goes whole.
    const std::string straddling = std::string(509, 'm') + "\xC3\xA9";
    __QxDebug::AssertBox("c", "f", "x.cpp", 1, "%s", straddling.c_str());
    // The lone byte in the file name is not valid UTF-8; the alert shows it as the two-byte
    // sequence its Latin-1 reading gives.
    __QxDebug::AssertBox("c", "f", "Caf\xE9.cpp", 2, "");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(user.seen.size(), 2u);
    EXPECT_EQ(user.seen[0].message, "Condition: c\n\nIn f\nx.cpp#1\n\n" + std::string(509, 'm'));
    EXPECT_EQ(user.seen[1].message, "Condition: c\n\nIn f\nCaf\xC3\xA9.cpp#2\n\n");
}

TEST(AssertBox, MacroReportsOnlyFalseConditions) {
    ScriptedUser user(platform::AlertResponse::Default);
    testing::internal::CaptureStdout();
    int width = 4;
    QX_ASSERT(width == 4);
    QX_ASSERT(width > 10);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(user.seen.size(), 1u);
    // rfind with position 0 returns 0 only when the output starts with this prefix, so the true
    // assertion printed nothing before it.
    EXPECT_EQ(out.rfind("Assertion failed: width > 10; in ", 0), 0u) << out;
    EXPECT_NE(out.find("assert_box_test.cpp#"), std::string::npos);
}

TEST(AssertBox, IgnoreAndNoAnswerReturnZero) {
    // Both Ignore and a missing answer return 0.
    for (auto response : {platform::AlertResponse::Default, platform::AlertResponse::NoAnswer}) {
        ScriptedUser user(response);
        testing::internal::CaptureStdout();
        EXPECT_EQ(__QxDebug::AssertBox("c", "f", "x.cpp", 1, ""), 0);
        testing::internal::GetCapturedStdout();
    }
    // With no responder installed: the headless default answers, nothing blocks.
    testing::internal::CaptureStdout();
    // With no responder the report reaches stderr as well, so stderr is captured and checked too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(__QxDebug::AssertBox("c", "f", "x.cpp", 1, ""), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Assertion failed"), std::string::npos);
}

// Alternate is the Debug button; with no debugger attached AssertBox returns 0 instead of
// trapping.
TEST(AssertBox, DebugWithoutDebuggerReturnsZero) {
    ScopedDetector detector(false);
    ScriptedUser user(platform::AlertResponse::Alternate);
    testing::internal::CaptureStdout();
    EXPECT_EQ(__QxDebug::AssertBox("c", "f", "x.cpp", 1, ""), 0);
    testing::internal::GetCapturedStdout();
}

TEST(AssertBoxDeathTest, DebugWithDebuggerRaisesTheTrap) {
    // The threadsafe style starts the test binary again to run only this statement in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScopedDetector detector(true);
            ScriptedUser user(platform::AlertResponse::Alternate);
            __QxDebug::AssertBox("c", "f", "x.cpp", 1, "");
        },
        testing::KilledBySignal(SIGTRAP), "");
}

// If AssertBox returned, the child would print "returned" and exit with 0. The "^$" pattern also
// requires the child's stderr to stay empty.
TEST(AssertBoxDeathTest, AbortEndsTheProcessWithStatusOneAfterTheReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScriptedUser user(platform::AlertResponse::Other);
            __QxDebug::AssertBox("broken", "f", "x.cpp", 7, "");
            std::fprintf(stderr, "returned\n");
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "^$");
}

}  // namespace
