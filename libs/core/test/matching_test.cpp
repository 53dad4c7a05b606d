/*
 * Checks the matching rules, mostly with tables of input and wanted result: name normalization,
 * pairing startup entries with timings, recognizing messaging sites and search hosts, and picking
 * new apps. No host is needed, as the functions under test work on strings and ready-made records.
 * Two small builders, profile and sites, make the browser records for the notify-site test.
 */
#include <gtest/gtest.h>

#include <kolvex/core/matching.hpp>

namespace kolvex::core {
namespace {

using platform::Browser;
using platform::BrowserProfile;
using platform::InstalledApp;
using platform::StartupTiming;

// A name without letters or digits becomes the empty string, and a byte that is not valid UTF-8 is
// dropped without spoiling the rest.
TEST(Matching, NormalizeNameKeepsLettersAndDigitsOfAnyScriptInLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"Adobe Acrobat Update Service", "adobeacrobatupdateservice"},
      {"ÉCOLE-Ünï 7", "écoleünï7"},
      {"Ωmega Σ", "ωmegaσ"},             // each letter alone: no final-sigma context
      {"İstanbul", "i\xcc\x87stanbul"},  // full mapping: two characters
      {"日本語 アプリ!", "日本語アプリ"},
      {"½ Ⅻ", "½ⅻ"},                     // other numbers and letter numbers count
      {"--- ...", ""},
      {"bad\xff byte", "badbyte"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_name(in), want) << in;
}

// Names are compared in normalized form. "Spotify Music Helper" becomes "spotifymusichelper",
// which holds the stem "spotify". The stem "sp" is held in "spotify" as well, but under 3 bytes it
// is ignored. An image that fails can still match by display name: "spotifymusic" holds "spotify".
TEST(Matching, TimingPairsThroughImageStemThenDisplayName) {
  struct Case {
    std::string entry;
    StartupTiming t;
    bool want;
  };
  const Case cases[] = {
      {"Spotify", {"Spotify.exe", std::nullopt, 5}, true},
      {"Spotify", {"sp.exe", std::nullopt, 5}, false},  // stem under 3 bytes
      {"Spotify", {"sp.exe", "Spotify Music", 5}, true},
      {"Spotify Music Helper", {"spotify.exe", std::nullopt, 5}, true},  // name holds stem
      {"Go", {"Go.exe", "Go", 5}, false},
      // The stem runs to the last point: "vpnhelperd", not "vpn".
      {"Vpnx", {"vpn.helperd.exe", std::nullopt, 5}, false},
      {"Adobe Updater App", {"Adobe.Updater.app.exe", std::nullopt, 5}, true},
      {"Teams", {"teams", std::nullopt, 5}, true},  // no point: the whole image
      {"Zoom", {"other.exe", "Slack", 5}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timing_matches(c.entry, c.t), c.want) << c.entry << " ~ " << c.t.image;
  }
}

// The host is what remains after the scheme and before the port or path, and a bare host works
// too. It must be equal byte for byte, so a capital or an extra subdomain is refused, and an empty
// host matches nothing.
TEST(Matching, MessagingSitesAreExactHostsOfTheOrigin) {
  const std::pair<std::string, bool> cases[] = {
      {"https://mail.google.com:443,*", true},
      {"https://web.whatsapp.com", true},
      {"web.telegram.org", true},
      {"https://discord.com/channels", true},
      {"https://MAIL.google.com:443,*", false},
      {"https://evil.mail.google.com", false},
      {"https://news.example:443,*", false},
      {"", false},
      {"://", false},
  };
  for (const auto& [origin, want] : cases) EXPECT_EQ(is_messaging_site(origin), want) << origin;
}

BrowserProfile profile(Browser b, std::string name, std::vector<std::string> sites) {
  BrowserProfile p;
  p.browser = b;
  p.profile = std::move(name);
  p.notify_sites = std::move(sites);
  return p;
}

std::vector<std::string> sites(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("https://" + prefix + std::to_string(i) + ".example:443,*");
  return out;
}

TEST(Matching, NotifySiteItemsSkipMessagingSitesAndStopAtTheLimit) {
  std::vector<BrowserProfile> ps = {
      profile(Browser::chrome, "Default",
              {"https://mail.google.com:443,*", "https://news.example:443,*"}),
      profile(Browser::firefox, "abc.default-release", {"https://shop.example"}),
  };
  // An item is browser, profile and origin joined by bars, with the origin kept as stored, port
  // and ",*" included.
  EXPECT_EQ(notify_site_items(ps, 100),
            (std::vector<std::string>{"chrome|Default|https://news.example:443,*",
                                      "firefox|abc.default-release|https://shop.example"}));

  // Together 120 sites against a limit of 100: the first profile gives its 60 as items 0 to 59,
  // and the second only b0 to b39 as items 60 to 99.
  std::vector<BrowserProfile> two = {profile(Browser::edge, "Default", sites("a", 60)),
                                     profile(Browser::brave, "Profile 1", sites("b", 60))};
  auto items = notify_site_items(two, 100);
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items[59], "edge|Default|https://a59.example:443,*");
  EXPECT_EQ(items[60], "brave|Profile 1|https://b0.example:443,*");
  EXPECT_EQ(items[99], "brave|Profile 1|https://b39.example:443,*");

  // Production stops as soon as the taker has enough.
  int produced = 0;
  // Returning false ends the walk. On the third call 3 < 3 is false, so there is no fourth.
  for_each_notify_site_item(two, [&](std::string&&) { return ++produced < 3; });
  EXPECT_EQ(produced, 3);
}

TEST(Matching, KnownSearchHostsByLabelOrDomainPattern) {
  const std::pair<std::string, bool> cases[] = {
      // label patterns
      {"google.com", true},
      {"www.google.co.uk", true},
      {"google.de", true},
      {"yandex.ru", true},
      {"uk.search.yahoo.com", true},
      {"google.example.com", false},  // a seven-letter label after the name
      {"search.google", false},       // the name is the last label
      {"mygoogle.com", false},
      {"google.", false},  // empty last label
      // domain patterns
      {"bing.com", true},
      {"www.bing.com", true},
      {"search.brave.com", true},
      {"brave.com", false},
      {"notbing.com", false},
      {"bing.com.evil.net", false},
      {"bing.com.", false},  // trailing point spoils every comparison
      {"duckduckgo.com", true},
      {"Bing.com", false},  // no case folding here
      {"", false},
      {"search.example-portal.net", false},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(is_known_search_host(host), want) << host;
}

TEST(Matching, NewAppsAreRecentNonMicrosoftSortedByDays) {
  ProbeReport r;
  EXPECT_TRUE(collect_new_apps(r).empty());
  r.apps = std::vector<InstalledApp>{
      {"1", "Fourteen", std::nullopt, 14},
      {"2", "Fifteen", std::nullopt, 15},
      {"3", "Unknown age", std::nullopt, std::nullopt},
      {"4", "Office", "MICROSOFT Corporation", 1},
      {"5", "Tool", "Contoso Ltd", 3},
      {"6", "Zero", std::nullopt, 0},
      {"7", "Also three", std::nullopt, 3},
  };
  std::vector<std::string> names;
  for (const auto& a : collect_new_apps(r)) names.push_back(a.name);
  // Fourteen days is still new, fifteen is not, and an unknown age does not count. Equal ages keep
  // their input order, so "Tool" stays before "Also three"; an unstable sort could swap them.
  EXPECT_EQ(names, (std::vector<std::string>{"Zero", "Tool", "Also three", "Fourteen"}));
}

}  // namespace
}  // namespace kolvex::core
