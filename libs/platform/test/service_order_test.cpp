#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <kolvex/platform/runners.hpp>

#include "file_tree.hpp"

namespace kolvex::platform {
namespace {

std::string fixture(const std::string& name) { return testing::fixture("networksetup/" + name); }

TEST(ServiceOrder, RecordedListingsKeepWifiAndWiredPortsInOrder) {
  struct Case {
    const char* file;
    std::vector<ServiceEntry> want;
  };
  const Case cases[] = {
      {"listnetworkserviceorder-macbook.txt",
       {{"USB 10/100/1000 LAN", "en7", true, false},
        {"Wi-Fi", "en0", false, false},
        {"Ethernet (Office)", "en1", true, true},
        {"iPhone USB", "en8", true, false},
        {"Thunderbolt Ethernet Slot 1", "en5", true, true}}},
      // Adapters whose port is named after their chip are wired all the same.
      {"listnetworkserviceorder-usb-adapters.txt",
       {{"AX88179A", "en9", true, false},
        {"USB 10/100/1000 LAN", "en5", true, false},
        {"USB 10/100/1000 LAN 2", "en11", true, false},
        {"Wi-Fi", "en0", false, false}}},
      {"listnetworkserviceorder-older.txt",
       {{"AirPort", "en1", false, false}, {"Built-in Ethernet", "en0", true, false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_service_order(fixture(c.file)), c.want) << c.file;
  }
}

TEST(ServiceOrder, LinesThatCannotBeUsedAreSkipped) {
  struct Case {
    const char* what;
    std::string listing;
    std::vector<ServiceEntry> want;
  };
  const Case cases[] = {
      {"port line without a service line",
       "(Hardware Port: Wi-Fi, Device: en0)\n", {}},
      {"port line without the device separator drops the service",
       "(1) Wi-Fi\n(Hardware Port: Wi-Fi)\n(Hardware Port: Wi-Fi, Device: en0)\n", {}},
      {"a newer service line replaces a pending one",
       "(1) Old\n(2) New\n(Hardware Port: Wi-Fi, Device: en0)\n", {{"New", "en0", false, false}}},
      {"a line with a mark that is not a number keeps the pending service",
       "(1) Wi-Fi\n(a) Other\n(Hardware Port: Wi-Fi, Device: en0)\n", {{"Wi-Fi", "en0", false, false}}},
      {"a line without a closing mark keeps the pending service",
       "(1) Wi-Fi\n(12)NoBlank\n(Hardware Port: Wi-Fi, Device: en0)\n",
       {{"Wi-Fi", "en0", false, false}}},
      {"parentheses inside the name",
       "(3) Office (2nd floor) LAN\n(Hardware Port: USB LAN (2), Device: en9)\n",
       {{"Office (2nd floor) LAN", "en9", true, false}}},
      {"carriage returns and surrounding blanks",
       "  (1) Wi-Fi \r\n\t(Hardware Port: Wi-Fi, Device: en0)\r\n", {{"Wi-Fi", "en0", false, false}}},
      {"ports with Ethernet in a bridge are not wired",
       "(1) Bridge\n(Hardware Port: Ethernet Bridge, Device: bridge1)\n", {}},
      {"a port of unknown name off an en interface is not listed",
       "(1) Modem\n(Hardware Port: Modem, Device: ppp0)\n(2) Odd\n(Hardware Port: Odd, Device: enx1)\n", {}},
      {"FireWire on an en interface is not listed",
       "(1) FireWire\n(Hardware Port: FireWire, Device: en4)\n", {}},
      {"invalid device", "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: EN0)\n", {}},
      {"service name beginning with a dash",
       "(1) -Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n", {}},
      {"service name with a control character",
       "(1) Wi\x1b-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n", {}},
      {"a port line is used only once",
       "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n(Hardware Port: Wi-Fi, Device: en1)\n",
       {{"Wi-Fi", "en0", false, false}}},
      {"several closing parentheses", "(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)))\n",
       {{"Wi-Fi", "en0", false, false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_service_order(c.listing), c.want) << c.what;
  }
}

TEST(ServiceOrder, DeviceNames) {
  const std::pair<const char*, bool> cases[] = {
      {"en0", true},   {"en12", true},  {"bridge0", true}, {"abcdefghijklm12", true},
      {"EN0", false},  {"en", false},   {"0en", false},    {"en0a", false},
      {"", false},     {"abcdefghijklmn12", false},        {"en 0", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(valid_device_name(name), valid) << name;
}

TEST(ServiceOrder, ServiceNames) {
  const std::pair<std::string, bool> cases[] = {
      {"Wi-Fi", true},
      {std::string(64, 'a'), true},
      {"Bob's $(x) `y`; z", true},
      {"Caf\xc3\xa9 \xc2\xa0net", true},  // U+00A0 is not a control character
      {"", false},
      {std::string(65, 'a'), false},
      {"-Wi-Fi", false},
      {"Wi\nFi", false},
      {"Wi\x7f", false},
      {"Wi\xc2\x85", false},  // U+0085
      {"Wi\xc2\x9f", false},  // U+009F
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(valid_service_name(name), valid) << name;
}

}  // namespace
}  // namespace kolvex::platform
