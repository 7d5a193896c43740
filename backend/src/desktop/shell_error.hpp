#pragma once
// The shell's failures as values.

#include <string>

namespace ambrel::desktop {

// A failure of the shell itself (no display, no web view, a window that could not be
// created), with a plain English description.
struct ShellError {
  std::string message;
};

}  // namespace ambrel::desktop
