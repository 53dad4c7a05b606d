// kolvex-invoke NAME 'JSON' [--root DIR] [--home /Users/NAME] [--data DIR] [--stack BYTES]
//
// Runs one command through the program's real router with MacHost over a
// system root (the simulated Mac by default) and a data folder (a new
// temporary one by default), prints each event as it comes
// ("event NAME PAYLOAD") and then the answer: "ok JSON" or "error TEXT".
// With --stack, the commands the router hands to its workers run on threads
// with stacks of that size, as on the Mac, whose thread-pool workers get
// 512 KB; without it they get the system's default.
// Exit status 0 for an answer, 1 for an error, 2 for bad usage.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <kolvex/app/config.hpp>
#include <kolvex/app/router.hpp>
#include <kolvex/app/setup.hpp>
#include <kolvex/base/strict_json.hpp>
#include <kolvex/platform/machine_facts.hpp>
#include <kolvex/platform/mac_host.hpp>

namespace {

using namespace kolvex;

class PrintingSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(const std::string& name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    std::cout << "event " << name << " " << payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
    return {};
  }

 private:
  std::mutex mutex_;
};

class CliApp final : public app::AppHandle {
 public:
  CliApp(std::expected<std::filesystem::path, std::string> data) : data_(std::move(data)) {}
  EventSink& events() override { return sink_; }
  std::expected<std::filesystem::path, std::string> data_dir() override { return data_; }

 private:
  PrintingSink sink_;
  std::expected<std::filesystem::path, std::string> data_;
};

class Threads final : public app::TaskPool {
 public:
  explicit Threads(std::size_t stack_bytes) : stack_bytes_(stack_bytes) {}
  void spawn(std::function<void()> job) override {
    if (stack_bytes_ == 0) {
      threads_.emplace_back(std::move(job));
      return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes_);
    auto owned = std::make_unique<std::function<void()>>(std::move(job));
    pthread_t id{};
    const auto body = [](void* p) -> void* {
      std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(p));
      (*work)();
      return nullptr;
    };
    if (rc == 0) rc = pthread_create(&id, &attr, body, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
    owned.release();
    sized_.push_back(id);
  }
  ~Threads() override {
    for (auto& t : threads_) t.join();
    for (auto id : sized_) pthread_join(id, nullptr);
  }

 private:
  std::size_t stack_bytes_;
  std::vector<std::thread> threads_;
  std::vector<pthread_t> sized_;
};

int usage() {
  std::cerr << "usage: kolvex-invoke NAME 'JSON' [--root DIR] [--home /Users/NAME] [--data DIR] [--stack BYTES]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string name = argv[1];
  std::string args_text = argc > 2 && argv[2][0] != '-' ? argv[2] : "{}";
  std::optional<std::string> root, home, data, stack;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--root") root = next();
    else if (a == "--home") home = next();
    else if (a == "--data") data = next();
    else if (a == "--stack") stack = next();
    else if (i == 2) continue;
    else return usage();
  }
  auto parsed = parse_strict(args_text);
  if (!parsed) {
    std::cerr << "kolvex-invoke: the arguments are not JSON: " << parsed.error() << "\n";
    return 2;
  }
  nlohmann::json payload = std::move(*parsed);
  std::size_t stack_bytes = 0;
  if (stack) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(stack->c_str(), &end, 10);
    if (stack->empty() || *end != '\0' || errno != 0 || n < 65536 || n > (1ull << 30)) return usage();
    stack_bytes = static_cast<std::size_t>(n);
  }

  auto paths = root || home ? platform::SystemPaths(root.value_or(KOLVEX_INVOKE_SIM_ROOT),
                                                   home.value_or(std::string("/Users/ann")))
                            : app::system_paths_for(std::nullopt);
  auto config = app::build_context();
  // Without --data the program's state goes to a fresh temporary folder, so
  // trying a command never leaves a journal inside the simulated Mac.
  if (!data) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kolvex-invoke-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::cerr << "kolvex-invoke: cannot make a temporary data folder\n";
      return 2;
    }
    data = tmpl;
  }
  std::expected<std::filesystem::path, std::string> data_dir = std::filesystem::path(*data);
  auto runner = platform::make_posix_runner();
  platform::MacHostConfig host_config;
  platform::use_machine_facts(host_config, runner, paths);
  auto host = std::make_shared<platform::MacHost>(runner, paths, host_config);
  auto managed = app::make_managed_state(host, data_dir, config.has_updater());
  if (auto home_dir = paths.home()) managed.state->home = *home_dir;
  CliApp handle(data_dir);
  int status = 1;
  {
    Threads pool(stack_bytes);
    app::Router router(managed, handle, pool);
    std::mutex m;
    bool known = router.invoke(name, payload, [&](app::Answer a) {
      std::lock_guard lock(m);
      if (a) {
        std::cout << "ok " << a->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        status = 0;
      } else {
        std::cout << "error " << a.error() << std::endl;
      }
    });
    if (!known) std::cout << "error " << app::command_not_found(name) << std::endl;
  }
  return status;
}
