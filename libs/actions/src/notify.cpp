// Withdrawing web sites' permission to show notifications, per browser
// profile, and putting the earlier settings back. The browsers' files are
// reached only through the Host.
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include <kolvex/platform/host.hpp>

#include "builtin.hpp"
#include "json_record.hpp"

namespace kolvex::actions::detail {
namespace {

using platform::Browser;

constexpr std::string_view kBrowserNames[] = {"chrome", "edge", "brave", "opera", "firefox", "safari"};

using GroupKey = std::pair<Browser, std::string>;
using Groups = std::map<GroupKey, std::vector<std::string>>;

bool bad_site(std::string_view site) {
  if (site.size() > 300 || site.find("://") == std::string_view::npos) return true;
  // Control characters: C0, DEL and C1 (the latter as their UTF-8 bytes C2 80..C2 9F).
  for (std::size_t i = 0; i < site.size(); ++i) {
    auto c = static_cast<unsigned char>(site[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < site.size()) {
      auto n = static_cast<unsigned char>(site[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

std::expected<Groups, ActionError> read_groups(const json& args) {
  auto texts = read_item_list(args);
  if (!texts) return std::unexpected(texts.error());
  if (texts->empty() || texts->size() > 100) {
    return std::unexpected(ActionError::invalid_params("items must contain 1..=100 sites"));
  }
  Groups groups;
  for (const auto& t : *texts) {
    auto first = t.find('|');
    auto second = first == std::string::npos ? std::string::npos : t.find('|', first + 1);
    if (second == std::string::npos) {
      return std::unexpected(ActionError::invalid_params("item must be browser|profile|site"));
    }
    auto browser = platform::from_name<Browser>(std::string_view(t).substr(0, first));
    if (!browser) return std::unexpected(ActionError::invalid_params("unknown browser"));
    std::string site = t.substr(second + 1);
    if (bad_site(site)) return std::unexpected(ActionError::invalid_params("bad site"));
    groups[{*browser, t.substr(first + 1, second - first - 1)}].push_back(std::move(site));
  }
  return groups;
}

std::string host_text(std::string_view site) {
  if (auto at = site.find("://"); at != std::string_view::npos) site.remove_prefix(at + 3);
  return std::string(site.substr(0, site.find_first_of(",/:")));
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Names the first browser in `wanted` that is running.
std::expected<void, ActionError> refuse_open(const std::vector<Browser>& wanted, platform::Host& host) {
  auto open = host.open_browsers();
  if (!open) return std::unexpected(ActionError(open.error()));
  for (Browser b : wanted) {
    if (std::find(open->begin(), open->end(), b) != open->end()) {
      return std::unexpected(ActionError(platform::HostError::os(fmt::format("{} is open", platform::to_name(b)))));
    }
  }
  return {};
}

struct UndoRecord {
  Browser browser;
  std::string profile;
  std::vector<platform::NotifyBefore> before;
};

std::expected<platform::NotifyBefore, std::string> read_before(const json& v) {
  auto rec = read_record(v, "NotifyBefore", {"site", "entry"});
  if (!rec) return std::unexpected(rec.error());
  auto site = read_string(*(*rec)[0]);
  if (!site) return std::unexpected(site.error());
  return platform::NotifyBefore{std::move(*site), nlohmann::ordered_json(*(*rec)[1])};
}

std::expected<std::vector<UndoRecord>, std::string> read_undo(const json& value) {
  if (!value.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(value)));
  std::vector<UndoRecord> out;
  for (const auto& element : value) {
    auto rec = read_record(element, "Undo", {"browser", "profile", "before"});
    if (!rec) return std::unexpected(rec.error());
    auto browser = read_variant(*(*rec)[0], kBrowserNames);
    if (!browser) return std::unexpected(browser.error());
    auto profile = read_string(*(*rec)[1]);
    if (!profile) return std::unexpected(profile.error());
    const json& before = *(*rec)[2];
    if (!before.is_array()) {
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe(before)));
    }
    UndoRecord u{*platform::from_name<Browser>(*browser), std::move(*profile), {}};
    for (const auto& b : before) {
      auto nb = read_before(b);
      if (!nb) return std::unexpected(nb.error());
      u.before.push_back(std::move(*nb));
    }
    out.push_back(std::move(u));
  }
  return out;
}

json before_json(const std::vector<platform::NotifyBefore>& list) {
  json out = json::array();
  for (const auto& b : list) out.push_back(json{{"entry", json(b.entry)}, {"site", b.site}});
  return out;
}

class BlockNotifications final : public Action {
 public:
  std::string_view id() const override { return "browser.block_notifications"; }
  bool can_undo() const override { return true; }
  bool checkable() const override { return true; }

  std::expected<ChangeLines, ActionError> plan(const json& args, platform::Host& host) const override {
    auto groups = read_groups(args);
    if (!groups) return std::unexpected(groups.error());
    auto profiles = host.browser_profiles();
    if (!profiles) return std::unexpected(ActionError(profiles.error()));
    ChangeLines lines;
    for (const auto& [key, sites] : *groups) {
      auto p = std::find_if(profiles->begin(), profiles->end(), [&key = key](const platform::BrowserProfile& bp) {
        return bp.browser == key.first && bp.profile == key.second;
      });
      if (p == profiles->end()) continue;
      for (const auto& site : sites) {
        if (contains(p->notify_sites, site)) lines.push_back("action.block_notifications.site:" + host_text(site));
      }
    }
    return lines;
  }

  // One profile's store changes as a whole in the Host; across profiles, a
  // failure puts back the profiles already changed by this call.
  std::expected<json, ActionError> apply(const json& args, platform::Host& host) const override {
    auto groups = read_groups(args);
    if (!groups) return std::unexpected(groups.error());
    std::vector<Browser> wanted;
    for (const auto& [key, sites] : *groups) wanted.push_back(key.first);
    if (auto r = refuse_open(wanted, host); !r) return std::unexpected(r.error());
    std::vector<UndoRecord> done;
    for (const auto& [key, sites] : *groups) {
      auto before = host.block_site_notifications(key.first, key.second, sites);
      if (!before) {
        for (const auto& d : done) (void)host.restore_site_notifications(d.browser, d.profile, d.before);
        return std::unexpected(ActionError(before.error()));
      }
      done.push_back({key.first, key.second, std::move(*before)});
    }
    json profiles = json::array();
    for (const auto& d : done) {
      profiles.push_back(json{{"before", before_json(d.before)},
                              {"browser", platform::to_name(d.browser)},
                              {"profile", d.profile}});
    }
    return json{{"profiles", std::move(profiles)}};
  }

  std::expected<bool, ActionError> verify(const json& args, platform::Host& host) const override {
    auto groups = read_groups(args);
    if (!groups) return std::unexpected(groups.error());
    auto profiles = host.browser_profiles();
    if (!profiles) return std::unexpected(ActionError(profiles.error()));
    for (const auto& [key, sites] : *groups) {
      for (const auto& p : *profiles) {
        if (p.browser != key.first || p.profile != key.second) continue;
        for (const auto& site : sites) {
          if (contains(p.notify_sites, site)) return false;
        }
      }
    }
    return true;
  }

  std::expected<void, ActionError> undo(const json& rollback, platform::Host& host) const override {
    auto records = read_undo(member_or_null(rollback, "profiles"));
    if (!records) return std::unexpected(ActionError::invalid_params(records.error()));
    std::vector<Browser> wanted;
    for (const auto& r : *records) wanted.push_back(r.browser);
    if (auto r = refuse_open(wanted, host); !r) return std::unexpected(r.error());
    for (const auto& r : *records) {
      if (auto ok = host.restore_site_notifications(r.browser, r.profile, r.before); !ok) {
        return std::unexpected(ActionError(ok.error()));
      }
    }
    return {};
  }
};

}  // namespace

const Action& browser_block_notifications() {
  static const BlockNotifications instance;
  return instance;
}

}  // namespace kolvex::actions::detail
