// A Chromium profile folder: "Preferences", "Secure Preferences", and one
// extension's manifest.json and messages.json, as the parts of one input.
#include <kolvex/platform/browsers.hpp>

#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kolvex::platform;
  namespace fz = kolvex::fuzz;
  auto parts = fz::split_parts(fz::as_text(data, size), 4);
  auto part = [&](std::size_t i) { return i < parts.size() ? std::optional(parts[i]) : std::nullopt; };
  const auto dir = fz::scratch_dir() / "Default";
  const auto version = dir / "Extensions" / "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" / "1.0";
  fz::put_file(dir / "Preferences", part(0));
  fz::put_file(dir / "Secure Preferences", part(1));
  fz::put_file(version / "manifest.json", part(2));
  fz::put_file(version / "_locales" / "en" / "messages.json", part(3));
  if (auto profile = read_chromium_profile(Browser::chrome, dir, "Default")) {
    if (auto manifest = read_preferences(version / "manifest.json")) (void)manifest_all_sites(*manifest);
  }
  return 0;
}
