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
