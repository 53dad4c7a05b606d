#include "plist_reader.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <kolvex/platform/apps.hpp>
#include <kolvex/platform/disks.hpp>
#include <kolvex/platform/hardware.hpp>
#include <kolvex/platform/startup_items.hpp>
#include <kolvex/platform/updates_security.hpp>
#include <kolvex/testsupport/deep_documents.hpp>
#include <kolvex/testsupport/thread_stack.hpp>

#include "file_tree.hpp"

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

// The processor time this thread has used: what a check costs, however
// busy the machine is.
std::chrono::nanoseconds thread_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// An Info.plist of 4 MB, nearly all of it one-byte references to one value:
// 4.19 million elements once libplist has copied the value at every use.
std::string fanned_out_info_plist() {
  BinaryPlist b(1);
  const auto yes = b.boolean(true);
  return b.bytes(b.dict({{b.string("CFBundleName"), b.string("Fanned")},
                         {b.string("Flags"), b.repeated(yes, 4'190'000)}}));
}

// An install history of the shape macOS writes (XML, tab-indented; mostly
// silent data updates with one package each, some apps, now and then a
// system update of twenty packages), as large as a property list may be.
std::string install_history_at_size_limit() {
  std::string body = "<array>\n";
  const std::string tail = "</array>";
  const std::size_t room = max_plist_bytes - xml_plist(tail).size();
  for (int i = 0;; ++i) {
    const auto pair = [](const char* k, const std::string& v) {
      return std::string("\t\t<key>") + k + "</key>\n\t\t<string>" + v + "</string>\n";
    };
    const int kind = i % 50;
    const bool data = kind < 35, store = kind >= 35 && kind < 45, system = kind == 49;
    const std::string n = std::to_string(i);
    std::string entry = "\t<dict>\n\t\t<key>date</key>\n\t\t<date>2019-10-08T17:06:28Z</date>\n";
    entry += pair("displayName", data ? "XProtectPlistConfigData" : store ? "Store App " + n : "Tool " + n);
    entry += pair("displayVersion", "2." + n);
    entry += pair("processName", data || system ? "softwareupdated" : store ? "appstoreagent" : "Installer");
    if (data) entry += pair("contentType", "config-data");
    entry += "\t\t<key>packageIdentifiers</key>\n\t\t<array>\n";
    const int packages = system ? 20 : data || store ? 1 : 3;
    for (int p = 0; p < packages; ++p)
      entry += "\t\t\t<string>com.apple.pkg.XProtectPlistConfigData_10_15.16U" + n + "." + std::to_string(p) +
               "</string>\n";
    entry += "\t\t</array>\n\t</dict>\n";
    if (body.size() + entry.size() > room) break;
    body += entry;
  }
  return xml_plist(body + tail);
}

