/*
 * Tests the check that turns crash reports in the user's preferences folder into warnings. A
 * report is a regular file named "com.corvane.common.monitoring.reports.<x>.plist" whose "Shown"
 * key reads "false" in any letter case. Each such report gets one alert naming its effect, and the
 * report is marked "Shown" true before the alert comes up. Okay writes "Forced CPU" "yes" into the
 * product's own preference file. The fixture answers alerts through a scoped responder, and SetUp
 * resets the once-per-process guard so each test gets a fresh check.
 */
#include "services/crash_check.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/plist.h"
#include "services/product_services.h"
#include "services_test_fixture.h"

namespace {

using namespace services_test;

// Text that follows the effect name in every alert message; a report without "EffectName" gets
// this tail alone.
const char kMessageTail[] =
    " detected a crash occurred in the GPU the last time it was run. Please verify that your video drivers are up "
    "to date. Choose Okay to run in software or Cancel to continue with the GPU.";

class CrashCheckTest : public PreferencesFixture {
protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        // The check walks this folder; without it the check ends at once, as the last test shows.
        fs::create_directories(UserFolder());
        // The check runs once per process, so an earlier test in the same binary would otherwise
        // have used it up.
        services::ResetMonitoringReportsCheckForTesting();
    }

    void WriteReport(const std::string& entry, const std::string& product, const std::string& effect,
                     const char* shown) {
        // A null `shown` writes a report with no "Shown" key, which the check leaves alone.
        if (shown == nullptr) {
            WriteText(UserFile(entry), PlistOf({{"ProductName", product}, {"EffectName", effect}}));
        } else {
            WriteText(UserFile(entry), PlistOf({{"ProductName", product}, {"EffectName", effect}, {"Shown", shown}}));
        }
    }

    std::string Shown(const std::string& entry) {
        auto dictionary = platform::PlistDictionary::FromFile(UserFile(entry).string());
        // "(absent)" and "(no file)" keep a missing key and an unreadable file apart from any real
        // value.
        return dictionary ? dictionary->GetString("Shown").value_or("(absent)") : "(no file)";
    }

    // Runs the check answering each alert with the next of `answers`.
    std::vector<platform::Alert> Run(std::vector<platform::AlertResponse> answers) {
        std::vector<platform::Alert> shown;
        platform::ScopedAlertResponder responder([&](const platform::Alert& alert) {
            shown.push_back(alert);
            // The n-th alert gets answers[n-1]; alerts past the list get NoAnswer, the same answer
            // as having no display.
            return shown.size() <= answers.size() ? answers[shown.size() - 1] : platform::AlertResponse::NoAnswer;
        });
        m_Services.CheckMonitoringReports();
        return shown;
    }

    CProductServices m_Services;
};

TEST_F(CrashCheckTest, NamesAreFormedFromTheReport) {
    // The "com.corvane." prefix and the ".plist" part are dropped; in "x.plist.bak" only ".plist"
    // goes, giving "x.bak".
    EXPECT_EQ(services::ReportDomain("com.corvane.common.monitoring.reports.abc.plist"),
              "common.monitoring.reports.abc");
    EXPECT_EQ(services::ReportDomain("com.corvane.common.monitoring.reports.x.plist.bak"),
              "common.monitoring.reports.x.bak");
    // Spaces are removed and letters lowered before "formac3.0" is appended, so "Abc Def Ghi"
    // becomes "abcdefghiformac3.0".
    EXPECT_EQ(services::ReportProductDomain("Abc Def Ghi"), "abcdefghiformac3.0");
    EXPECT_EQ(services::ReportProductDomain(""), "formac3.0");
}

