/*
 * Pins the exact wording of four HostError kinds: a detail is appended after a fixed prefix, or no
 * detail is taken.
 */
#include <gtest/gtest.h>
#include <kolvex/platform/host_error.hpp>
using kolvex::platform::HostError;
TEST(HostError, DisplayTexts) {
  EXPECT_EQ(HostError::not_found("x").display(), "item not found: x");
  EXPECT_EQ(HostError::unsupported().display(), "not supported on this platform");
  EXPECT_EQ(HostError::os("boom").display(), "os error: boom");
  EXPECT_EQ(HostError::needs_admin().display(), "needs administrator rights");
}
