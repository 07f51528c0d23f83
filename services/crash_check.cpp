#include "services/crash_check.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/alert.h"
#include "platform/directory.h"
#include "platform/preferences.h"
#include "services/product_services.h"

namespace services {

namespace {

std::atomic<bool> bMonitoringReportsAreChecked{false};

std::string RemoveAll(std::string text, const std::string& find) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, start)) {
        result.append(text, start, at - start);
        start = at + find.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

}  // namespace

std::string ReportDomain(const std::string& entry) { return RemoveAll(RemoveAll(entry, "com.corvane."), ".plist"); }

std::string ReportProductDomain(const std::string& productName) {
    std::string domain;
    for (const char c : productName) {
        if (c != ' ') domain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return domain + "formac3.0";
}

void ResetMonitoringReportsCheckForTesting() { bMonitoringReportsAreChecked.store(false); }

}  // namespace services

void CProductServices::CheckMonitoringReports() {
    // One atomic step, before anything that can block: only the first call
    // in the process does the work, even when two libraries start at once.
    if (services::bMonitoringReportsAreChecked.exchange(true)) return;

    const std::string folder = platform::FindPreferencesFolder(platform::PreferenceDomain::User, false);
    if (folder.empty()) return;

    const std::size_t prefixLength = std::strlen(services::kMonitoringReportPrefix);
    for (const std::string& entry : platform::EnumerateDirectory(folder)) {
        if (entry.compare(0, prefixLength, services::kMonitoringReportPrefix) != 0) continue;
        const std::string domain = services::ReportDomain(entry);

        char productName[1024] = {};
        char effectName[1024] = {};
        char shown[64] = {};
        GetRegistryKey(domain.c_str(), "ProductName", productName, sizeof productName);
        GetRegistryKey(domain.c_str(), "EffectName", effectName, sizeof effectName);
        GetRegistryKey(domain.c_str(), "Shown", shown, sizeof shown);
        if (!QxString(shown, QxString::maxLen).EqualsIgnoreCase(QxString("false", 5))) continue;

        // Marked before the question, so a report is put at most once even
        // when the process ends while the alert is up.
        SetRegistryKey(domain.c_str(), "Shown", "true");

        platform::Alert alert;
        alert.header = "Warning";
        alert.message = std::string(effectName) + " detected a crash occurred in the GPU the last time it was run." +
                        " Please verify that your video drivers are up to date. Choose Okay to run in software or "
                        "Cancel to continue with the GPU.";
        alert.defaultButton = "Okay";
        alert.alternateButton = "Cancel";
        const platform::AlertResponse answer = platform::DisplayAlert(alert);
        if (answer == platform::AlertResponse::Default) {
            SetRegistryKey(services::ReportProductDomain(productName).c_str(), "Forced CPU", "yes");
        } else if (answer == platform::AlertResponse::NoAnswer) {
            // Nobody saw it (no display): the report keeps its value, so it
            // is put once a display is there.
            SetRegistryKey(domain.c_str(), "Shown", shown);
        }
    }
}