TEST_F(CrashCheckTest, NoReportShowsAndWritesNothing) {
    // Without the reports prefix even "Shown" false is ignored; one entry afterwards shows that no
    // product file was written.
    WriteText(UserFile("com.corvane.common.plist"), PlistOf({{"Shown", "false"}}));
    EXPECT_TRUE(Run({platform::AlertResponse::Default}).empty());
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(UserFolder())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(CrashCheckTest, OnlyShownFalseInAnyCaseIsShown) {
    const struct {
        const char* shown;  // null: no "Shown" key
        bool expected;
    } cases[] = {{"false", true}, {"FALSE", true}, {"fAlSe", true},  {"true", false},
                 {"no", false},   {"", false},     {nullptr, false}, {"false ", false}};
    for (const auto& c : cases) {
        // Reset per case, since each case runs its own check.
        services::ResetMonitoringReportsCheckForTesting();
        const std::string entry = "com.corvane.common.monitoring.reports.case.plist";
        WriteReport(entry, "Abc", "Glow", c.shown);
        const auto alerts = Run({platform::AlertResponse::Alternate});
        EXPECT_EQ(alerts.size(), c.expected ? 1u : 0u) << (c.shown ? c.shown : "(absent)");
        EXPECT_EQ(Shown(entry), c.expected ? "true" : (c.shown ? c.shown : "(absent)"));
        fs::remove(UserFile(entry));
    }
}

TEST_F(CrashCheckTest, OkayForcesTheReportsProductToSoftware) {
    WriteReport("com.corvane.common.monitoring.reports.one.plist", "Abc Def Ghi", "Glow", "false");
    const auto alerts = Run({platform::AlertResponse::Default});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].header, "Warning");
    EXPECT_EQ(alerts[0].message, std::string("Glow") + kMessageTail);
    EXPECT_EQ(alerts[0].defaultButton, "Okay");
    EXPECT_EQ(alerts[0].alternateButton, "Cancel");
    EXPECT_EQ(alerts[0].otherButton, "");
    // ReadWithPlistlib reads the file back independently with sorted keys; the file name is built
    // from ReportProductDomain of the product.
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.abcdefghiformac3.0.plist")), R"({"Forced CPU": "yes"})");
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.common.monitoring.reports.one.plist")),
              R"({"EffectName": "Glow", "ProductName": "Abc Def Ghi", "Shown": "true"})");
}

// "Shown" is already "true" while the alert is up; Cancel keeps it so, an
// alert nobody could see (no display) gives the report its old value back.
TEST_F(CrashCheckTest, MarkedShownBeforeTheAlertAndKeptUnlessNobodySawIt) {
    const std::string entry = "com.corvane.common.monitoring.reports.one.plist";
    const struct {
        platform::AlertResponse answer;
        const char* after;
    } cases[] = {{platform::AlertResponse::Alternate, "true"}, {platform::AlertResponse::NoAnswer, "False"}};
    for (const auto& c : cases) {
        services::ResetMonitoringReportsCheckForTesting();
        WriteReport(entry, "Abc", "Glow", "False");
        std::string duringAlert;
        platform::ScopedAlertResponder responder([&](const platform::Alert&) {
            duringAlert = Shown(entry);
            return c.answer;
        });
        m_Services.CheckMonitoringReports();
        EXPECT_EQ(duringAlert, "true");
        EXPECT_EQ(Shown(entry), c.after);
        // Neither Cancel nor NoAnswer writes the product file.
        EXPECT_FALSE(fs::exists(UserFile("com.corvane.abcformac3.0.plist")));
    }
}

TEST_F(CrashCheckTest, HeadlessDefaultResponderLeavesTheReportForLater) {
    WriteReport("com.corvane.common.monitoring.reports.one.plist", "Abc", "Glow", "false");
    // Without a scoped responder the answer is NoAnswer, so the report stays "false" for a later
    // run.
    m_Services.CheckMonitoringReports();  // the default responder: no display
    EXPECT_EQ(Shown("com.corvane.common.monitoring.reports.one.plist"), "false");
    EXPECT_FALSE(fs::exists(UserFile("com.corvane.abcformac3.0.plist")));
}

