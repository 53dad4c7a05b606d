// The Mac app's Info.plist, rendered from its template as the Mac build
// renders it, read back the way the system reads it. A wrong key or value
// costs the owner on a Mac: no notifications, links that open nothing, a
// program ended the moment it opens the microphone.

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <kolvex/app/config.hpp>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Plist {
  plist_t root = nullptr;
  explicit Plist(const std::string& xml) { plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root); }
  ~Plist() {
    if (root) plist_free(root);
  }
  Plist(const Plist&) = delete;
  Plist& operator=(const Plist&) = delete;
};

// The string held by `node`, or a note saying what it is instead.
std::string text_of(plist_t node) {
  if (!node) return "(missing)";
  if (plist_get_node_type(node) != PLIST_STRING) return "(not a string)";
  char* s = nullptr;
  plist_get_string_val(node, &s);
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

std::set<std::string> keys_of(plist_t dict) {
  std::set<std::string> out;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it, &key, &value);
    if (!key) break;
    out.insert(key);
    std::free(key);
  }
  std::free(it);
  return out;
}

std::vector<std::string> strings_of(plist_t array) {
  std::vector<std::string> out;
  if (!array || plist_get_node_type(array) != PLIST_ARRAY) return out;
  for (uint32_t i = 0; i < plist_array_get_size(array); ++i) out.push_back(text_of(plist_array_get_item(array, i)));
  return out;
}

}  // namespace

TEST(MacApp, TheInfoPlistCarriesTheAppsNameVersionLinksAndReasons) {
  const auto config = kolvex::app::build_context();
  Plist plist(slurp(KOLVEX_INFO_PLIST));
  ASSERT_NE(plist.root, nullptr) << "not a property list: " << KOLVEX_INFO_PLIST;
  ASSERT_EQ(plist_get_node_type(plist.root), PLIST_DICT);

  const std::map<std::string, std::string> strings{
      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"CFBundleDevelopmentRegion", "en"},
      {"CFBundleIdentifier", config.identifier},
      {"CFBundleName", config.product_name},
      {"CFBundleDisplayName", config.product_name},
      // The Mac build names its executable after the product.
      {"CFBundleExecutable", config.product_name},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleShortVersionString", config.version},
      {"CFBundleVersion", config.version},
      {"LSMinimumSystemVersion", "13.0"},
      {"NSPrincipalClass", "NSApplication"},
      {"NSMicrophoneUsageDescription",
       "Kolvex uses the microphone only while you ask it a question out loud. What you say is turned into text on "
       "this Mac."},
      {"NSAppleEventsUsageDescription",
       "Kolvex controls other apps only for something you asked for, such as closing an app you chose, or a fix or "
       "repair that needs the Finder or the Dock."},
  };
  for (const auto& [key, want] : strings) EXPECT_EQ(text_of(plist_dict_get_item(plist.root, key.c_str())), want) << key;
  EXPECT_EQ(config.identifier, "com.kolvex.app");
  EXPECT_EQ(config.product_name, "Kolvex");

  auto* hidpi = plist_dict_get_item(plist.root, "NSHighResolutionCapable");
  ASSERT_NE(hidpi, nullptr);
  ASSERT_EQ(plist_get_node_type(hidpi), PLIST_BOOLEAN);
  uint8_t on = 0;
  plist_get_bool_val(hidpi, &on);
  EXPECT_TRUE(on);

  // The system learns the link scheme from here alone; it must be the one the
  // deep-link facility listens for.
  auto* types = plist_dict_get_item(plist.root, "CFBundleURLTypes");
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(plist_get_node_type(types), PLIST_ARRAY);
  ASSERT_EQ(plist_array_get_size(types), 1u);
  auto* link = plist_array_get_item(types, 0);
  ASSERT_EQ(plist_get_node_type(link), PLIST_DICT);
  EXPECT_EQ(text_of(plist_dict_get_item(link, "CFBundleURLName")), config.identifier);
  auto schemes = strings_of(plist_dict_get_item(link, "CFBundleURLSchemes"));
  EXPECT_EQ(schemes, std::vector<std::string>{"kolvex"});
  EXPECT_EQ(schemes, config.plugins.at("deep-link").at("desktop").at("schemes").get<std::vector<std::string>>());

  // Nothing else, and no key misspelt beside the right one.
  auto want_keys = std::set<std::string>{"NSHighResolutionCapable", "CFBundleURLTypes"};
  for (const auto& [key, value] : strings) want_keys.insert(key);
  EXPECT_EQ(keys_of(plist.root), want_keys);
}

TEST(MacApp, TheVersionIsWrittenOnceAndInAFormTheSystemTakes) {
  const auto config = kolvex::app::build_context();
  // Up to three whole numbers: the form both bundle versions must have.
  EXPECT_TRUE(std::regex_match(config.version, std::regex(R"(\d+(\.\d+){0,2})"))) << config.version;
  // The template names the configuration's values and holds none of its own.
  auto tmpl = slurp(KOLVEX_INFO_PLIST_TEMPLATE);
  ASSERT_FALSE(tmpl.empty());
  EXPECT_EQ(tmpl.find(config.version), std::string::npos);
  EXPECT_EQ(tmpl.find(config.identifier), std::string::npos);
  EXPECT_EQ(slurp(KOLVEX_INFO_PLIST).find('@'), std::string::npos);
}
