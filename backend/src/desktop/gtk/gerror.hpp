#pragma once
// GLib's errors as ours: the one place a GError becomes an Error.

#include <glib.h>

#include <string>
#include <utility>

#include "base/result.hpp"

namespace ambrel::desktop::gtk {

// The Error of a GLib call that failed while doing `what`: the GError's message is the text
// and its code the system code. Takes `error` and clears it; a call that failed without
// setting one gives "unknown error".
[[nodiscard]] inline Error take_gerror(std::string what, GError*& error) {
  Error taken{std::move(what), "unknown error", std::nullopt};
  if (error != nullptr) {
    if (error->message != nullptr) taken.text = error->message;
    taken.system_code = error->code;
  }
  g_clear_error(&error);
  return taken;
}

}  // namespace ambrel::desktop::gtk
