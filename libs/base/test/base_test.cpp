#include <gtest/gtest.h>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <kolvex/base/curl_library.hpp>
#include <kolvex/base/numbers.hpp>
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

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include <kolvex/base/foreign_file.hpp>

// What another program may have left where a file was expected is refused at
// once: a reader that waited on a pipe would stall the whole check.
TEST(ForeignFile, ReadsOnlyRegularFilesUpToTheCap) {
  auto dir = fs::temp_directory_path() / ("kolvex-foreign-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::ofstream(dir / "ten") << "0123456789";
  fs::create_symlink(dir / "ten", dir / "link");

  struct Case {
    fs::path path;
    std::size_t limit;
    int refusal;  // 0: read
  } cases[] = {
      {dir / "pipe", 100, EINVAL}, {dir / "sock", 100, ENXIO}, {"/dev/zero", 100, EINVAL},
      {dir, 100, EISDIR},          {dir / "nope", 100, ENOENT}, {dir / "ten", 9, EFBIG},
      {dir / "ten", 10, 0},        {dir / "link", 10, 0},
  };
  for (const auto& c : cases) {
    auto got = kolvex::read_foreign_file(c.path, c.limit);
    if (c.refusal == 0) {
      EXPECT_EQ(got.value_or("?"), "0123456789") << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().code, c.refusal) << c.path;
      EXPECT_FALSE(got.error().text.empty());
    }
  }
  EXPECT_FALSE(kolvex::read_file(dir / "pipe"));
  EXPECT_FALSE(kolvex::is_regular_file_path(dir / "pipe"));
  EXPECT_TRUE(kolvex::is_regular_file_path(dir / "link"));
  ::close(sock);
  fs::remove_all(dir);
}

// Nesting is capped while parsing: a document of nothing but brackets is
// refused early, and nothing deeper than the cap is ever built.
TEST(StrictJson, NestingDeeperThanTheCapIsMalformed) {
  auto nested = [](std::size_t depth, char open, char close, std::string_view inner = "") {
    std::string s(depth, open);
    s += inner;
    s.append(depth, close);
    return s;
  };
  auto objects = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s.append(depth, '}');
    return s;
  };
  const std::size_t cap = kolvex::max_json_depth;
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(cap, '[', ']'), true},
      {nested(cap + 1, '[', ']'), false},
      {objects(cap), true},
      {objects(cap + 1), false},
      {nested(200000, '[', ']'), false},
      {std::string(32u << 20, '['), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kolvex::parse_strict(c.text).has_value(), c.ok) << c.text.size();
    EXPECT_EQ(kolvex::parse_strict_ordered(c.text).has_value(), c.ok) << c.text.size();
    EXPECT_EQ(kolvex::parse_limited(c.text).has_value(), c.ok) << c.text.size();
  }
  EXPECT_EQ(kolvex::parse_limited(nested(cap + 1, '[', ']')).error(),
            "nested deeper than " + std::to_string(cap) + " levels");
  // Other programs' documents are read the way their own readers read them.
  EXPECT_EQ(kolvex::parse_limited(R"({"a":1,"a":2})").value(), nlohmann::json::parse(R"({"a":2})"));
}

namespace {

[[maybe_unused]] bool curl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libcurl") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(CurlLibrary, LoadedOnFirstUseOnly) {
#ifdef __linux__
  // Nothing in a program that has not downloaded anything has loaded it.
  EXPECT_FALSE(curl_mapped());
#endif
  auto lib = kolvex::base::curl_library();
  ASSERT_TRUE(lib) << lib.error();
#ifdef __linux__
  EXPECT_TRUE(curl_mapped());
#endif
  EXPECT_EQ(*kolvex::base::curl_library(), *lib);

  const auto& api = **lib;
  CURLU* url = api.url();
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(api.url_set(url, CURLUPART_URL, "https://kolvex.app:8443/a?b", 0), CURLUE_OK);
  char* host = nullptr;
  ASSERT_EQ(api.url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "kolvex.app");
  api.free(host);
  api.url_cleanup(url);
  EXPECT_STREQ(api.easy_strerror(CURLE_OK), "No error");
}

TEST(CurlLibrary, MissingOrWrongLibraryIsAClearError) {
  auto missing = kolvex::base::load_curl_library("libcurl-that-is-not-there.so");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("the download library (libcurl) could not be loaded: ")) << missing.error();
#ifdef __linux__
  auto wrong = kolvex::base::load_curl_library("libm.so.6");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "the download library (libcurl) is too old: it has no curl_global_init");
#endif
}

// The reader stands in for std::from_chars, which the Mac lacks for doubles:
// here, where both exist, every text must come out exactly as from_chars has it.
TEST(ReadDouble, AgreesWithFromChars) {
  const char* texts[] = {
      "0", "-0", "12", "12.5", "-12.5", ".5", "5.", "1e3", "1E-3", "-2.5e+2", "0.1", "123456789012345678901234567890",
      "1e308", "4.9e-324", "inf", "-Infinity", "nan", "NaN(123)",
      // refused by both
      "", "-", ".", "e3", "1e", "+1", " 1", "1 ", "1,5", "0x1p3", "-0x10", "1..2", "--1", "1e999", "-1e999",
      "1e-999", "infinit", "abc"};
  for (const char* t : texts) {
    const std::string_view text(t);
    double expected = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool whole = ec == std::errc() && end == text.data() + text.size();
    const auto got = kolvex::read_double(text);
    ASSERT_EQ(got.has_value(), whole) << '"' << text << '"';
    if (!whole) continue;
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(*got)) << text;
    } else {
      EXPECT_EQ(*got, expected) << text;
      EXPECT_EQ(std::signbit(*got), std::signbit(expected)) << text;
    }
  }
  // A text with a NUL inside is not one number.
  EXPECT_FALSE(kolvex::read_double(std::string_view("1\0" "2", 3)));
}
