#pragma once
// The plain-text system report of the diagnostics archive, built from given facts so
// that every line can be checked.

#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/system_info.h"

// The settings the report shows.
struct ReportSettings {
    std::string languageCode;   // "en", "system", ...
    std::wstring languageName;  // native name; "System Default" for the system language
    bool motionOn = false;      // the motion target is not Off
    float sharpenStrength = 0;
    bool spoutSenderOn = false;  // the stored setting
};

// A log that the archive does not hold, and why.
struct LeftOutLog {
    std::string name;    // file name, UTF-8
    std::string reason;  // "too large to scrub", ...
};

struct ReportInputs {
    platform::LocalTime time{};
    platform::SystemFacts facts;
    ReportSettings settings;
    std::vector<LeftOutLog> leftOut;
};

// The settings as they are now.
ReportSettings currentReportSettings();

// The report's lines, each ended by '\n'.
std::wstring buildDiagnosticReport(const ReportInputs& inputs);
