#include "plist_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <kolvex/platform/apps.hpp>
#include <kolvex/platform/disks.hpp>
#include <kolvex/platform/hardware.hpp>
#include <kolvex/platform/startup_items.hpp>
#include <kolvex/platform/updates_security.hpp>
#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

namespace kolvex::platform {
namespace {

// Other programs' property lists are read in the two forms macOS writes;
// newer libplist versions also take JSON and OpenStep text, which must read
// as absent with every version, as they do with Debian's.
TEST(PlistDoc, ReadsXmlAndBinaryOnly) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Name", plist_new_string("Ann"));
  char* bin = nullptr;
  std::uint32_t bin_size = 0;
  plist_to_bin(dict, &bin, &bin_size);
  char* xml = nullptr;
  std::uint32_t xml_size = 0;
  plist_to_xml(dict, &xml, &xml_size);
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(xml, nullptr);
  const std::string binary(bin, bin_size), text(xml, xml_size);
  plist_to_bin_free(bin);
  plist_to_xml_free(xml);
  plist_free(dict);

  struct Case {
    const char* name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"xml", text, true},
      {"binary", binary, true},
      {"json", R"({"Name": "Ann"})", false},
      {"openstep", R"({ Name = Ann; })", false},
      {"cut binary", binary.substr(0, binary.size() / 2), false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = PlistDoc::parse(c.bytes);
    ASSERT_EQ(doc.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(plist_text(plist_at(doc->root(), "Name")), "Ann");
    }
  }
}

using testsupport::BinaryPlist;
using testsupport::nested_xml_value;
using testsupport::xml_plist;

std::string binary_nested(std::size_t levels, bool dicts = false) {
  BinaryPlist b;
  return b.bytes(b.nested(levels, dicts));
}

// A property list nested too deep is refused before libplist builds it,
// and one within the cap is read, in both forms, however its tags and
// objects are laid out.
TEST(PlistDoc, NestingIsCheckedBeforeTheTreeIsBuilt) {
  const std::size_t cap = max_plist_depth;
  // Object 0 is an array holding itself.
  BinaryPlist loop;
  const std::string looped = loop.bytes(loop.array({loop.next()}));
  // Each array holds the one below twice: 60 levels unfold into 2^60
  // elements, which libplist would make one by one.
  BinaryPlist bomb;
  BinaryPlist::Ref doubled = bomb.array({});
  for (int i = 0; i < 60; ++i) doubled = bomb.array({doubled, doubled});
  // Twenty arrays holding one string each: shared leaves are how writers
  // save space, and are read.
  BinaryPlist shared;
  const BinaryPlist::Ref word = shared.string("same");
  std::vector<BinaryPlist::Ref> holders;
  for (int i = 0; i < 20; ++i) holders.push_back(shared.array({word, word}));
  const std::string sharing = shared.bytes(shared.array(holders));
  // Dictionaries and arrays taking turns.
  const auto mixed = [](std::size_t levels) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += i % 2 ? "<array>" : i + 1 < levels ? "<dict><key>k</key>" : "<dict>";
      close.insert(0, i % 2 ? "</array>" : "</dict>");
    }
    return open + close;
  };
  // Tags as a writer may space them.
  const auto spaced = [](std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += "<array\n>";
    for (std::size_t i = 0; i < levels; ++i) s += "</array >";
    return s;
  };
  std::string side_by_side = "<array>";
  for (std::size_t i = 0; i < 2 * cap; ++i) side_by_side += i % 2 ? "<array />" : "<array/>";
  side_by_side += "</array>";
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"xml arrays at the cap", xml_plist(nested_xml_value(cap)), true},
      {"xml arrays past the cap", xml_plist(nested_xml_value(cap + 1)), false},
      {"xml dictionaries at the cap", xml_plist(nested_xml_value(cap, true)), true},
      {"xml dictionaries past the cap", xml_plist(nested_xml_value(cap + 1, true)), false},
      {"xml mixed at the cap", xml_plist(mixed(cap)), true},
      {"xml mixed past the cap", xml_plist(mixed(cap + 1)), false},
      {"xml 60,000 arrays", xml_plist(nested_xml_value(60'000)), false},
      {"xml 60,000 dictionaries", xml_plist(nested_xml_value(60'000, true)), false},
      {"xml spaced tags at the cap", xml_plist(spaced(cap)), true},
      {"xml spaced tags past the cap", xml_plist(spaced(cap + 1)), false},
      {"xml empty arrays side by side", xml_plist(side_by_side), true},
      {"xml tags inside a comment and a CDATA section",
       xml_plist("<!-- " + nested_xml_value(2 * cap) + " --><dict><key>Name</key><string><![CDATA[" +
                 nested_xml_value(2 * cap).substr(0, 2 * cap * 7) + "]]></string></dict>"),
       true},
      {"xml closing the wrong kind", xml_plist("<array><dict></array></dict>"), false},
      {"xml closing what was never opened", xml_plist("<dict></dict></array>"), false},
      {"binary arrays at the cap", binary_nested(cap), true},
      {"binary arrays past the cap", binary_nested(cap + 1), false},
      {"binary dictionaries at the cap", binary_nested(cap, true), true},
      {"binary dictionaries past the cap", binary_nested(cap + 1, true), false},
      {"binary 60,000 arrays", binary_nested(60'000), false},
      {"binary array holding itself", looped, false},
      {"binary elements shared 2^60 times", bomb.bytes(doubled), false},
      {"binary strings shared", sharing, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plist_shape_ok(c.bytes), c.read);
    EXPECT_EQ(PlistDoc::parse(c.bytes).has_value(), c.read);
    // Refused at once, not after libplist unfolded it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  auto cdata = PlistDoc::parse(xml_plist("<dict><key>Name</key><string><![CDATA[<array>]]></string></dict>"));
  ASSERT_TRUE(cdata);
  EXPECT_EQ(plist_text(plist_at(cdata->root(), "Name")), "<array>");
}

// Every reader of other programs' property lists, on the stack of each kind
// of thread it runs on: a deep list is left out as unreadable, and one at
// the cap is read, libplist's own recursion and all.
TEST(PlistDoc, ADeepListIsLeftOutOnEveryThreadOfTheProgram) {
  const std::string agent_head = "<dict><key>Label</key><string>com.deep</string><key>RunAtLoad</key><true/>"
                                 "<key>CFBundleName</key><string>Deep</string><key>VolumeName</key><string>Deep</string>"
                                 "<key>Deep</key>";
  const auto as_agent = [&](std::size_t levels, bool dicts) {
    return xml_plist(agent_head + nested_xml_value(levels, dicts) + "</dict>");
  };
  const auto binary_agent = [](std::size_t levels, bool dicts) {
    BinaryPlist b;
    const auto deep = b.nested(levels, dicts);
    const auto name = b.string("Deep");
    return b.bytes(b.dict({{b.string("Label"), b.string("com.deep")},
                           {b.string("RunAtLoad"), b.boolean(true)},
                           {b.string("CFBundleName"), name},
                           {b.string("VolumeName"), name},
                           {b.string("Deep"), deep}}));
  };
  // The cap counts the outer dictionary too.
  const std::size_t within = max_plist_depth - 1;
  for (std::size_t stack : {testsupport::kProbeThreadStack, testsupport::kMacThreadStack}) {
    SCOPED_TRACE(stack);
    testsupport::run_on_stack(stack, [&] {
      for (bool dicts : {false, true}) {
        SCOPED_TRACE(dicts ? "dictionaries" : "arrays");
        for (const auto& deep : {as_agent(60'000, dicts), binary_agent(60'000, dicts)}) {
          EXPECT_FALSE(parse_launch_agent(deep));
          EXPECT_FALSE(parse_info_plist(deep));
          EXPECT_FALSE(parse_diskutil_info(deep));
          EXPECT_FALSE(parse_install_history(deep, 1'700'000'000));
          EXPECT_FALSE(parse_battery_registry(deep));
        }
        for (const auto& fine : {as_agent(within, dicts), binary_agent(within, dicts)}) {
          EXPECT_EQ(parse_launch_agent(fine).value_or(LaunchAgent{}).label, "com.deep");
          EXPECT_EQ(parse_info_plist(fine).value_or(BundleInfo{}).name, "Deep");
          EXPECT_EQ(parse_diskutil_info(fine).value_or(DiskutilInfo{}).volume_name, "Deep");
        }
      }
    });
  }
}

}  // namespace
}  // namespace kolvex::platform
