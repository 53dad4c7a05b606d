// What finding a command by name costs the router, against the obvious
// alternative: a std::unordered_map<std::string_view, const CommandSpec*>
// built from the same table.
//
//   router_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Pairs to read side by side (the "per_lookup" counter; each iteration
// looks up every name of its set once):
//   Router/set:0 / UnorderedMap/set:0   every command name, table order
//   Router/set:1 / UnorderedMap/set:1   names the page could send by mistake:
//                                       wrong case, too short, too long, one
//                                       letter off
//   Router/set:2 / UnorderedMap/set:2   both sets shuffled together
// The lookup keys are copies, so neither side can win by comparing pointers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <kolvex/app/router.hpp>

namespace {

using kolvex::app::CommandSpec;

struct Keys {
  std::vector<std::string> hits, misses, mixed;
};

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

const Keys& keys() {
  static const Keys all = [] {
    Keys k;
    for (const auto& c : kolvex::app::command_table()) k.hits.emplace_back(c.name);
    for (const auto& name : k.hits) {
      // Wrong case: whole name, and only the first letter.
      k.misses.push_back(upper(name));
      auto first = name;
      first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
      k.misses.push_back(first);
      // One letter off at the end (same length: only the comparison can tell).
      auto last = name;
      last.back() = last.back() == 'z' ? 'y' : static_cast<char>(last.back() + 1);
      k.misses.push_back(last);
      // Too short and too long by one.
      k.misses.push_back(name.substr(0, name.size() - 1));
      k.misses.push_back(name + "s");
    }
    // Outside every length the table has.
    for (std::string s : {"", "a", "ab", "run", "check_everything_on_this_mac_now", "voice_download_progress_all"})
      k.misses.push_back(s);
    k.mixed = k.hits;
    k.mixed.insert(k.mixed.end(), k.misses.begin(), k.misses.end());
    std::mt19937 rng(42);
    std::shuffle(k.mixed.begin(), k.mixed.end(), rng);
    return k;
  }();
  return all;
}

const std::unordered_map<std::string_view, const CommandSpec*>& map() {
  static const auto by_name = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& c : kolvex::app::command_table()) m.emplace(c.name, &c);
    return m;
  }();
  return by_name;
}

const CommandSpec* map_find(std::string_view name) {
  auto it = map().find(name);
  return it == map().end() ? nullptr : it->second;
}

const std::vector<std::string>& set_of(int which) {
  const auto& k = keys();
  return which == 0 ? k.hits : which == 1 ? k.misses : k.mixed;
}

// Both sides must agree on every key, or the figures mean nothing.
bool same_answers() {
  for (int which = 0; which < 3; ++which)
    for (const auto& s : set_of(which))
      if (kolvex::app::find_command(s) != map_find(s)) {
        std::fprintf(stderr, "router and map disagree on \"%s\"\n", s.c_str());
        return false;
      }
  for (const auto& s : keys().hits)
    if (!kolvex::app::find_command(s)) return false;
  for (const auto& s : keys().misses)
    if (kolvex::app::find_command(s)) return false;
  return true;
}

template <const CommandSpec* (*Find)(std::string_view)>
void lookups(benchmark::State& state) {
  const auto& set = set_of(static_cast<int>(state.range(0)));
  std::vector<std::string_view> views(set.begin(), set.end());
  std::size_t found = 0;
  for (auto _ : state) {
    for (auto v : views) {
      const CommandSpec* c = Find(v);
      benchmark::DoNotOptimize(c);
      found += c != nullptr;
    }
  }
  benchmark::DoNotOptimize(found);
  auto n = static_cast<double>(state.iterations()) * static_cast<double>(views.size());
  state.counters["per_lookup"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["keys"] = static_cast<double>(views.size());
}

void Router(benchmark::State& state) { lookups<kolvex::app::find_command>(state); }
void UnorderedMap(benchmark::State& state) { lookups<map_find>(state); }

void sets(benchmark::internal::Benchmark* b) {
  b->ArgName("set");
  b->Arg(0)->Arg(1)->Arg(2);
}

BENCHMARK(Router)->Apply(sets);
BENCHMARK(UnorderedMap)->Apply(sets);

}  // namespace

int main(int argc, char** argv) {
  if (!same_answers()) return 1;
  std::printf("sets: 0 = %zu command names, 1 = %zu misses, 2 = both mixed\n", keys().hits.size(),
              keys().misses.size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
