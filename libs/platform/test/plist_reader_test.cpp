#include "plist_reader.hpp"

#include <gtest/gtest.h>

#include <string>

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
    if (c.read) EXPECT_EQ(plist_text(plist_at(doc->root(), "Name")), "Ann");
  }
}

}  // namespace
}  // namespace kolvex::platform
