#pragma once
// Owning handles for GLib objects, so every reference taken is dropped exactly once.

#include <glib-object.h>

#include <memory>

namespace ambrel::desktop::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Owns one reference to a GObject of type T.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

// Owns a string or buffer allocated by GLib.
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace ambrel::desktop::gtk
