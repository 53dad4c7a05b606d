#pragma once
#include <expected>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolvex {

// Where long operations send their progress. The shell queues events to the
// page; tests record them. Sending may fail; callers are free to ignore it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual std::expected<void, std::string> emit(const std::string& name,
                                                const nlohmann::ordered_json& payload) = 0;
};

// Keeps every event, in order, from any thread.
class RecordingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };
  std::expected<void, std::string> emit(const std::string& name,
                                        const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({name, payload});
    return {};
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Drops everything.
class NullSink final : public EventSink {
 public:
  std::expected<void, std::string> emit(const std::string&, const nlohmann::ordered_json&) override {
    return {};
  }
};

}  // namespace kolvex
