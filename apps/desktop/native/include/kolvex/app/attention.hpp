#pragma once
#include <kolvex/app/config.hpp>

namespace kolvex::app {

// Paints the tray's attention mark into `icon`: an amber dot with a dark
// ring in the bottom-right corner, sized from the icon's smaller side.
// Answers false and changes nothing when the pixels do not fill the icon.
bool paint_attention_dot(Icon& icon);

}  // namespace kolvex::app
