#pragma once
// What the shell's window operations act on: the one window of the application, seen
// from portable code. The GTK backend implements it; tests use a fake.

#include <string>

namespace ambrel::desktop {

struct PixelSize {
  int width = 0;
  int height = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The window's name in the configuration ("main").
  [[nodiscard]] virtual std::string label() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Physical pixels per logical pixel.
  [[nodiscard]] virtual double scale_factor() const = 0;
  // The inner (client) area, in physical pixels.
  [[nodiscard]] virtual PixelSize inner_size() const = 0;
  // Sets the inner area, in logical pixels.
  virtual void set_inner_size(PixelSize logical) = 0;
  // Asks the window to close, as the close button would; the event loop ends after it.
  virtual void close() = 0;
};

}  // namespace ambrel::desktop
