/*
 * Decides whether program names, site origins and host names match known patterns, and builds item
 * lists from those decisions. Program names are reduced to a normalized form and compared by
 * containment, while hosts are compared label by label or as whole domains. Notification sites are
 * streamed to a callback that can stop the walk, so a caller can filter items and still apply its
 * own cap. No state is kept between calls.
 */
#include <kolvex/core/matching.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace kolvex::core {
namespace {

// Sites whose notifications people rely on: web mail, calendars, team chat,
// messaging, social networks and video calls.
constexpr std::array<std::string_view, 16> messaging_hosts = {
    "mail.google.com",      "chat.google.com",       "meet.google.com",
    "calendar.google.com",  "outlook.live.com",      "outlook.office.com",
    "outlook.office365.com", "teams.microsoft.com",  "teams.live.com",
    "web.whatsapp.com",     "web.telegram.org",      "www.messenger.com",
    "www.facebook.com",     "discord.com",           "app.slack.com",
    "app.zoom.us",
};

// Tried in order. A pattern ending in '.' is a name label that the engine
// uses with many country endings; the others are full domains.
constexpr std::array<std::string_view, 14> search_patterns = {
    "google.",       "bing.com",     "yahoo.",        "duckduckgo.com", "yandex.",
    "ecosia.org",    "startpage.com", "qwant.com",    "search.brave.com", "baidu.com",
    "naver.com",     "seznam.cz",    "perplexity.ai", "ask.com",
};

// Either text may be the longer one, so "steam" and "steamhelper" match in both orders. Texts
// under 3 bytes are refused because an empty text is found in everything and a very short one in
// many unrelated names.
bool contains_either_way(const std::string& a, const std::string& b) {
  if (a.size() < 3 || b.size() < 3) return false;
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

// An empty host gives one empty label, and "a..b" gives "a", "" and "b". The labels point into the
// host's text, which must outlive them.
std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      labels.push_back(host.substr(start));
      return labels;
    }
    labels.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
}

bool label_pattern_matches(const std::vector<std::string_view>& labels, std::string_view name) {
  for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
    if (labels[i] != name) continue;
    bool short_endings = std::all_of(labels.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     labels.end(), [](std::string_view l) {
                                       return l.size() == 2 || l.size() == 3;
                                     });
    if (short_endings) return true;
  }
  return false;
}

bool domain_pattern_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

TimingKey timing_key(const platform::StartupTiming& timing) {
  std::string_view stem = timing.image;
  // Cutting at the last dot turns "my.tool.exe" into "my.tool"; an image name without a dot stays
  // whole.
  if (auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  TimingKey key{normalize_name(stem), std::nullopt};
  if (timing.display_name) key.display_name = normalize_name(*timing.display_name);
  return key;
}

bool timing_key_matches(const std::string& normalized_name, const TimingKey& key) {
  if (contains_either_way(normalized_name, key.stem)) return true;
  return key.display_name && contains_either_way(normalized_name, *key.display_name);
}

bool timing_matches(std::string_view entry_name, const platform::StartupTiming& timing) {
  return timing_key_matches(normalize_name(entry_name), timing_key(timing));
}

bool is_messaging_site(std::string_view origin) {
  std::size_t start = 0;
  if (auto sep = origin.find("://"); sep != std::string_view::npos) start = sep + 3;
  std::string_view rest = origin.substr(start);
  std::string_view host = rest.substr(0, rest.find_first_of(",/:"));
  return std::find(messaging_hosts.begin(), messaging_hosts.end(), host) != messaging_hosts.end();
}

void for_each_notify_site_item(std::span<const platform::BrowserProfile> profiles,
                               const std::function<bool(std::string&&)>& take) {
  for (const auto& profile : profiles) {
    for (const auto& site : profile.notify_sites) {
      if (is_messaging_site(site)) continue;
      if (!take(fmt::format("{}|{}|{}", platform::to_name(profile.browser), profile.profile,
                            site))) {
        return;
      }
    }
  }
}

std::vector<std::string> notify_site_items(std::span<const platform::BrowserProfile> profiles,
                                           std::size_t limit) {
  std::vector<std::string> items;
  // The callback stores an item before it compares the size, so without this check a limit of 0
  // would still return one item.
  if (limit == 0) return items;
  for_each_notify_site_item(profiles, [&](std::string&& item) {
    items.push_back(std::move(item));
    return items.size() < limit;
  });
  return items;
}

bool is_known_search_host(std::string_view host) {
  const auto labels = split_labels(host);
  for (std::string_view pattern : search_patterns) {
    bool hit = pattern.ends_with('.')
                   ? label_pattern_matches(labels, pattern.substr(0, pattern.size() - 1))
                   : domain_pattern_matches(host, pattern);
    if (hit) return true;
  }
  return false;
}

std::vector<platform::InstalledApp> collect_new_apps(const ProbeReport& report) {
  std::vector<platform::InstalledApp> out;
  if (!report.apps) return out;
  for (const auto& app : *report.apps) {
    // Day 14 still counts as new. An unknown age is dropped here, which is what lets the sort
    // below dereference days_ago.
    if (!app.days_ago || *app.days_ago > 14) continue;
    if (app.publisher &&
        to_lower_full(*app.publisher).find("microsoft") != std::string::npos) {
      continue;
    }
    out.push_back(app);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return *a.days_ago < *b.days_ago; });
  return out;
}

}  // namespace kolvex::core
