/*
 * Checks the startup catalog from parsing to JSON output. Some tests load the embedded document
 * and pin its contents, while others use small hand-written catalogs to isolate lookup order, case
 * folding and the refusal of malformed input. Two helpers supply the embedded catalog and short
 * startup entries. Changing the embedded entries, their order or their English texts means
 * updating the expectations here.
 */
#include <gtest/gtest.h>

#include <kolvex/core/catalog.hpp>

namespace kolvex::core {
namespace {

using platform::StartupEntry;

// A load failure is recorded as a test failure and an empty catalog returned, so the caller does
// not dereference a missing value.
StartupCatalog embedded() {
  auto c = load_catalog();
  EXPECT_TRUE(c.has_value());
  return c ? *c : StartupCatalog{};
}

// The third field is left absent; the JSON test below sees it as a null publisher. By default the
// entry is enabled and needs no admin rights.
StartupEntry entry(std::string id, std::string name, bool needs_admin = false,
                   bool enabled = true) {
  return {std::move(id), std::move(name), std::nullopt, needs_admin, enabled};
}

TEST(Catalog, EmbeddedDocumentHoldsTheKnownProgramsWithEveryLanguage) {
  const auto c = embedded();
  // An assertion rather than an expectation, because the fixed indexes up to 21 below would
  // otherwise read past the end of a shorter list.
  ASSERT_EQ(c.entries.size(), 22u);
  // Listed in sorted order, since the comparison below is against the keys as the description map
  // yields them. A missing, extra or misspelled language fails the test.
  const std::vector<std::string> langs = {"cs", "da", "de",    "en", "es", "fr", "hu",
                                          "id", "it", "ja",    "ko", "nb", "nl", "pl",
                                          "pt-BR", "ro", "sv", "tr", "uk"};
  std::size_t essential = 0;
  for (const auto& e : c.entries) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : e.description) {
      keys.push_back(k);
      EXPECT_FALSE(v.empty()) << e.match << " " << k;
    }
    EXPECT_EQ(keys, langs) << e.match;
    // Adding the flag counts the essential entries, as true converts to 1.
    essential += e.essential;
  }
  EXPECT_EQ(essential, 11u);
  // These spot checks pin positions in the document. Order matters because the lookup takes the
  // earlier of two equally ranked hits.
  EXPECT_EQ(c.entries[0].match, "securityhealth");
  EXPECT_EQ(c.entries[10].match, "kolvex");
  EXPECT_EQ(c.entries[10].category, "self");
  EXPECT_EQ(c.entries[21].match, "edgeautolaunch");
  EXPECT_EQ(c.entries[11].description.at("en"), "Game store. Opens when you start a game.");
  // Entries that share an English text share every translation.
  for (auto [a, b] : {std::pair{0, 1}, {6, 7}, {11, 12}, {18, 19}}) {
    EXPECT_EQ(c.entries[a].description, c.entries[b].description) << a << "/" << b;
  }
}

TEST(Catalog, ClassifiesByNameOrIdIgnoringCaseAndWordBoundaries) {
  const auto c = embedded();
  // The fields are the entry, whether admin rights are available, and then the expected class,
  // English description and changeability.
  struct Case {
    StartupEntry e;
    bool admin;
    std::string cls;
    std::optional<std::string> en;
    bool can_change;
  };
  // A row with the name "Helper" can match by its id alone. Essential programs stay unchangeable
  // even with admin rights, while others are blocked only if they need rights that are
  // unavailable. A disabled entry can still be changed, and an empty id and name must give
  // "unknown" rather than match something.
  const Case cases[] = {
      {entry("LA:com.valve.x", "STEAM Client"), false, "candidate",
       "Game store. Opens when you start a game.", true},
      {entry("LA:com.valvesoftware.steamclean", "Helper"), false, "candidate",
       "Game store. Opens when you start a game.", true},
      {entry("LA:x", "OneDrive"), false, "essential", "Keeps your files backed up to OneDrive",
       false},
      {entry("LA:x", "onedrive teams"), true, "essential", "Keeps your files backed up to OneDrive",
       false},
      {entry("LA:x", "Velandra Helper"), true, "essential", "Touchpad driver", false},
      {entry("LA:com.KOLVEX.agent", "Helper"), true, "essential",
       "This app. Opens minimized, so it's ready when something goes wrong.", false},
      {entry("LA:x", "Spotify", true), false, "candidate",
       "Music app. You can still open it yourself.", false},
      {entry("LA:x", "Spotify", true), true, "candidate",
       "Music app. You can still open it yourself.", true},
      {entry("LA:x", "Widget", true), false, "unknown", std::nullopt, false},
      {entry("LA:x", "Widget", true), true, "unknown", std::nullopt, true},
      {entry("LA:x", "Widget"), false, "unknown", std::nullopt, true},
      {entry("LA:x", "Discord", false, false), false, "candidate",
       "Chat app. You can still open it yourself.", true},
      {entry("", ""), false, "unknown", std::nullopt, true},
  };
  for (const auto& tc : cases) {
    // Adds the name and id to any failure message, as all rows share the same checks.
    SCOPED_TRACE(tc.e.name + " / " + tc.e.id);
    auto item = classify_startup(tc.e, c, tc.admin);
    EXPECT_EQ(item.class_name, tc.cls);
    EXPECT_EQ(item.can_change, tc.can_change);
    EXPECT_EQ(item.enabled, tc.e.enabled);
    EXPECT_EQ(item.id, tc.e.id);
    // Stops the test on a mismatch, because the next step dereferences the description whenever a
    // text is expected.
    ASSERT_EQ(item.description.has_value(), tc.en.has_value());
    if (tc.en) {
      EXPECT_EQ(item.description->at("en"), *tc.en);
    }
  }
}

