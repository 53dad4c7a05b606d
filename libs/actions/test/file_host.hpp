#pragma once
// Startup entries kept in a JSON file, so that a process killed half-way
// leaves the computer's side of a fix where a later process can see it.
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include <kolvex/base/state_file.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::actions::test {

inline void write_startup_file(const std::filesystem::path& file, const nlohmann::json& entries) {
  (void)kolvex::write_file_atomic(file, entries.dump());
}

inline nlohmann::json read_startup_file(const std::filesystem::path& file) {
  auto text = kolvex::read_file(file);
  return text ? nlohmann::json::parse(*text) : nlohmann::json::array();
}

// {"a": true, "b": false}: which entries are on.
inline nlohmann::json startup_states(const std::filesystem::path& file) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& e : read_startup_file(file)) out[e["id"].get<std::string>()] = e["enabled"];
  return out;
}

// `after_change` runs once the file holds the change (the crash tests kill
// the process there).
inline void use_startup_file(testsupport::FakeHost& host, const std::filesystem::path& file,
                             std::function<void(const std::string& id, bool enabled)> after_change = {}) {
  host.on_startup_items = [file]() -> platform::HostResult<std::vector<platform::StartupEntry>> {
    std::vector<platform::StartupEntry> out;
    for (const auto& e : read_startup_file(file)) {
      platform::StartupEntry entry;
      entry.id = e["id"];
      entry.name = e["name"];
      entry.enabled = e["enabled"];
      out.push_back(entry);
    }
    return out;
  };
  host.on_set_startup_item_enabled = [file, after_change](const std::string& id,
                                                          bool enabled) -> platform::HostResult<void> {
    auto entries = read_startup_file(file);
    bool found = false;
    for (auto& e : entries) {
      if (e["id"] == id) {
        e["enabled"] = enabled;
        found = true;
        break;
      }
    }
    if (!found) return platform::fail(platform::HostError::not_found(id));
    write_startup_file(file, entries);
    if (after_change) after_change(id, enabled);
    return {};
  };
  host.on_clean_junk = [](platform::JunkKind) -> platform::HostResult<platform::CleanResult> {
    return platform::CleanResult{1000, 3};
  };
}

}  // namespace kolvex::actions::test
