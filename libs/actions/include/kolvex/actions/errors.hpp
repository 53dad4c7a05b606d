#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <kolvex/platform/host_error.hpp>

namespace kolvex::actions {

// The error of every action operation and of the parameter check. The
// display texts reach the owner unchanged.
class ActionError {
 public:
  enum class Kind : unsigned char { InvalidParams, Host, VerificationFailed, Journal, CantUndo };

  static ActionError invalid_params(std::string text) { return {Kind::InvalidParams, std::move(text)}; }
  static ActionError verification_failed() { return {Kind::VerificationFailed, {}}; }
  static ActionError journal(std::string text) { return {Kind::Journal, std::move(text)}; }
  static ActionError cant_undo() { return {Kind::CantUndo, {}}; }
  // Implicit on purpose: an action passes a failed Host call on as it is.
  ActionError(platform::HostError e) : kind_(Kind::Host), host_(std::move(e)) {}  // NOLINT

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::optional<platform::HostError>& host_error() const { return host_; }
  std::string display() const;

 private:
  ActionError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
  std::optional<platform::HostError> host_;
};

// The error of every journal operation.
class JournalError {
 public:
  enum class Kind : unsigned char { Db, Corrupt, EntryNotFound, NoLongerUndoable, UnknownAction, Action };

  static JournalError db(std::string sqlite_text) { return {Kind::Db, std::move(sqlite_text)}; }
  static JournalError corrupt(std::string detail) { return {Kind::Corrupt, std::move(detail)}; }
  static JournalError entry_not_found(std::int64_t id) {
    JournalError e{Kind::EntryNotFound, {}};
    e.id_ = id;
    return e;
  }
  static JournalError no_longer_undoable() { return {Kind::NoLongerUndoable, {}}; }
  static JournalError unknown_action(std::string id) { return {Kind::UnknownAction, std::move(id)}; }
  static JournalError action(ActionError e) {
    JournalError j{Kind::Action, {}};
    j.action_ = std::move(e);
    return j;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::int64_t entry_id() const { return id_; }
  const std::optional<ActionError>& action_error() const { return action_; }
  std::string display() const;

 private:
  JournalError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
  std::int64_t id_ = 0;
  std::optional<ActionError> action_;
};

}  // namespace kolvex::actions
