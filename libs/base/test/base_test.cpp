#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include <kolvex/base/poisonable.hpp>
#include <kolvex/base/state_file.hpp>

namespace fs = std::filesystem;

TEST(Poisonable, FailedHolderPoisonsLaterHolders) {
  kolvex::Poisonable<int> lock(1);
  EXPECT_EQ(*lock.with([](int& v) { return ++v; }), 2);
  EXPECT_THROW(lock.with([](int&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  auto again = lock.with([](int& v) { return v; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(StateFile, ReplacesWholeFileAndKeepsMode) {
  auto dir = fs::temp_directory_path() / ("kolvex-base-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = dir / "state.json";
  ASSERT_TRUE(kolvex::write_file_atomic(file, "one", 0640));
  ASSERT_TRUE(kolvex::write_file_atomic(file, "second"));
  EXPECT_EQ(*kolvex::read_file(file), "second");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_FALSE(kolvex::write_file_atomic(dir / "missing" / "x", "y"));
  EXPECT_FALSE(kolvex::read_file(dir / "nope"));
  fs::remove_all(dir);
}

#include <kolvex/base/strict_json.hpp>

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"x":[{"a":1},{"a":2}]})", true},
      {R"({"x":[{"a":1,"a":1}]})", false},
      {R"({"x":{"a":1},"y":{"a":1}})", true},
      {R"( [1,2] )", true},
      {R"({"a":1} x)", false},
      {R"({"a":)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kolvex::parse_strict(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(kolvex::parse_strict_ordered(c.text).has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(kolvex::parse_strict(R"({"a":1,"a":2})").error(), "repeated key \"a\" in an object");
}
