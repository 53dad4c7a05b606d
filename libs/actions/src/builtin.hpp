#pragma once
// The shared instances of the actions built so far, one per source file.
#include <kolvex/actions/action.hpp>

namespace kolvex::actions::detail {
const Action& startup_disable();
const Action& disk_clean();
const Action& network_flush_dns();
}  // namespace kolvex::actions::detail
