#include <gtest/gtest.h>

#include <set>

#include <kolvex/app/config.hpp>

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
