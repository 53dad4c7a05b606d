/*
 * Pins the JSON form of the platform records and the names of their enumerations, in both
 * directions. Writing goes from a record through to_json to dump and is compared as exact text, so
 * key order counts. Reading goes from parsed text through from_json, which gives either the record
 * or an error message that is compared word for word. Both directions use the same enumeration
 * names, which to_name and from_name link to fixed indices. Several tests write a value and read
 * it back, or the reverse, to show that nothing is lost on the way.
 */
#include <gtest/gtest.h>

#include <kolvex/platform/records.hpp>

namespace kolvex::platform {
namespace {

using OJ = nlohmann::ordered_json;

// Dereferences the parse result without a check, so it is only for addresses known to be well
// formed. Malformed addresses are tested through from_json, which reports them.
Ipv4 ip(const char* text) { return *Ipv4::parse(text); }

// Holds a JSON value that is already built and the text it must give. Comparing text rather than
// values makes key order, number form and explicit nulls part of the check.
struct WriteCase {
  const char* what;
  OJ written;
  const char* text;
};

// An optional without a value is written as null and its key stays, and an empty list is written
// as []. A pair becomes an array of two, so a junk area is written as its kind's name followed by
// its figures.
TEST(RecordJson, WritesDeclaredKeysInOrderWithNullsAndNames) {
  // The size of 5,000,000,000 does not fit in 32 bits, whose largest value is 4,294,967,295, so a
  // narrowed field would show up as a wrong number. The path is set here so that its absence from
  // the output means something.
  FileEntry big{"00ff00ff00ff00ff", "/Users/ann/Downloads/big.dmg", "big.dmg",
                UserFolder::downloads, 5'000'000'000, 400, true};
  // This id sorts after the one of `big`, yet the group case lists this file first, so a writer
  // that sorted by id would fail. The sizes of the two files differ as well, which shows that the
  // group is written as given, without comparing its members.
  FileEntry copy{"1111222233334444", "/Users/ann/Desktop/a.jpg", "a.jpg", UserFolder::desktop,
                 10, 0, false};
  // "setting" goes in before "last_modified", the reverse of alphabetical order, so a container
  // that sorts its keys would change the text. The time is a string of digits and must stay a
  // string.
  OJ chrome_entry = OJ::object();
  chrome_entry["setting"] = 1;
  chrome_entry["last_modified"] = "13300000000000000";

  // A repair that is idle or running leaves out "ok" whatever the field holds: the idle case has
  // it true and it still does not appear. Only a finished repair writes it. The processor share of
  // 65 is also the code of the letter A, so a one-byte field treated as a character would not come
  // out as the number 65. The memory figure next to it is the largest 32-bit unsigned value.
  const WriteCase cases[] = {
      {"drive with no size is written unchanged",
       to_json(Drive{"Macintosh HD", 0, 0, true}),
       R"({"letter":"Macintosh HD","total_bytes":0,"free_bytes":0,"is_system":true})"},
      {"disk health unknown", to_json(DiskHealth{"Built-in disk", std::nullopt}),
       R"({"name":"Built-in disk","healthy":null})"},
      {"startup entry", to_json(StartupEntry{"LA:com.x.agent", "Agent", std::nullopt, true, false}),
       R"({"id":"LA:com.x.agent","name":"Agent","publisher":null,"needs_admin":true,"enabled":false})"},
      {"startup timing", to_json(StartupTiming{"x.exe", "X", 7}),
       R"({"image":"x.exe","display_name":"X","secs":7})"},
      {"update status", to_json(UpdateStatus{12, false}),
       R"({"days_since_update":12,"restart_pending":false})"},
      {"security status from a Mac", to_json(SecurityStatus{true, true, std::nullopt, {}}),
       R"({"defender_enabled":true,"realtime_protection":true,"definitions_age_days":null,"other_antivirus":[]})"},
      {"junk area paired with its kind",
       to_json(std::pair{JunkKind::browser_cache, JunkArea{52428800, 1200}}),
       R"(["browser_cache",{"bytes":52428800,"files":1200}])"},
      {"junk area of a kind without locations",
       to_json(std::pair{JunkKind::previous_windows, JunkArea{}}),
       R"(["previous_windows",{"bytes":0,"files":0}])"},
      {"clean result", to_json(CleanResult{3, 1}), R"({"bytes":3,"files":1})"},
      {"installed app", to_json(InstalledApp{"abcdef0123456789", "Zoom", std::nullopt, 3}),
       R"({"id":"abcdef0123456789","name":"Zoom","publisher":null,"days_ago":3})"},
      {"browser profile with an extension",
       to_json(BrowserProfile{Browser::chrome,
                              {{"aaaabbbbccccddddeeeeffffgggghhhh", "Coupons", true, false, true,
                                true}},
                              "search.example",
                              "Default",
                              {"https://news.example:443,*"},
                              false}),
       R"({"browser":"chrome","extensions":[{"id":"aaaabbbbccccddddeeeeffffgggghhhh","name":"Coupons","enabled":true,"from_store":false,"all_sites":true,"by_other_program":true}],"search_host":"search.example","profile":"Default","notify_sites":["https://news.example:443,*"],"limited":false})"},
      {"limited Safari profile is still written",
       to_json(BrowserProfile{Browser::safari, {}, std::nullopt, ".", {}, true}),
       R"({"browser":"safari","extensions":[],"search_host":null,"profile":".","notify_sites":[],"limited":true})"},
      {"notification entry keeps the browser's own key order",
       to_json(NotifyBefore{"https://a.example:443,*", chrome_entry}),
       R"({"site":"https://a.example:443,*","entry":{"setting":1,"last_modified":"13300000000000000"}})"},
      {"network status",
       to_json(NetworkStatus{{{false, true, false, true, ip("192.168.1.20"), std::nullopt}},
                             true,
                             false}),
       R"({"adapters":[{"wired":false,"switched_on":true,"disabled":false,"connected":true,"ipv4":"192.168.1.20","router":null}],"proxy_on":true,"vpn_active":false})"},
      {"dns setting", to_json(DnsSetting{"Wi-Fi", {ip("10.0.0.1"), ip("8.8.4.4")}}),
       R"({"adapter":"Wi-Fi","servers":["10.0.0.1","8.8.4.4"]})"},
      {"dns setting without own servers", to_json(DnsSetting{"Ethernet", {}}),
       R"({"adapter":"Ethernet","servers":[]})"},
      {"app move", to_json(AppMove{"/Applications/X.app", "/Users/ann/.Trash/X.app"}),
       R"({"from":"/Applications/X.app","to":"/Users/ann/.Trash/X.app"})"},
      {"outdated app", to_json(OutdatedApp{"brew.firefox", "firefox", "", "120.0"}),
       R"({"id":"brew.firefox","name":"firefox","version":"","available":"120.0"})"},
      {"one-byte percentages are numbers, not characters",
       to_json(ProcessInfo{"Safari", "Safari", 65, 4294967295u}),
       R"({"id":"Safari","name":"Safari","cpu_pct":65,"mem_mb":4294967295})"},
      {"file entry never shows its path", to_json(big),
       R"({"id":"00ff00ff00ff00ff","name":"big.dmg","folder":"downloads","bytes":5000000000,"days_old":400,"installer":true})"},
      {"duplicate group keeps its order",
       to_json(DuplicateGroup{copy.id, 10, {copy, big}, true}),
       R"({"id":"1111222233334444","bytes":10,"files":[{"id":"1111222233334444","name":"a.jpg","folder":"desktop","bytes":10,"days_old":0,"installer":false},{"id":"00ff00ff00ff00ff","name":"big.dmg","folder":"downloads","bytes":5000000000,"days_old":400,"installer":true}],"sure":true})"},
      {"hardware info with an unreadable processor",
       to_json(HardwareInfo{8192, false, SystemDisk::ssd, "", 0}),
       R"({"ram_mb":8192,"ram_upgradable":false,"system_disk":"ssd","cpu":"","cpu_cores":0})"},
      {"hardware health",
       to_json(HardwareHealth{BatteryInfo{87, std::nullopt, false},
                              {{"APPLE SSD", true}},
                              {{"Camera", 28}},
                              std::nullopt}),
       R"({"battery":{"health_pct":87,"cycles":null,"service":false},"disks":[{"name":"APPLE SSD","healthy":true}],"devices":[{"name":"Camera","code":28}],"ssd_worn":null})"},
      {"hardware health without battery", to_json(HardwareHealth{}),
       R"({"battery":null,"disks":[],"devices":[],"ssd_worn":null})"},
      {"load sample", to_json(LoadSample{true, false, true, 2, 1}),
       R"({"memory_full":true,"cpu_busy":false,"swap_heavy":true,"heat":2,"charger_weak":1})"},
      {"system crash has no program name",
       to_json(CrashReport{std::nullopt, 1700000000, StabilityKind::blue_screen}),
       R"({"name":null,"modified":1700000000,"kind":"blue_screen"})"},
      {"boot time", to_json(BootTime{1700000000, 42}), R"({"at":1700000000,"secs":42})"},
      {"backup status",
       to_json(BackupStatus{{UserFolder::desktop, UserFolder::documents}, std::nullopt}),
       R"({"cloud_folders":["desktop","documents"],"system_backup":null})"},
      {"audio and printer status with no outputs found",
       to_json(AudioPrinterStatus{{RepairPart::print_queue, RepairPart::disk_check},
                                  0,
                                  false,
                                  false,
                                  std::nullopt,
                                  40,
                                  false,
                                  std::nullopt,
                                  {{"BuiltInSpeakerDevice", "MacBook Speakers", true}},
                                  std::nullopt,
                                  true}),
       R"({"available":["print_queue","disk_check"],"print_jobs":0,"print_error":false,"spooler_stopped":false,"muted":null,"volume":40,"audio_stopped":false,"sound_outputs":null,"sound_devices":[{"id":"BuiltInSpeakerDevice","name":"MacBook Speakers","default":true}],"update_days":null,"printer_online":true})"},
      {"repair idle", to_json(RepairState{RepairState::State::idle, true}), R"({"state":"idle"})"},
      {"repair running", to_json(RepairState{RepairState::State::running, false}),
       R"({"state":"running"})"},
      {"repair done", to_json(RepairState{RepairState::State::done, false}),
       R"({"state":"done","ok":false})"},
      {"enumeration", to_json(SystemPage::full_disk_access), R"("full_disk_access")"},
      {"list of records", to_json(std::vector<BootTime>{{1, 2}, {3, 4}}),
       R"([{"at":1,"secs":2},{"at":3,"secs":4}])"},
      {"list of enumerations", to_json(std::vector<Browser>{Browser::firefox, Browser::safari}),
       R"(["firefox","safari"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.written), c.text) << c.what;
}

TEST(RecordJson, NlohmannConversionsWriteNamesNotIndices) {
  OJ ordered = OJ::object();
  // Left to itself, the JSON library writes an enumeration as its number. Plain assignment must
  // pick up the conversion that writes the name, for a single value, for a record and for the
  // elements of a vector.
  ordered["browser"] = Browser::edge;
  ordered["drive"] = Drive{"Macintosh HD", 2, 1, true};
  ordered["pages"] = std::vector<SystemPage>{SystemPage::wifi};
  EXPECT_EQ(dump(ordered),
            R"({"browser":"edge","drive":{"letter":"Macintosh HD","total_bytes":2,"free_bytes":1,"is_system":true},"pages":["wifi"]})");
  // The plain json type keeps its keys sorted, so "code" comes before "name" here, while
  // ordered_json writes the same record with "name" first. The declared order therefore holds only
  // in the ordered type.
  nlohmann::json plain = std::vector<UserFolder>{UserFolder::pictures};
  plain.push_back(ProblemDevice{"Camera", 28});
  EXPECT_EQ(plain.dump(), R"(["pictures",{"code":28,"name":"Camera"}])");
}

TEST(RecordJson, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  // The byte 0xFF cannot occur in UTF-8, and the library's own dump throws on it by default. Here
  // it must come out as the three bytes EF BF BD, the replacement character U+FFFD, with the rest
  // of the record intact.
  const auto text = dump(to_json(Drive{"Disk\xff", 1, 1, true}));
  EXPECT_EQ(text, "{\"letter\":\"Disk\xEF\xBF\xBD\",\"total_bytes\":1,\"free_bytes\":1,\"is_system\":true}");
}

// Walks the indices from 0 to count - 1, turns each into a value, then into its name and back
// again. This needs values that run from 0 without gaps, and a count that equals the number of
// values.
template <class E>
void expect_names_round_trip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    const auto name = to_name(value);
    // A failed assertion leaves this helper but not the test that called it, so the remaining
    // enumerations are still checked.
    ASSERT_FALSE(name.empty()) << i;
    EXPECT_EQ(from_name<E>(name), value) << name;
  }
  // The first index past the end must have no name. With a count of 6, indices 0 to 5 are named
  // and 6 is not, so adding a named value without raising the count fails here.
  EXPECT_TRUE(to_name(static_cast<E>(count)).empty());
}

TEST(EnumNames, EveryValueRoundTripsAndIndicesKeepTheListedOrder) {
  // These counts have to change together with the enumerations.
  expect_names_round_trip<JunkKind>(6);
  expect_names_round_trip<Browser>(6);
  expect_names_round_trip<UserFolder>(5);
  expect_names_round_trip<StabilityKind>(7);
  expect_names_round_trip<SystemDisk>(3);
  expect_names_round_trip<RepairPart>(14);
  expect_names_round_trip<InternetCheck>(3);
  expect_names_round_trip<DiskCheck>(3);
  expect_names_round_trip<Website>(6);
  expect_names_round_trip<SystemPage>(33);
  // Stored values are indices: a misplaced name would change what old data means.
  EXPECT_EQ(static_cast<int>(*from_name<SystemPage>("full_disk_access")), 8);
  // A round trip alone would still pass if two names were swapped, since both directions would
  // agree on the swap. Fixed numbers catch that. This one is the last of 33 pages, so a new page
  // put anywhere before it would move it.
  EXPECT_EQ(static_cast<int>(*from_name<SystemPage>("app_store")), 32);
  EXPECT_EQ(static_cast<int>(*from_name<SystemPage>("wifi_sign_in")), 31);
  EXPECT_EQ(static_cast<int>(*from_name<UserFolder>("videos")), 2);
  // The last of 14 repair parts, so inserting a part before it would fail here.
  EXPECT_EQ(static_cast<int>(*from_name<RepairPart>("disk_check")), 13);
  EXPECT_EQ(static_cast<int>(*from_name<StabilityKind>("app_hang")), 6);
}

TEST(EnumReaders, AcceptOnlyTheExactName) {
  // Both JSON types are accepted as input, ordered and plain.
  EXPECT_EQ(from_json<Browser>(OJ("firefox")), Browser::firefox);
  EXPECT_EQ(from_json<JunkKind>(nlohmann::json("recycle_bin")), JunkKind::recycle_bin);
  EXPECT_EQ(from_json<Website>(OJ("ublock_origin")), Website::ublock_origin);
  EXPECT_EQ(from_json<SystemPage>(OJ("wifi_sign_in")), SystemPage::wifi_sign_in);

  // The message quotes the text that was refused and lists the accepted names in full, so adding a
  // browser changes this string too.
  EXPECT_EQ(from_json<Browser>(OJ("Chrome")).error(),
            "unknown variant `Chrome`, expected one of `chrome`, `edge`, `brave`, `opera`, "
            "`firefox`, `safari`");
  // Nothing is trimmed and no letter case is folded: a blank on either side or a line feed at the
  // end is enough to refuse the name.
  for (const char* bad : {"Chrome", "CHROME", " chrome", "chrome ", "", "chrome\n"})
    EXPECT_FALSE(from_json<Browser>(OJ(bad))) << bad;
  for (const char* bad : {"User_temp", "user-temp", "usertemp"})
    EXPECT_FALSE(from_json<JunkKind>(OJ(bad))) << bad;
  EXPECT_FALSE(from_name<SystemPage>("Full_disk_access"));

  // An index is refused even though values are numbered, and a list of one valid name is not
  // unwrapped.
  const std::pair<OJ, const char*> wrong_types[] = {
      {OJ(0), "invalid type: integer `0`, expected one of `chrome`"},
      {OJ(nullptr), "invalid type: null, expected one of `chrome`"},
      {OJ::array({"chrome"}), "invalid type: sequence, expected one of `chrome`"},
  };
  for (const auto& [value, prefix] : wrong_types) {
    auto r = from_json<Browser>(value);
    ASSERT_FALSE(r) << value.dump();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the list of names is already checked in full above.
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  }
}

TEST(DnsSettingReader, AcceptsObjectAndArrayForms) {
  const DnsSetting want{"Wi-Fi", {ip("192.168.1.1"), ip("1.1.1.1")}};
  // Keys may come in either order in the object form. The array form has no keys, so there the
  // adapter must come first and the servers second.
  EXPECT_EQ(from_json<DnsSetting>(OJ::parse(R"({"adapter":"Wi-Fi","servers":["192.168.1.1","1.1.1.1"]})")),
            want);
  EXPECT_EQ(from_json<DnsSetting>(nlohmann::json::parse(R"({"servers":["192.168.1.1","1.1.1.1"],"adapter":"Wi-Fi"})")),
            want);
  EXPECT_EQ(from_json<DnsSetting>(OJ::parse(R"(["Wi-Fi",["192.168.1.1","1.1.1.1"]])")), want);
  // What the writer produces must be readable without loss.
  EXPECT_EQ(from_json<DnsSetting>(to_json(want)), want);
  // More than four servers are not this reader's business.
  EXPECT_EQ(from_json<DnsSetting>(OJ::parse(R"(["x",["1.1.1.1","1.1.1.2","1.1.1.3","1.1.1.4","1.1.1.5"]])"))->servers.size(),
            5u);
}

TEST(DnsSettingReader, RefusesWhatItCannotRestoreExactly) {
  // An unknown key is an error here, not something to skip. Key names are exact, and "Adapter" is
  // reported as unknown although "adapter" is then missing too, so the check for unknown keys
  // comes first. In an address, 256 is over the limit of 255 and leading zeros are refused, even
  // though 001 could be read as 1. The array form needs exactly two elements, and both one and
  // three are refused.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"adapter":"Wi-Fi","servers":[],"extra":1})",
       "unknown field `extra`, expected `adapter` or `servers`"},
      {R"({"Adapter":"Wi-Fi","servers":[]})",
       "unknown field `Adapter`, expected `adapter` or `servers`"},
      {R"({"adapter":"Wi-Fi"})", "missing field `servers`"},
      {R"({"servers":[]})", "missing field `adapter`"},
      {R"({"adapter":7,"servers":[]})", "invalid type: integer `7`, expected a string"},
      {R"({"adapter":"Wi-Fi","servers":"1.1.1.1"})",
       R"(invalid type: string "1.1.1.1", expected a sequence)"},
      {R"({"adapter":"Wi-Fi","servers":["1.1.1.256"]})", "invalid IPv4 address: `1.1.1.256`"},
      {R"({"adapter":"Wi-Fi","servers":["001.001.001.001"]})",
       "invalid IPv4 address: `001.001.001.001`"},
      {R"({"adapter":"Wi-Fi","servers":[[1,1,1,1]]})",
       "invalid type: sequence, expected an IPv4 address"},
      {R"(["Wi-Fi"])", "invalid length 1, expected struct DnsSetting with 2 elements"},
      {R"(["Wi-Fi",[],"x"])", "invalid length 3, expected struct DnsSetting with 2 elements"},
      {R"("Wi-Fi")", R"(invalid type: string "Wi-Fi", expected struct DnsSetting)"},
  };
  // Every text here is valid JSON, so the error comes from the record reader and not from the
  // parser.
  for (const auto& [text, message] : cases) {
    auto r = from_json<DnsSetting>(OJ::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(DnsSettingReader, ListsStopAtTheFirstBadElement) {
  // Each element may use its own form: the first is an object and the second an array.
  auto ok = from_json<std::vector<DnsSetting>>(
      OJ::parse(R"([{"adapter":"Wi-Fi","servers":[]},["Ethernet",["9.9.9.9"]]])"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (std::vector<DnsSetting>{{"Wi-Fi", {}}, {"Ethernet", {ip("9.9.9.9")}}}));
  // One bad element fails the whole list, and no shorter list is returned.
  EXPECT_FALSE(from_json<std::vector<DnsSetting>>(OJ::parse(R"([{"adapter":"Wi-Fi"}])")));
  // An empty object is not taken for an empty list.
  EXPECT_EQ(from_json<std::vector<DnsSetting>>(OJ::parse("{}")).error(),
            "invalid type: map, expected a sequence");
}

TEST(AppMoveReader, ReadsObjectOrArrayAndIgnoresOtherKeys) {
  // The extra "note" key is ignored, unlike in the DNS setting, where an unknown key is an error.
  const AppMove want{"/Applications/X.app", "/Users/ann/.Trash/X.app"};
  EXPECT_EQ(from_json<AppMove>(OJ::parse(R"({"from":"/Applications/X.app","to":"/Users/ann/.Trash/X.app","note":1})")),
            want);
  EXPECT_EQ(from_json<AppMove>(OJ::parse(R"(["/Applications/X.app","/Users/ann/.Trash/X.app"])")),
            want);
  EXPECT_EQ(from_json<AppMove>(OJ::parse(R"({"from":"/Applications/X.app"})")).error(),
            "missing field `to`");
  // A null is a value of the wrong type and not a missing field, so the two give different
  // messages.
  EXPECT_EQ(from_json<AppMove>(OJ::parse(R"({"from":null,"to":"x"})")).error(),
            "invalid type: null, expected a string");
}

TEST(NotifyBeforeReader, HandsTheEntryBackUntouched) {
  // The entry's keys stand in reverse alphabetical order, so any step that sorts them would change
  // the text. The numbers in quotes must also come back as strings.
  const char* text =
      R"({"site":"https://a.example:443,*","entry":{"setting":1,"last_modified":"1","expiration":"0"}})";
  auto r = from_json<NotifyBefore>(OJ::parse(text));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dump(to_json(*r)), text);

  // The array form works here as well, and an entry parsed into the plain type is accepted.
  auto firefox = from_json<NotifyBefore>(nlohmann::json::parse(R"(["https://b.example",{"permission":1}])"));
  ASSERT_TRUE(firefox) << firefox.error();
  EXPECT_EQ(firefox->site, "https://b.example");
  EXPECT_EQ(dump(firefox->entry), R"({"permission":1})");

  // A null entry is kept as a value, while leaving the key out is an error, as the last check
  // shows.
  auto list = from_json<std::vector<NotifyBefore>>(OJ::parse(R"([{"site":"s","entry":null}])"));
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->at(0).entry.is_null());
  EXPECT_EQ(from_json<NotifyBefore>(OJ::parse(R"({"site":"s"})")).error(), "missing field `entry`");
}

}  // namespace
}  // namespace kolvex::platform
