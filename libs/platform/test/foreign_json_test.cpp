// JSON other programs wrote, read on the stacks of the threads that read it:
// a probe thread's 2 MiB and a Mac worker thread's 512 KB.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <kolvex/base/strict_json.hpp>
#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

#include "browser_util.hpp"
#include "temp_folder.hpp"

namespace kolvex::platform {
namespace {

using testsupport::nested_json;

// At the cap every reader gives a value that can be copied, compared,
// dumped and dropped within the smaller stack; past it, however far, every
// reader refuses without building anything deep.
TEST(ForeignJson, EveryReaderStaysWithinAWorkerThreadsStack) {
  testfs::TempFolder folder;
  const auto file = folder.path() / "Preferences";
  const auto from_file = [&](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return parse_foreign_json(file, 64u << 20, /*comments=*/true);
  };
  for (std::size_t stack : {testsupport::kProbeThreadStack, testsupport::kMacThreadStack}) {
    SCOPED_TRACE(stack);
    testsupport::run_on_stack(stack, [&] {
      for (bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        const std::string at_cap = nested_json(max_json_depth, objects);
        auto strict = parse_strict(at_cap);
        auto ordered = parse_strict_ordered(at_cap);
        auto limited = parse_limited(at_cap);
        auto foreign = from_file(at_cap);
        ASSERT_TRUE(strict && ordered && limited && foreign);
        const nlohmann::json copy = *strict;
        const nlohmann::ordered_json ordered_copy = *ordered;
        EXPECT_TRUE(copy == *limited && copy == *foreign && ordered_copy == *ordered);
        EXPECT_EQ(copy.dump(), at_cap);
        EXPECT_EQ(ordered_copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), at_cap);

        for (std::size_t levels : {max_json_depth + 1, std::size_t{400'000}}) {
          const std::string deep = nested_json(levels, objects);
          EXPECT_FALSE(parse_strict(deep));
          EXPECT_FALSE(parse_strict_ordered(deep));
          EXPECT_FALSE(parse_limited(deep, true));
          EXPECT_FALSE(from_file(deep));
        }
      }
    });
  }
}

}  // namespace
}  // namespace kolvex::platform