// Writers share an object wherever it is used twice, and libplist copies it
// at every use: such files are read, and what one may unfold into is
// bounded by element and text budgets with every use counted, measured
// without unfolding it.
TEST(PlistDoc, SharedObjectsCountAtEveryUse) {
  const PlistLimits within;
  const auto limits = [](std::uint64_t elements, std::uint64_t text = max_plist_text_bytes) {
    return PlistLimits{max_plist_depth, elements, text};
  };
  // Two uses of an array holding one four-letter word three times: 9
  // elements holding 24 bytes of text; as UTF-16, 72 (three bytes a unit,
  // what libplist sets aside for its UTF-8).
  const auto diamond = [](bool utf16) {
    BinaryPlist b(1);
    const auto word = utf16 ? b.utf16(u"\u00e9t\u00e9s") : b.string("word");
    const auto three = b.array({word, word, word});
    return b.bytes(b.array({three, three}));
  };
  // An array `levels` deep used twice: beside the root and under a chain
  // of `chain` arrays, the deeper use met first or second.
  const auto deep_twice = [](std::size_t levels, std::size_t chain, bool deeper_first) {
    BinaryPlist b;
    const auto deep = b.nested(levels);
    auto above = deep;
    for (std::size_t i = 0; i < chain; ++i) above = b.array({above});
    return b.bytes(deeper_first ? b.array({above, deep}) : b.array({deep, above}));
  };
  // Two arrays sharing a third, which holds the second.
  BinaryPlist looping;
  const auto loop_root = looping.array({1, 2});
  looping.array({3});
  looping.array({3});
  looping.array({2});
  // A 64 KB text used 600 times: 38 MB of copies in a file of 66 KB.
  BinaryPlist texts(2);
  const auto long_text = texts.string(std::string(64 << 10, 'x'));
  // More objects than the budget, though the root uses one.
  BinaryPlist unused(1);
  const auto lone = unused.string("lone");
  for (int i = 0; i < 12; ++i) unused.boolean(true);
  std::string many_elements = "<array>";
  for (std::uint64_t i = 0; i < max_plist_elements; ++i) many_elements += "<true/>";
  many_elements += "</array>";
  const std::string history = install_history_at_size_limit();
  ASSERT_GT(history.size(), max_plist_bytes - 4096);
  struct Case {
    const char* name;
    std::string bytes;
    PlistLimits limits;
    bool ok;
  } cases[] = {
      {"plistlib's launch agent repeating one dictionary 5,000 times", testing::fixture("agent_shared_calendar.bplist"),
       within, true},
      {"plistlib's Info.plist whose document types share one dictionary",
       testing::fixture("app_info_shared_types.bplist"), within, true},
      {"elements at the budget", diamond(false), limits(9), true},
      {"elements past the budget", diamond(false), limits(8), false},
      {"text at the budget", diamond(false), limits(9, 24), true},
      {"text past the budget", diamond(false), limits(9, 23), false},
      {"UTF-16 text at the budget", diamond(true), limits(9, 72), true},
      {"UTF-16 text past the budget", diamond(true), limits(9, 71), false},
      {"a shared array reaching the depth cap, deeper use first", deep_twice(50, 49, true), within, true},
      {"a shared array reaching the depth cap, deeper use second", deep_twice(50, 49, false), within, true},
      {"a shared array past the depth cap, deeper use first", deep_twice(50, 50, true), within, false},
      {"a shared array past the depth cap, deeper use second", deep_twice(50, 50, false), within, false},
      {"a loop behind a shared array", looping.bytes(loop_root), within, false},
      {"4 MB of 4.19 million references to one value", fanned_out_info_plist(), within, false},
      {"64 KB of text used 600 times", texts.bytes(texts.repeated(long_text, 600)), within, false},
      {"more objects than the budget", unused.bytes(unused.array({lone})), limits(12), false},
      {"xml elements past the budget", xml_plist(many_elements), within, false},
      {"xml elements at the budget", xml_plist(many_elements), limits(max_plist_elements + 2), true},
      {"an install history of real shape at the size limit", history, within, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = thread_time();
    EXPECT_EQ(plist_shape_ok(c.bytes, c.limits), c.ok);
    // Linear in the file, whatever it unfolds into.
    EXPECT_LT(thread_time() - start, std::chrono::seconds(1));
  }
  // What is refused is refused at once, without libplist unfolding it, and
  // the shared containers read as the writer wrote them.
  for (const auto* name : {"4 MB of 4.19 million references to one value", "64 KB of text used 600 times",
                           "xml elements past the budget"}) {
    SCOPED_TRACE(name);
    const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.name == std::string_view(name); });
    const auto start = thread_time();
    EXPECT_FALSE(PlistDoc::parse(c.bytes));
    EXPECT_FALSE(parse_info_plist(c.bytes));
    EXPECT_LT(thread_time() - start, std::chrono::seconds(1));
  }
  auto agent = PlistDoc::parse(cases[0].bytes);
  ASSERT_TRUE(agent);
  plist_t times = plist_at(agent->root(), "StartCalendarInterval");
  ASSERT_TRUE(plist_is_array(times));
  ASSERT_EQ(plist_array_get_size(times), 5000u);
  for (std::uint32_t i : {0u, 4999u}) {
    plist_t hour = plist_at(plist_array_get_item(times, i), "Hour");
    ASSERT_NE(hour, nullptr);
    std::uint64_t value = 0;
    plist_get_uint_val(hour, &value);
    EXPECT_EQ(value, 9u);
  }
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
