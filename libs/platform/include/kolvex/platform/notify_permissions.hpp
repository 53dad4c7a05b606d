#pragma once
// Blocking web sites' notifications in one browser profile, and putting the
// remembered permissions back. Firefox keeps them in permissions.sqlite,
// Chromium-family browsers in the profile's Preferences; Safari has neither.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kolvex/platform/browsers.hpp>

namespace kolvex::platform {

// Turns each allowed site of the list to block; answers what it changed, in
// list order.
HostResult<std::vector<NotifyBefore>> block_site_notifications(const SystemPaths& paths, Browser browser,
                                                               std::string_view profile,
                                                               std::span<const std::string> sites);

// Writes an earlier answer of block_site_notifications back.
HostResult<void> restore_site_notifications(const SystemPaths& paths, Browser browser,
                                            std::string_view profile,
                                            std::span<const NotifyBefore> before);

}  // namespace kolvex::platform
