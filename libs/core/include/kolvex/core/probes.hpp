#pragma once
// Gathers the facts of one check: one thread per requested probe, all
// started at once, each storing its answers into one shared report.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <pthread.h>
#include <utility>
#include <vector>

#include <kolvex/platform/host.hpp>
#include <kolvex/platform/records.hpp>

namespace kolvex::core {

enum class ProbeId : std::uint8_t { disk, startup, updates, security, uptime, browsers };

// "disk", "startup", "updates", "security", "uptime", "browsers": also the
// payload of the check's progress events.
std::string_view to_name(ProbeId id);

using JunkPair = std::pair<platform::JunkKind, platform::JunkArea>;

// One optional part per fact. A part is absent when its probe did not run or
// its Host operation failed; `junk` is present whenever the disk probe ran.
struct ProbeReport {
  std::optional<std::uint64_t> uptime_secs;
  std::optional<std::vector<platform::Drive>> drives;
  std::optional<std::vector<platform::DiskHealth>> disk_health;
  std::optional<std::vector<JunkPair>> junk;
  std::optional<std::vector<platform::StartupEntry>> startup;
  bool admin_available = false;
  std::optional<std::vector<platform::StartupTiming>> startup_timings;
  std::optional<platform::UpdateStatus> updates;
  std::optional<platform::SecurityStatus> security;
  std::optional<std::vector<platform::InstalledApp>> apps;
  std::optional<std::vector<platform::BrowserProfile>> browsers;
  bool operator==(const ProbeReport&) const = default;
};

// Called once per probe that finished, from that probe's thread; calls may
// overlap.
using ProbeProgress = std::function<void(ProbeId)>;

// The failures of a whole collection. A probe that throws, or a thread that
// cannot be started, fails the call; the program goes on.
inline constexpr std::string_view probe_failed_text = "a scoped thread panicked";
inline constexpr std::string_view spawn_failed_text = "failed to spawn thread";

// Runs the probes of `ids` (repeats allowed) on one thread each and waits for
// all of them. `host` is used from all probe threads at once.
std::expected<ProbeReport, std::string> collect_probes(platform::Host& host,
                                                       std::span<const ProbeId> ids,
                                                       const ProbeProgress& progress);

// One probe thread, joined when the handle is destroyed. Probe threads get
// a 2 MiB stack rather than the process default (often 8 MiB): six of those
// per check overflow the C library's cache of thread stacks, and mapping
// fresh ones measurably delays every check.
class ProbeThread {
 public:
  static constexpr std::size_t stack_bytes = 2 * 1024 * 1024;

  ProbeThread() = default;
  ProbeThread(ProbeThread&& other) noexcept;
  ProbeThread& operator=(ProbeThread&& other) noexcept;
  ProbeThread(const ProbeThread&) = delete;
  ProbeThread& operator=(const ProbeThread&) = delete;
  ~ProbeThread();

  // Runs `body` on a new thread; throws std::system_error when the system
  // refuses to start one. `body` must not throw.
  static ProbeThread start(std::function<void()> body);

 private:
  void join() noexcept;
  pthread_t id_{};
  bool joinable_ = false;
};

// How a probe thread is started; tests replace it to make a start fail.
using ThreadStarter = std::function<ProbeThread(std::function<void()>)>;

std::expected<ProbeReport, std::string> collect_probes(platform::Host& host,
                                                       std::span<const ProbeId> ids,
                                                       const ProbeProgress& progress,
                                                       const ThreadStarter& start_thread);

}  // namespace kolvex::core
