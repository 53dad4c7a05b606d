// What checking a property list's shape before libplist builds it costs.
// Peer: libplist alone parsing and freeing the same bytes (what the readers
// did before the check). The data is an install history of the size a
// years-old Mac keeps (a few thousand entries), in the XML and binary forms.
#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <cstdlib>
#include <string>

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

const std::string& sample(bool binary) {
  static const std::string xml = install_history(false);
  static const std::string bin = install_history(true);
  return binary ? bin : xml;
}

void LibplistAlone(benchmark::State& state) {
  const auto& bytes = sample(state.range(0) != 0);
  for (auto _ : state) {
    plist_t root = nullptr;
    if (state.range(0) != 0) plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(LibplistAlone)->Arg(0)->Arg(1)->ArgName("binary")->Unit(benchmark::kMicrosecond);

void CheckedThenParsed(benchmark::State& state) {
  const auto& bytes = sample(state.range(0) != 0);
  for (auto _ : state) {
    auto doc = kolvex::platform::PlistDoc::parse(bytes);
    if (!doc) state.SkipWithError("the sample did not parse");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(CheckedThenParsed)->Arg(0)->Arg(1)->ArgName("binary")->Unit(benchmark::kMicrosecond);

void ShapeCheckAlone(benchmark::State& state) {
  const auto& bytes = sample(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(kolvex::platform::plist_shape_ok(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ShapeCheckAlone)->Arg(0)->Arg(1)->ArgName("binary")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
