#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <kolvex/app/router.hpp>

#include "bodies.hpp"

using namespace kolvex::app;
using nlohmann::json;

namespace {

class TestApp final : public AppHandle {
 public:
  kolvex::RecordingSink sink;
  kolvex::EventSink& events() override { return sink; }
  std::expected<std::filesystem::path, std::string> data_dir() override {
    return std::unexpected(std::string("no home folder"));
  }
};

// Runs tasks on a thread of their own and lets the test wait for them.
class ThreadPool final : public TaskPool {
 public:
  void spawn(std::function<void()> job) override { threads_.emplace_back(std::move(job)); }
  void join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  ~ThreadPool() override { join(); }

 private:
  std::vector<std::thread> threads_;
};

struct Collected {
  int calls = 0;
  Answer last = json(nullptr);
};

}  // namespace

TEST(CommandTable, HoldsTheFiftySixNamesWithTheirWayOfRunning) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 56u);
  std::set<std::string_view> names;
  int inline_count = 0;
  std::set<std::size_t> lengths;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(find_command(c.name), &c);
    if (c.runs == Runs::inline_call) ++inline_count;
    lengths.insert(c.name.size());
  }
  EXPECT_EQ(inline_count, 28);
  EXPECT_EQ(lengths, (std::set<std::size_t>{4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23}));
  for (auto name : {"scan", "topic_check", "apply_fixes", "undo_fix", "voice_stop", "update_install"})
    EXPECT_EQ(find_command(name)->runs, Runs::task) << name;
  for (auto name : {"preview_fix", "history", "voice_start", "running_browsers", "duplicates_progress", "home_name"})
    EXPECT_EQ(find_command(name)->runs, Runs::inline_call) << name;
}

TEST(CommandTable, UnknownNamesAreNotFound) {
  for (auto name : {"", "sca", "Scan", "SCAN", "scan ", "histories", "voice_download_progres", "x_23_characters_long___",
                    "a_name_longer_than_twenty_three"})
    EXPECT_EQ(find_command(name), nullptr) << name;
  EXPECT_EQ(command_not_found("Scan"), "Command Scan not found");
}

TEST(Router, ArgumentErrorsCarryTheCommandLayerTexts) {
  Managed managed;
  TestApp app;
  ThreadPool pool;
  Router router(managed, app, pool);
  struct Case {
    const char* command;
    Payload payload;
    std::string error;
  } cases[] = {
      {"tray_attention", json::object(),
       "invalid args `on` for command `tray_attention`: command tray_attention missing required key on"},
      {"upgrade_watch", Bytes{"xx"},
       "invalid args `on` for command `upgrade_watch`: command upgrade_watch expected a value for key on but "
       "the IPC call used a bytes payload"},
      {"upgrade_watch", json{{"on", "yes"}},
       "invalid args `on` for command `upgrade_watch`: invalid type: string \"yes\", expected a boolean"},
  };
  // Bodies that are not in this build still read nothing; check the readers
  // directly through a context.
  for (auto& c : cases) {
    CallContext ctx(c.command, c.payload, managed, app);
    auto r = ctx.boolean(c.command == std::string("tray_attention") ? "on" : "on");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  json payload = {{"topic", "weather"}};
  Payload p = payload;
  CallContext ctx("topic_check", p, managed, app);
  constexpr std::string_view topics[] = {"disk", "slow", "adware", "all"};
  EXPECT_EQ(ctx.choice("topic", topics).error(),
            "invalid args `topic` for command `topic_check`: unknown variant `weather`, expected one of `disk`, "
            "`slow`, `adware`, `all`");
  json id_text = {{"id", "7"}};
  Payload p2 = id_text;
  CallContext ctx2("undo_fix", p2, managed, app);
  EXPECT_EQ(ctx2.integer("id").error(),
            "invalid args `id` for command `undo_fix`: invalid type: string \"7\", expected i64");
  for (auto [id, error] : {std::pair{json(9223372036854775808ull),
                                     "invalid value: integer `9223372036854775808`, expected i64"},
                           std::pair{json(18446744073709551615ull),
                                     "invalid value: integer `18446744073709551615`, expected i64"},
                           std::pair{json(1.5), "invalid type: floating point `1.5`, expected i64"}}) {
    Payload big = json{{"id", id}};
    CallContext c("undo_fix", big, managed, app);
    EXPECT_EQ(c.integer("id").error(), std::string("invalid args `id` for command `undo_fix`: ") + error);
  }
  Payload largest = json{{"id", 9223372036854775807ull}}, lowest = json{{"id", INT64_MIN}};
  EXPECT_EQ(*CallContext("undo_fix", largest, managed, app).integer("id"), INT64_MAX);
  EXPECT_EQ(*CallContext("undo_fix", lowest, managed, app).integer("id"), INT64_MIN);
  EXPECT_EQ(ctx2.state().error(),
            "state not managed for field `state` on command `undo_fix`. You must call `.manage()` before using "
            "this command");

  // Through the router: the argument is refused before the body or any
  // state is reached, from inside the task.
  struct Routed {
    const char* command;
    json payload;
    std::string error;
  } routed[] = {
      {"undo_fix", {{"id", 9223372036854775808ull}},
       "invalid args `id` for command `undo_fix`: invalid value: integer `9223372036854775808`, expected i64"},
      {"voice_stop", json::object(),
       "invalid args `lang` for command `voice_stop`: command voice_stop missing required key lang"},
      {"voice_stop", {{"lang", nullptr}},
       "invalid args `lang` for command `voice_stop`: invalid type: null, expected a string"},
      // Called from something other than a window's page.
      {"print_window", json::object(), "current webview is not a WebviewWindow"},
  };
  for (const auto& c : routed) {
    std::optional<Answer> got;
    ASSERT_TRUE(router.invoke(c.command, c.payload, [&](Answer a) { got = std::move(a); }));
    pool.join();
    ASSERT_TRUE(got && !got->has_value()) << c.command;
    EXPECT_EQ(got->error(), c.error) << c.command;
  }
}

TEST(Router, OptionalArgumentsTreatNullAsAbsent) {
  Managed managed;
  TestApp app;
  Payload p = json{{"gain", nullptr}, {"mic", "usb-1"}};
  CallContext ctx("voice_start", p, managed, app);
  EXPECT_EQ(*ctx.optional_number("gain"), std::nullopt);
  EXPECT_EQ(*ctx.optional_boolean("test"), std::nullopt);
  EXPECT_EQ(**ctx.optional_text("mic"), "usb-1");
}

TEST(Router, EveryCallIsAnsweredExactlyOnce) {
  Managed managed;
  TestApp app;
  ThreadPool pool;
  Router router(managed, app, pool);
  std::atomic<int> answers{0};
  int started = 0;
  for (const auto& c : command_table()) {
    if (c.name == "restart_app" || c.name == "update_install") continue;
    ASSERT_TRUE(router.invoke(c.name, json::object(), [&](Answer) { ++answers; })) << c.name;
    ++started;
  }
  EXPECT_FALSE(router.invoke("Scan", json::object(), [&](Answer) { ++answers; }));
  pool.join();
  EXPECT_EQ(answers.load(), started);
}

TEST(Router, DuplicatesProgressStartsAtZero) {
  Managed managed;
  TestApp app;
  ThreadPool pool;
  Router router(managed, app, pool);
  std::optional<Answer> got;
  ASSERT_TRUE(router.invoke("duplicates_progress", json::object(), [&](Answer a) { got = std::move(a); }));
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(got->value().dump(), "[0,0]");
}

