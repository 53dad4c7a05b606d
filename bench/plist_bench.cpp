// What checking a property list's shape before libplist builds it costs.
// Peer: libplist alone parsing and freeing the same bytes (what the readers
// did before the check). The data: an install history of the size a
// years-old Mac keeps (a few thousand entries), in the XML and binary forms;
// a launch agent whose calendar repeats one dictionary 5,000 times, shared
// as Python's plistlib writes it; and an Info.plist of 4 MB of references to
// one value, which libplist unfolds into 4.19 million elements and the
// check leaves out.
#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plist_reader.hpp"

namespace {

std::string install_history(bool binary) {
  plist_t list = plist_new_array();
  for (int i = 0; i < 3000; ++i) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "displayName", plist_new_string(("App number " + std::to_string(i)).c_str()));
    plist_dict_set_item(entry, "displayVersion", plist_new_string("1.2.3"));
    plist_dict_set_item(entry, "processName", plist_new_string("installer"));
    plist_dict_set_item(entry, "date", plist_new_uint(700000000u + static_cast<unsigned>(i)));
    plist_t ids = plist_new_array();
    plist_array_append_item(ids, plist_new_string(("com.example.app" + std::to_string(i)).c_str()));
    plist_dict_set_item(entry, "packageIdentifiers", ids);
    plist_array_append_item(list, entry);
  }
  char* out = nullptr;
  uint32_t len = 0;
  if (binary) plist_to_bin(list, &out, &len);
  else plist_to_xml(list, &out, &len);
  std::string bytes(out, len);
  std::free(out);
  plist_free(list);
  return bytes;
}

// plistlib's binary form: one-byte references, each object written once.
std::string one_byte_refs(const std::vector<std::string>& objects, std::size_t root) {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const std::uint64_t table = out.size();
  const auto put = [&](std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (auto o : offsets) put(o, 4);
  out.append(6, '\0');
  put(4, 1);
  put(1, 1);
  put(objects.size(), 8);
  put(root, 8);
  put(table, 8);
  return out;
}

// An array of `times` references to object `item`.
std::string repeated(std::size_t item, std::size_t times) {
  std::string out{'\xAF', '\x12'};
  for (unsigned i = 4; i-- > 0;) out.push_back(static_cast<char>((times >> (8 * i)) & 0xFF));
  out.append(times, static_cast<char>(item));
  return out;
}

std::string ascii(std::string_view text) { return static_cast<char>(0x50 | text.size()) + std::string(text); }

std::string shared_calendar_agent() {
  // 0 "Hour", 1 9, 2 "Minute", 3 0, 4 {Hour: 9, Minute: 0}, 5 "Label", 6 the label,
  // 7 "RunAtLoad", 8 true, 9 "StartCalendarInterval", 10 [4] * 5000, 11 the agent.
  return one_byte_refs({ascii("Hour"), "\x10\x09", ascii("Minute"), std::string("\x10\x00", 2),
                        std::string("\xD2\x00\x02\x01\x03", 5), ascii("Label"), ascii("com.example.backup"), ascii("RunAtLoad"),
                        "\x09", "\x5F\x10\x15StartCalendarInterval", repeated(4, 5000),
                        "\xD3\x05\x07\x09\x06\x08\x0A"},
                       11);
}

std::string fanned_out_info_plist() {
  // 0 true, 1 [0] * 4,190,000, 2 "Flags", 3 {Flags: [...]}.
  return one_byte_refs({"\x09", repeated(0, 4'190'000), ascii("Flags"), "\xD1\x02\x01"}, 3);
}

enum Sample { history_xml, history_binary, shared_agent, fanned_out };

const std::string& sample(std::int64_t which) {
  static const std::string xml = install_history(false);
  static const std::string bin = install_history(true);
  static const std::string agent = shared_calendar_agent();
  static const std::string fanned = fanned_out_info_plist();
  switch (which) {
    case history_xml: return xml;
    case history_binary: return bin;
    case shared_agent: return agent;
    default: return fanned;
  }
}

void LibplistAlone(benchmark::State& state) {
  const auto& bytes = sample(state.range(0));
  for (auto _ : state) {
    plist_t root = nullptr;
    if (state.range(0) != history_xml) plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) state.SkipWithError("libplist did not parse the sample");
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LibplistAlone)->DenseRange(history_xml, fanned_out)->ArgName("sample")->Unit(benchmark::kMicrosecond);

void CheckedThenParsed(benchmark::State& state) {
  const auto& bytes = sample(state.range(0));
  for (auto _ : state) {
    auto doc = kolvex::platform::PlistDoc::parse(bytes);
    if (doc.has_value() != (state.range(0) != fanned_out)) state.SkipWithError("the sample was not read as it should be");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(CheckedThenParsed)->DenseRange(history_xml, fanned_out)->ArgName("sample")->Unit(benchmark::kMicrosecond);

void ShapeCheckAlone(benchmark::State& state) {
  const auto& bytes = sample(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kolvex::platform::plist_shape_ok(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ShapeCheckAlone)->DenseRange(history_xml, fanned_out)->ArgName("sample")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
