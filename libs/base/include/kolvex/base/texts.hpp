#pragma once
#include <string_view>

// Failure texts that the owner or the page may see and that other parts match
// on. Defined once here so every library writes them the same way.
namespace kolvex::texts {
inline constexpr std::string_view poisoned_lock = "poisoned lock: another task failed inside";
inline constexpr std::string_view failed_thread = "a worker thread failed";
// A window command called from a web view that has no window of its own.
inline constexpr std::string_view not_a_window = "current webview is not a WebviewWindow";
}  // namespace kolvex::texts
