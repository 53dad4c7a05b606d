#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>

#include <kolvex/app/assets.hpp>

using namespace kolvex::app;
namespace fs = std::filesystem;

TEST(Assets, EveryBuiltFileRoundTripsByteForByte) {
  fs::path dist = KOLVEX_UI_DIST;
  int seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(in)), {});
    auto path = "/" + fs::relative(e.path(), dist).generic_string();
    auto got = lookup_asset(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, want) << path;
    ++seen;
  }
  EXPECT_GT(seen, 0);
  EXPECT_EQ(*lookup_asset("/"), *lookup_asset("/index.html"));
}

TEST(Assets, OddRequestPathsAreNotFound) {
  for (auto p : {"/../index.html", "/assets/../index.html", "/%2e%2e/index.html", "/index.html?x=1",
                 "/index.html#top", "//index.html", "/./index.html", "/nope.js", "index.html", "",
                 "/assets\\x.js"}) {
    auto r = lookup_asset(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), AssetMiss::not_found) << p;
  }
}

TEST(Assets, CorruptRowIsAnErrorNotACrash) {
  std::string good(256, '\0');
  std::size_t n = good.size();
  std::string text = "hello";
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &n,
                                    reinterpret_cast<uint8_t*>(good.data())));
  good.resize(n);
  std::string truncated = good.substr(0, good.size() - 1);
  AssetRow rows[] = {{"/good.txt", good}, {"/bad.txt", "\xff\xfe garbage"}, {"/cut.txt", truncated}};
  EXPECT_EQ(*lookup_asset(rows, "/good.txt"), "hello");
  EXPECT_EQ(lookup_asset(rows, "/bad.txt").error(), AssetMiss::corrupt);
  EXPECT_EQ(lookup_asset(rows, "/cut.txt").error(), AssetMiss::corrupt);
  EXPECT_EQ(mime_type("/assets/a.js"), "text/javascript");
}