TEST(Catalog, LookupPrefersALaterEssentialHitOverAnEarlierCandidate) {
  // The essential entry stands last on purpose: a lookup that simply returned the first hit would
  // pass the other checks but fail on "chat sync".
  std::vector<CatalogEntry> entries = {
      {"chat", "chat", false, {{"en", "Chat"}}},
      {"other", "x", false, {{"en", "Other"}}},
      {"sync", "cloud_sync", true, {{"en", "Sync"}}},
  };
  // Gives the matched pattern, or "-" when the lookup returns null, so the results can be compared
  // as plain strings.
  auto hit = [&](std::string name) {
    auto* e = find_catalog_entry(entries, entry("LA:x", std::move(name)));
    return e ? e->match : std::string("-");
  };
  // "chat sync" hits the first and third entries and the essential one wins. "chat other" hits two
  // candidates, and there the earlier one wins.
  EXPECT_EQ(hit("chat sync"), "sync");
  EXPECT_EQ(hit("chat other"), "chat");
  EXPECT_EQ(hit("nothing"), "-");
}

// An accented capital lies outside ASCII, so lowering A to Z alone would leave it unchanged. The
// pattern is lowered at parsing, the entry's name at lookup.
TEST(Catalog, LowerCasesMatchesAndNamesFully) {
  auto c = parse_catalog(
      "entries:\n"
      "  - {match: \"ÉCLAIR\", category: x, essential: false, description: {en: \"E\"}}\n");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->entries[0].match, "éclair");
  EXPECT_NE(find_catalog_entry(c->entries, entry("LA:x", "Éclair Helper")), nullptr);
}

TEST(Catalog, RefusesMalformedDocuments) {
  const std::string good_entry =
      "  - {match: \"a\", category: x, essential: true, description: {en: \"A\"}}\n";
  // Most cases break one rule at a time. Both yes and the quoted "true" are refused for the
  // essential flag, so neither YAML's looser spellings nor a string pass as a boolean.
  const char* cases[] = {
      "",                                   // no document
      "entries: []\n---\nentries: []\n",    // two documents
      "- a\n",                              // root not a mapping
      "other: 1\n",                         // entries missing
      "entries: {a: 1}\n",                  // not a list
      "entries:\n  - {category: x, essential: true, description: {en: \"A\"}}\n",
      "entries:\n  - {match: \"a\", match: \"b\", category: x, essential: true, "
      "description: {en: \"A\"}}\n",
      "entries:\n  - {match: \"a\", category: x, essential: yes, description: {en: \"A\"}}\n",
      "entries:\n  - {match: \"a\", category: x, essential: \"true\", description: {en: \"A\"}}\n",
      "entries:\n  - {match: [a], category: x, essential: true, description: {en: \"A\"}}\n",
      "entries:\n  - {match: \"a\", category: x, essential: true, description: \"A\"}\n",
      "entries:\n  - {match: \"a\", category: x, essential: true, description: {en: [A]}}\n",
      "entries:\n  - just text\n",
      "entries: [\n",                        // syntax error
  };
  for (const char* doc : cases) {
    EXPECT_FALSE(parse_catalog(doc).has_value()) << doc;
  }
  // Unknown keys are skipped; a repeated language keeps its last text.
  auto ok = parse_catalog("note: 1\nentries:\n" + good_entry +
                          "  - {match: \"b\", added: 2026-11-02, category: y, essential: false,"
                          " description: {en: \"B\", en: \"B2\"}}\n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->entries.size(), 2u);
  EXPECT_EQ(ok->entries[1].description.at("en"), "B2");
}

TEST(Catalog, StartupItemJsonKeepsKeyOrderAndNulls) {
  const auto c = embedded();
  auto unknown = to_json(classify_startup(entry("LA:w", "Widget"), c, false));
  // Comparing the dumped text rather than parsed values makes the key order and the explicit nulls
  // part of the check.
  EXPECT_EQ(unknown.dump(),
            R"({"id":"LA:w","name":"Widget","publisher":null,"enabled":true,"class":"unknown",)"
            R"("description":null,"can_change":true})");
  auto steam = to_json(classify_startup(entry("LA:s", "Steam"), c, false));
  std::vector<std::string> keys;
  for (const auto& [k, v] : steam["description"].items()) keys.push_back(k);
  // Within the description the languages must come out sorted, so "cs" is first, and all 19 must
  // be present.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 19u);
  EXPECT_EQ(keys.front(), "cs");
}

}  // namespace
}  // namespace kolvex::core
