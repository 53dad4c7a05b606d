#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "system_harness.hpp"

using kolvex::app::testing::SystemHarness;
using kolvex::platform::fail;
using kolvex::platform::HostError;

TEST(SystemCommands, ComputerNameIsNullOnAnyFailureAndEscapedOtherwise) {
  SystemHarness h;
  EXPECT_EQ(h.call("computer_name"), "null");  // unsupported
  h.host->on_machine_name = [] { return fail(HostError::os("scutil: exit status: 1")); };
  EXPECT_EQ(h.call("computer_name"), "null");
  h.host->on_machine_name = [] { return std::string("Ann's \"Mac\" \\ 2"); };
  EXPECT_EQ(h.call("computer_name"), R"("Ann's \"Mac\" \\ 2")");
}

TEST(SystemCommands, HomeNameIsTheHomeFoldersLastPartOrNull) {
  SystemHarness h;
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "null"},
      {"/Users/ann", R"("ann")"},
      {"/Users/Ann Smith/", R"("Ann Smith")"},
      {"/", "null"},
      {"", "null"},
  };
  for (const auto& [home, want] : cases) {
    h.managed.state->home = home;
    EXPECT_EQ(h.call("home_name"), want) << home.value_or("(none)");
  }
}

TEST(SystemCommands, WifiSignalIsAPercentOrNull) {
  SystemHarness h;
  struct Case {
    kolvex::platform::HostResult<std::optional<std::uint8_t>> quality;
    const char* want;
  } cases[] = {
      {std::optional<std::uint8_t>(0), "0"},
      {std::optional<std::uint8_t>(100), "100"},
      {std::optional<std::uint8_t>(72), "72"},
      {std::optional<std::uint8_t>(), "null"},  // Wi-Fi off or no network
      {fail(HostError::needs_admin()), "null"},
  };
  for (const auto& c : cases) {
    h.host->on_wifi_quality = [&] { return c.quality; };
    EXPECT_EQ(h.call("wifi_signal"), c.want);
  }
}

TEST(SystemCommands, MissingStateIsTheShellsError) {
  SystemHarness h;
  h.managed.state.reset();
  EXPECT_EQ(h.call("computer_name").rfind("error: ", 0), 0u);
}
