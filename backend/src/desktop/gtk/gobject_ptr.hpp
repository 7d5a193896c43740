#pragma once
// Owning handles for GLib objects and signal handlers, so every reference taken is dropped
// exactly once and no handler outlives what it points at.

#include <glib-object.h>

#include <memory>
#include <utility>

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

// Owns one connected signal handler: disconnects it (which drops its data) when reset or
// destroyed. Keeps a reference to the instance meanwhile, so disconnecting never reaches an
// object that is gone.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler)
      : instance_(G_OBJECT(g_object_ref(instance))), handler_(handler) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), handler_(std::exchange(other.handler_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = std::move(other.instance_);
      handler_ = std::exchange(other.handler_, 0);
    }
    return *this;
  }
  ~SignalConnection() { reset(); }

  void reset() {
    if (instance_ && handler_ != 0 && g_signal_handler_is_connected(instance_.get(), handler_)) {
      g_signal_handler_disconnect(instance_.get(), handler_);
    }
    handler_ = 0;
    instance_.reset();
  }

 private:
  GObjectPtr<GObject> instance_;
  gulong handler_ = 0;
};

}  // namespace ambrel::desktop::gtk
