#include <kolvex/actions/errors.hpp>

namespace kolvex::actions {

std::string ActionError::display() const {
  switch (kind_) {
    case Kind::InvalidParams: return "invalid params: " + text_;
    case Kind::Host: return host_ ? host_->display() : std::string();
    case Kind::VerificationFailed: return "verification failed";
    case Kind::Journal: return "journal: " + text_;
    case Kind::CantUndo: return "this change can't be undone";
  }
  return {};
}

std::string JournalError::display() const {
  switch (kind_) {
    case Kind::Db: return text_;
    case Kind::Corrupt: return "journal data is corrupt: " + text_;
    case Kind::EntryNotFound: return "journal entry " + std::to_string(id_) + " not found";
    case Kind::NoLongerUndoable: return "this fix can no longer be undone";
    case Kind::UnknownAction: return "unknown action " + text_;
    case Kind::Action: return action_ ? action_->display() : std::string();
  }
  return {};
}

}  // namespace kolvex::actions
