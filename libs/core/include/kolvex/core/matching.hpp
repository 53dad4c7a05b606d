#pragma once
// Matching and selection over probe records that the finding rules and the
// topic check need. Pure functions: no state, no Host calls.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/core/probes.hpp>
#include <kolvex/core/unicode.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::core {

// Whether a measured startup timing belongs to the startup entry of that
// name: the image's stem or the display name, normalized, contains the
// normalized entry name or is contained in it (both at least 3 bytes).
bool timing_matches(std::string_view entry_name, const platform::StartupTiming& timing);

// The normalized forms timing_matches compares, for callers that pair many
// entries with many timings and should normalize each text only once.
struct TimingKey {
  std::string stem;                        // normalized image without its last extension
  std::optional<std::string> display_name;  // normalized, when present
};
TimingKey timing_key(const platform::StartupTiming& timing);
// `normalized_name` is normalize_name of the entry's name.
bool timing_key_matches(const std::string& normalized_name, const TimingKey& key);

// Whether the host of a stored site pattern is one of the web mail and
// messaging sites whose notifications the owner expects. Exact comparison.
bool is_messaging_site(std::string_view origin);

// Calls `take` with "browser|profile|site" for every allowed notification
// site that is not a messaging site, profiles and sites in list order, until
// `take` answers false.
void for_each_notify_site_item(std::span<const platform::BrowserProfile> profiles,
                               const std::function<bool(std::string&&)>& take);

// The first `limit` items of for_each_notify_site_item.
std::vector<std::string> notify_site_items(std::span<const platform::BrowserProfile> profiles,
                                           std::size_t limit);

// Whether a default-search host belongs to a widely used search engine.
bool is_known_search_host(std::string_view host);

// Applications installed in the last 14 days, not from Microsoft, fewest
// days first (equal days keep report order).
std::vector<platform::InstalledApp> collect_new_apps(const ProbeReport& report);

}  // namespace kolvex::core
