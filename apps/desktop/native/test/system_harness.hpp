#pragma once
// Runs one command through the real router on a FakeHost and waits for its
// single answer. Shared by the tests of the system commands.
#include <future>
#include <memory>
#include <string>

#include <kolvex/app/router.hpp>
#include <kolvex/base/events.hpp>
#include <kolvex/testsupport/fake_host.hpp>

namespace kolvex::app::testing {

class HarnessApp final : public AppHandle {
 public:
  RecordingSink sink;
  std::expected<std::filesystem::path, std::string> data = std::unexpected(std::string("no home folder"));
  EventSink& events() override { return sink; }
  std::expected<std::filesystem::path, std::string> data_dir() override { return data; }
};

// Every task on a thread of its own, joined before the next call returns.
class JoinPool final : public TaskPool {
 public:
  void spawn(std::function<void()> job) override { std::thread(std::move(job)).join(); }
};

struct SystemHarness {
  std::shared_ptr<testsupport::FakeHost> host = std::make_shared<testsupport::FakeHost>();
  Managed managed;
  HarnessApp app;
  JoinPool pool;

  SystemHarness() {
    managed.state = std::make_shared<AppState>();
    managed.state->host = host;
    managed.watch = std::make_shared<LoadWatch>();
  }

  // The answer as compact JSON text, or the error text prefixed with "error: ".
  std::string call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    Router router(managed, app, pool);
    std::promise<Answer> got;
    if (!router.invoke(name, std::move(args), [&](Answer a) { got.set_value(std::move(a)); }))
      return "error: no such command";
    auto a = got.get_future().get();
    return a ? a->dump() : "error: " + a.error();
  }
};

}  // namespace kolvex::app::testing
