#include <gtest/gtest.h>

#include <kolvex/platform/host.hpp>

namespace kolvex::platform {
namespace {

TEST(Ipv4, ParsesOnlyStrictDottedQuads) {
  EXPECT_EQ(Ipv4::parse("192.168.1.10")->to_string(), "192.168.1.10");
  EXPECT_EQ(Ipv4::parse("0.0.0.0")->to_string(), "0.0.0.0");
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "01.2.3.4", " 1.2.3.4",
                          "1.2.3.4 ", "1..3.4", "+1.2.3.4", "1.2.3.4.5", "1000.2.3.4"})
    EXPECT_FALSE(Ipv4::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kolvex::platform
