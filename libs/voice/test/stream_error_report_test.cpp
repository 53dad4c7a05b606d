#include "stream_error_report.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kolvex::voice {
namespace {

TEST(StreamErrorReport, PassesOnTheFirstFailureOnlyAndNothingAfterClose) {
  struct Case {
    const char* name;
    std::vector<const char*> steps;  // a text to report, or "close"
    std::vector<std::string> want;
  } cases[] = {
      {"one", {"gone"}, {"gone"}},
      {"repeated", {"gone", "gone again"}, {"gone"}},
      {"closed first", {"close", "gone"}, {}},
      {"closed after", {"gone", "close", "gone again"}, {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    StreamErrorReport report([&](const std::string& text) { got.push_back(text); });
    for (const char* step : c.steps) {
      if (std::string_view(step) == "close") {
        report.close();
      } else {
        report.report(step);
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(StreamErrorReport, KeepsACallbacksExceptionFromTheSystemsThread) {
  StreamErrorReport report([](const std::string&) { throw std::runtime_error("owner failed"); });
  EXPECT_NO_THROW(report.report("gone"));
}

// The stream's destructor closes the report; a failure being reported on the
// system's thread at that moment must finish before the destructor returns.
TEST(StreamErrorReport, CloseWaitsForAReportUnderWay) {
  std::promise<void> closing;
  std::atomic<bool> finished{false};
  std::atomic<bool> finished_when_closed{false};
  std::thread closer;
  StreamErrorReport* self = nullptr;
  StreamErrorReport report([&](const std::string&) {
    closer = std::thread([&] {
      closing.set_value();
      self->close();
      finished_when_closed = finished.load();
    });
    closing.get_future().wait();
    finished = true;
  });
  self = &report;
  report.report("gone");
  closer.join();
  EXPECT_TRUE(finished_when_closed.load());
}

// The Mac's device listener holds a share of the report, as the system may
// call it once more after the stream removed it: that late call finds the
// report alive and, closed, says nothing.
TEST(StreamErrorReport, AListenersShareOutlivesTheStreamAndStaysSilent) {
  std::atomic<int> calls{0};
  auto stream_share = std::make_shared<StreamErrorReport>([&](const std::string&) { ++calls; });
  std::weak_ptr<StreamErrorReport> watch = stream_share;
  std::promise<void> listening;
  std::atomic<bool> stop{false};
  std::thread listener([share = stream_share, &listening, &stop] {
    listening.set_value();
    while (!stop) share->report("gone");
  });
  listening.get_future().wait();
  stream_share->close();
  const int before = calls.load();
  stream_share.reset();  // the stream is gone; the listener is still running
  EXPECT_FALSE(watch.expired());
  stop = true;
  listener.join();
  EXPECT_TRUE(watch.expired());
  EXPECT_LE(calls.load(), 1);
  EXPECT_EQ(calls.load(), before);
}

}  // namespace
}  // namespace kolvex::voice