TEST_F(CrashCheckTest, TwoReportsInOrderBothMarked) {
    WriteReport("com.corvane.common.monitoring.reports.a.plist", "First", "One", "false");
    WriteReport("com.corvane.common.monitoring.reports.b.plist", "Second", "Two", "False");
    // Reports are taken in name order, so "a" gets Cancel and "b" gets Okay; only Second is forced
    // to software.
    const auto alerts = Run({platform::AlertResponse::Alternate, platform::AlertResponse::Default});
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, std::string("One") + kMessageTail);
    EXPECT_EQ(alerts[1].message, std::string("Two") + kMessageTail);
    EXPECT_EQ(Shown("com.corvane.common.monitoring.reports.a.plist"), "true");
    EXPECT_EQ(Shown("com.corvane.common.monitoring.reports.b.plist"), "true");
    EXPECT_FALSE(fs::exists(UserFile("com.corvane.firstformac3.0.plist")));
    EXPECT_TRUE(fs::exists(UserFile("com.corvane.secondformac3.0.plist")));
}

TEST_F(CrashCheckTest, RunsOncePerProcess) {
    // This empty run uses up the process's one check, so the report written afterwards is never
    // seen, even by a second services object.
    EXPECT_TRUE(Run({}).empty());
    WriteReport("com.corvane.common.monitoring.reports.late.plist", "Abc", "Glow", "false");
    CProductServices second;  // a second library's services in the same process
    platform::ScopedAlertResponder responder([](const platform::Alert&) {
        ADD_FAILURE() << "no second check";
        return platform::AlertResponse::Default;
    });
    second.CheckMonitoringReports();
    m_Services.CheckMonitoringReports();
    EXPECT_EQ(Shown("com.corvane.common.monitoring.reports.late.plist"), "false");
}

TEST_F(CrashCheckTest, TwoThreadsAtOnceShowEachReportOnce) {
    WriteReport("com.corvane.common.monitoring.reports.one.plist", "Abc", "Glow", "false");
    std::atomic<int> alerts{0};
    platform::ScopedAlertResponder responder([&](const platform::Alert&) {
        ++alerts;
        return platform::AlertResponse::Alternate;
    });
    CProductServices other;
    std::thread first([&] { m_Services.CheckMonitoringReports(); });
    std::thread second([&] { other.CheckMonitoringReports(); });
    first.join();
    second.join();
    // Both services share the once-per-process guard, so racing threads show the single report
    // only once.
    EXPECT_EQ(alerts.load(), 1);
}

TEST_F(CrashCheckTest, LookAlikesAreNotReports) {
    // Look-alikes: the prefix is case-sensitive, the name must end in ".plist", the prefix must
    // start the name, and a folder is not a report.
    WriteReport("com.corvane.Common.monitoring.reports.x.plist", "Abc", "Case", "false");
    WriteReport("com.corvane.common.monitoring.reports.x.plist.bak", "Abc", "Bak", "false");
    WriteReport("xcom.corvane.common.monitoring.reports.y.plist", "Abc", "Prefix", "false");
    fs::create_directories(UserFile("com.corvane.common.monitoring.reports.folder"));
    EXPECT_TRUE(Run({platform::AlertResponse::Default}).empty());
}

TEST_F(CrashCheckTest, MissingTextsAreEmpty) {
    WriteText(UserFile("com.corvane.common.monitoring.reports.bare.plist"), PlistOf({{"Shown", "false"}}));
    const auto alerts = Run({platform::AlertResponse::Default});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, kMessageTail);
    EXPECT_EQ(ReadWithPlistlib(UserFile("com.corvane.formac3.0.plist")), R"({"Forced CPU": "yes"})");
}

TEST_F(CrashCheckTest, SymbolicLinkLoopEndsTheWalk) {
    fs::create_directory_symlink(UserFolder(), UserFolder() / "loop");
    // Links back into the folder, one of them carrying the reports prefix; the walk must still end
    // and find the real report once.
    fs::create_directory_symlink(UserFolder(), UserFolder() / "com.corvane.common.monitoring.reports.link");
    WriteReport("com.corvane.common.monitoring.reports.one.plist", "Abc", "Glow", "false");
    EXPECT_EQ(Run({platform::AlertResponse::Alternate}).size(), 1u);
}

TEST_F(CrashCheckTest, MissingPreferencesFolderEndsTheCheck) {
    // With the folder gone the check shows nothing and does not create the folder again.
    fs::remove_all(UserFolder());
    EXPECT_TRUE(Run({}).empty());
    EXPECT_FALSE(fs::exists(UserFolder()));
}

}  // namespace
