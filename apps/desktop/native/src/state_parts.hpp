#pragma once
// The parts of the managed state that other libraries build: the fix journal
// and the voice-input state. Set-up creates them once at start.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <kolvex/app/state.hpp>

namespace kolvex::app {

// Opens journal.db in the data folder and rolls back fixes left half-done;
// null when the journal cannot be opened, or when one of its files is not a
// file of this user's.
std::shared_ptr<actions::Journal> open_and_recover_journal(const std::filesystem::path& data_dir,
                                                           platform::Host& host);

// An empty voice state: no model in memory, no recording.
std::shared_ptr<voice::Voice> make_voice_state(std::shared_ptr<platform::Host> host,
                                               std::expected<std::filesystem::path, std::string> data_dir);

}  // namespace kolvex::app
