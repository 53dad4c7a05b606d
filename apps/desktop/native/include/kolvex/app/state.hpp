#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <kolvex/app/updater.hpp>
#include <kolvex/base/poisonable.hpp>
#include <kolvex/platform/host.hpp>

namespace kolvex::actions {
struct Journal;
}
namespace kolvex::voice {
class Voice;
}

namespace kolvex::app {

// What every command receives as `state`.
struct AppState {
  std::shared_ptr<platform::Host> host;
  std::shared_ptr<actions::Journal> journal;  // absent when journal.db could not be opened
  // The owner's home folder as a logical path ("/Users/ann"), absent when unknown.
  std::optional<std::string> home;
  bool demo = false;
};

// Whether load sampling is on, and where load.json lives.
struct LoadWatch {
  std::optional<std::filesystem::path> path;
  std::atomic<bool> enabled{false};
  // Held by the sampler from its last look at `enabled` through its write,
  // and by the switch-off around its delete, so a switched-off history never
  // comes back.
  std::mutex file;
};

// The tray menu's two item texts.
struct TrayMenu {
  std::mutex mutex;
  std::string open = "Open Kolvex";
  std::string quit = "Quit Kolvex";
};

// The sign-in code received by the loopback listener, and the generation
// that tells older listeners to stop.
struct SigninState {
  std::mutex mutex;
  std::optional<std::string> code;
  std::atomic<std::uint64_t> generation{0};
};

// An update found and downloaded, kept until it is installed.
struct KeptUpdate {
  UpdateInfo update;
  std::string package;
};
struct PendingUpdate {
  Poisonable<std::optional<KeptUpdate>> update;
  std::atomic<bool> downloading{false};
  bool enabled = false;
};

// The objects that live as long as the process, handed to commands by the
// parameter names the command table uses. A null pointer is state that was
// never registered.
struct Managed {
  std::shared_ptr<AppState> state;
  std::shared_ptr<LoadWatch> watch;
  std::shared_ptr<PendingUpdate> pending;
  std::shared_ptr<TrayMenu> menu;
  std::shared_ptr<SigninState> s;
  std::shared_ptr<voice::Voice> voice;
};

}  // namespace kolvex::app
