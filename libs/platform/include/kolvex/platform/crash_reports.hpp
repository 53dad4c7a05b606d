#pragma once
// Crash, hang and kernel-panic reports of the last 90 days, judged by their
// file names and times alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/records.hpp>
#include <kolvex/platform/system_paths.hpp>

namespace kolvex::platform {

inline constexpr std::int64_t crash_window_secs = 7'776'000;

// What one report file name says, in a folder that is the system's or the
// owner's: absent when the name is not a report worth listing. `modified`
// is left 0.
std::optional<CrashReport> classify_report_name(std::string_view name, bool system_folder);

// The reports under /Library/Logs/DiagnosticReports, then under
// <home>/Library/Logs/DiagnosticReports (logical paths), modified less than
// 90 days before `now`, each folder in directory order.
std::vector<CrashReport> list_crash_reports(const SystemPaths& paths, const std::string& home,
                                            std::int64_t now);

}  // namespace kolvex::platform
