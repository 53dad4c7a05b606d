#include <gtest/gtest.h>

#include <set>

#include <kolvex/app/config.hpp>
#include <kolvex/app/updater.hpp>

using namespace kolvex::app;

TEST(AppConfig, PolicyWindowAndPermissions) {
  auto c = build_context();
  EXPECT_EQ(c.identifier, "com.kolvex.app");
  EXPECT_FALSE(c.window.visible);
  EXPECT_EQ(c.csp.at("connect-src").size(), 84u);
  EXPECT_EQ(c.csp.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(c.csp_header().find("base-uri 'self'; connect-src"), 0u);
  ASSERT_TRUE(c.updater());
  EXPECT_EQ(c.updater()->pubkey.size(), 152u);
  EXPECT_TRUE(c.has_updater());

  std::set<std::string> distinct;
  for (const auto& a : c.allowed) distinct.insert(a.command);
  EXPECT_EQ(distinct.size(), 106u);
  EXPECT_EQ(c.allowed.size(), 108u);
  EXPECT_TRUE(c.allows("main", "plugin:window|minimize"));
  EXPECT_TRUE(c.allows("main", "plugin:autostart|enable"));
  for (auto refused : {"plugin:window|hide", "plugin:window|set_size", "plugin:updater|check"})
    EXPECT_FALSE(c.allows("main", refused)) << refused;
  EXPECT_FALSE(c.allows("other", "plugin:window|minimize"));
  EXPECT_EQ(c.icon.rgba.size(), 4096u);
}

// The updater registers from the built-in entry and refuses an entry it
// could never use, so a broken configuration stops the start, not an update.
TEST(AppConfig, UpdaterRegistersOnlyFromAUsableEntry) {
  auto c = build_context();
  auto updater = Updater::from_config(c);
  ASSERT_TRUE(updater) << updater.error();
  EXPECT_EQ(updater->endpoint, "https://kolvex.app/download/latest.json");
  // The id minisign prints (B3E93144A52EDEBD) is stored little-endian.
  EXPECT_EQ(updater->key.id, (std::array<std::uint8_t, 8>{0xbd, 0xde, 0x2e, 0xa5, 0x44, 0x31, 0xe9, 0xb3}));

  const auto good_key = c.updater()->pubkey;
  struct Case {
    const char* what;
    nlohmann::json entry;
    const char* error;
  } cases[] = {
      {"no endpoint", {{"pubkey", good_key}}, "need an endpoint"},
      {"endpoint not a text", {{"endpoints", {42}}, {"pubkey", good_key}}, "need an endpoint"},
      {"plain http", {{"endpoints", {"http://kolvex.app/latest.json"}}, {"pubkey", good_key}}, "must use https"},
      {"key not base64", {{"endpoints", {"https://kolvex.app/x"}}, {"pubkey", "***"}}, "not base64"},
      // base64 of "untrusted comment: x\nRWQ=\n": a key line far too short
      {"short key", {{"endpoints", {"https://kolvex.app/x"}}, {"pubkey", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="}},
       "not an Ed25519 key"},
      // base64 of "hello\n"
      {"no comment", {{"endpoints", {"https://kolvex.app/x"}}, {"pubkey", "aGVsbG8K"}}, "no comment line"},
  };
  for (const auto& k : cases) {
    auto broken = c;
    broken.plugins["updater"] = k.entry;
    auto r = Updater::from_config(broken);
    ASSERT_FALSE(r) << k.what;
    EXPECT_NE(r.error().find(k.error), std::string::npos) << k.what << ": " << r.error();
  }
}
