// Names used by the graphics-crash check.
#pragma once

#include <string>

namespace services {

inline constexpr const char* kMonitoringReportPrefix = "com.corvane.common.monitoring.reports.";

// The report's entry name with every "com.corvane." and ".plist" removed.
std::string ReportDomain(const std::string& entry);
// The product name without spaces, lower-cased, followed by "formac3.0".
std::string ReportProductDomain(const std::string& productName);

// Lets a test run the once-per-process check again.
void ResetMonitoringReportsCheckForTesting();

}  // namespace services
