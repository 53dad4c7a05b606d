#include <kolvex/actions/journal.hpp>

#include "journal_glue.hpp"

namespace kolvex::app {

std::shared_ptr<actions::Journal> open_and_recover_journal(const std::filesystem::path& data_dir,
                                                           platform::Host& host) {
  return actions::open_journal(data_dir, host);
}

}  // namespace kolvex::app
