// Tray and window commands.
#include <cmath>

#include <kolvex/app/attention.hpp>

#include "bodies.hpp"

namespace kolvex::app {

bool paint_attention_dot(Icon& icon) {
  const std::size_t w = icon.width, h = icon.height;
  if (w == 0 || h == 0) return true;
  if (icon.rgba.size() != w * h * 4) return false;
  const float m = static_cast<float>(std::min(icon.width, icon.height));
  const float r = 0.24f * m;
  const float e = std::max(0.06f * m, 1.0f);
  const float cx = static_cast<float>(icon.width) - r - e;
  const float cy = static_cast<float>(icon.height) - r - e;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t* p = &icon.rgba[(y * w + x) * 4];
      if (d <= r) {
        p[0] = 229, p[1] = 165, p[2] = 10, p[3] = 255;
      } else if (d <= r + e) {
        p[0] = 59, p[1] = 24, p[2] = 56, p[3] = 255;
      }
    }
  }
  return true;
}

namespace bodies {

Answer tray_labels(CallContext& ctx) {
  auto open = ctx.text("open");
  if (!open) return std::unexpected(open.error());
  auto quit = ctx.text("quit");
  if (!quit) return std::unexpected(quit.error());
  auto tooltip = ctx.text("tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto menu = ctx.menu();
  if (!menu) return std::unexpected(menu.error());
  auto& app = ctx.app();

  if (auto r = app.set_menu_item_text("open", *open); !r) return std::unexpected(r.error());
  {
    std::lock_guard lock((*menu)->mutex);
    (*menu)->open = *open;
  }
  if (auto r = app.set_menu_item_text("quit", *quit); !r) return std::unexpected(r.error());
  {
    std::lock_guard lock((*menu)->mutex);
    (*menu)->quit = *quit;
  }
  if (!app.has_tray_icon()) return nullptr;
  if (auto r = app.set_tray_tooltip(*tooltip); !r) return std::unexpected(r.error());
  return nullptr;
}

Answer tray_attention(CallContext& ctx) {
  auto on = ctx.boolean("on");
  if (!on) return std::unexpected(on.error());
  auto tooltip = ctx.text("tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto& app = ctx.app();

  if (!app.has_tray_icon()) return nullptr;
  auto image = app.default_window_icon();
  if (!image) return nullptr;
  if (image->rgba.size() != std::size_t{image->width} * image->height * 4)
    return std::unexpected(std::string("the window icon's pixels do not match its size"));
  // A fresh copy every time, so switching off shows the plain icon again.
  if (*on) paint_attention_dot(*image);
  if (auto r = app.set_tray_image(*image); !r) return std::unexpected(r.error());
  if (auto r = app.set_tray_tooltip(*tooltip); !r) return std::unexpected(r.error());
  return nullptr;
}

Answer restart_app(CallContext& ctx) {
  if (auto r = ctx.app().restart(); !r) return std::unexpected(r.error());
  // The process is on its way out; the page will not see this.
  return nullptr;
}

Answer print_window(CallContext& ctx) {
  if (auto r = ctx.app().print_calling_window(); !r) return std::unexpected(r.error());
  return nullptr;
}

}  // namespace bodies
}  // namespace kolvex::app
