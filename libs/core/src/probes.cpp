/*
 * Runs the requested probes in parallel, one thread for each id, and merges their answers into one
 * report. A probe first gathers its data from the host, then moves it into the shared report under
 * a lock, and finally reports progress. Host failures become absent fields, whereas an exception
 * or a thread that cannot be started fails the whole collection. The collecting function joins its
 * threads before it reads the report, because they work on objects in its stack frame.
 */
#include <kolvex/core/probes.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

namespace kolvex::core {
namespace {

using platform::Host;
using platform::JunkKind;

constexpr JunkKind all_junk_kinds[] = {JunkKind::user_temp,    JunkKind::browser_cache,
                                       JunkKind::crash_dumps,  JunkKind::recycle_bin,
                                       JunkKind::update_cache, JunkKind::previous_windows};

template <class T>
std::optional<T> value_or_absent(platform::HostResult<T>&& r) {
  if (!r) return std::nullopt;  // the error itself is of no use to a check
  return std::move(*r);
}

struct Shared {
  std::mutex lock;
  ProbeReport report;
};

// Every Host call is made before the lock is taken; the lock only moves the
// finished answers in, replacing whatever an earlier run of the same probe
// stored.
void run_probe(Host& host, Shared& shared, const ProbeProgress& progress, ProbeId id) {
  switch (id) {
    case ProbeId::disk: {
      auto drives = value_or_absent(host.volumes());
      auto health = value_or_absent(host.disk_health());
      std::vector<JunkPair> junk;
      for (JunkKind kind : all_junk_kinds) {
        // A kind whose size cannot be read is left out, so after this probe the junk list is
        // present but may be empty.
        if (auto area = host.junk_size(kind)) junk.emplace_back(kind, *area);
      }
      // The guard ends with the case block, so the progress callback after the switch runs without
      // the lock.
      std::lock_guard g(shared.lock);
      shared.report.drives = std::move(drives);
      shared.report.disk_health = std::move(health);
      shared.report.junk = std::move(junk);
      break;
    }
    case ProbeId::startup: {
      auto entries = value_or_absent(host.startup_items());
      bool admin = host.admin_available();
      auto timings = value_or_absent(host.startup_timings());
      std::lock_guard g(shared.lock);
      shared.report.startup = std::move(entries);
      shared.report.admin_available = admin;
      shared.report.startup_timings = std::move(timings);
      break;
    }
    case ProbeId::updates: {
      auto updates = value_or_absent(host.update_status());
      std::lock_guard g(shared.lock);
      shared.report.updates = std::move(updates);
      break;
    }
    case ProbeId::security: {
      auto security = value_or_absent(host.security_status());
      auto apps = value_or_absent(host.installed_apps());
      std::lock_guard g(shared.lock);
      shared.report.security = std::move(security);
      shared.report.apps = std::move(apps);
      break;
    }
    case ProbeId::uptime: {
      auto uptime = value_or_absent(host.boot_time());
      std::lock_guard g(shared.lock);
      shared.report.uptime_secs = uptime;
      break;
    }
    case ProbeId::browsers: {
      auto browsers = value_or_absent(host.browser_profiles());
      std::lock_guard g(shared.lock);
      shared.report.browsers = std::move(browsers);
      break;
    }
  }
  // Probes run on separate threads, so this callback can be entered by several of them at once and
  // in any order.
  if (progress) progress(id);
}

void* thread_main(void* arg) {
  // Takes over the heap-allocated function that start() released, so it is freed when the thread
  // ends.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

// Clearing the source's joinable flag leaves one object responsible for the join; joining the same
// pthread twice is undefined.
ProbeThread::ProbeThread(ProbeThread&& other) noexcept
    : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}

ProbeThread& ProbeThread::operator=(ProbeThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must be waited for first, since overwriting its id would leave
    // nothing to join it by.
    join();
    id_ = other.id_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

ProbeThread::~ProbeThread() { join(); }

void ProbeThread::join() noexcept {
  // Resetting the flag afterwards makes a second call, such as the destructor's after an explicit
  // join, do nothing.
  if (joinable_) pthread_join(id_, nullptr);
  joinable_ = false;
}

ProbeThread ProbeThread::start(std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
  }
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  ProbeThread t;
  // A refused stack size skips the creation and falls through to the common exit, which destroys
  // the attributes before throwing. Until release() the unique_ptr owns the function, so a failure
  // frees it.
  if (rc == 0) rc = pthread_create(&t.id_, &attr, thread_main, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  owned.release();  // the thread owns it now
  t.joinable_ = true;
  return t;
}

std::string_view to_name(ProbeId id) {
  switch (id) {
    case ProbeId::disk: return "disk";
    case ProbeId::startup: return "startup";
    case ProbeId::updates: return "updates";
    case ProbeId::security: return "security";
    case ProbeId::uptime: return "uptime";
    case ProbeId::browsers: return "browsers";
  }
  return "unknown";
}

std::expected<ProbeReport, std::string> collect_probes(Host& host, std::span<const ProbeId> ids,
                                                       const ProbeProgress& progress) {
  return collect_probes(host, ids, progress, &ProbeThread::start);
}

std::expected<ProbeReport, std::string> collect_probes(Host& host, std::span<const ProbeId> ids,
                                                       const ProbeProgress& progress,
                                                       const ThreadStarter& start_thread) {
  Shared shared;
  // Several probe threads may set this flag, hence the atomic; spawn_failed is touched by the
  // calling thread alone.
  std::atomic<bool> faulted = false;
  bool spawn_failed = false;
  {
    std::vector<ProbeThread> threads;
    // Reserving up front means that adding a started thread does not reallocate the vector.
    threads.reserve(ids.size());
    for (ProbeId id : ids) {
      // The id is captured by value because the loop variable changes while the thread runs; the
      // references are to objects that outlive the join.
      auto body = [&host, &shared, &progress, &faulted, id] {
        // No exception may leave a thread: that would end the process. A
        // probe that throws stores nothing more and reports no progress.
        try {
          run_probe(host, shared, progress, id);
        } catch (...) {
          faulted = true;
        }
      };
      try {
        threads.push_back(start_thread(body));
      } catch (...) {
        spawn_failed = true;
        // No further probes are started, but those already running still finish and are joined
        // before the error is returned.
        break;
      }
    }
    // Leaving the scope joins every started thread: they borrow host,
    // shared and progress from this frame.
  }
  if (spawn_failed) return std::unexpected(std::string(spawn_failed_text));
  if (faulted) return std::unexpected(std::string(probe_failed_text));
  // The joins above order all writes before this read, so the lock is not needed here.
  return std::move(shared.report);
}

}  // namespace kolvex::core
