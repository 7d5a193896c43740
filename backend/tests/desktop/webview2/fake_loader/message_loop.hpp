#pragma once
// Work run later on the calling thread, through its message loop: the runtime delivers every
// completion and event that way, never inside the call that caused it. Each thread that asks
// gets a message-only window of its own.

#include <windows.h>

#include <functional>

namespace ambrel::fake_webview2 {

// Runs `work` on the calling thread once its message loop gets to it, in posting order.
void post_later(std::function<void()> work);

// Runs `work` on the calling thread's loop after `milliseconds`, unless cancelled first.
[[nodiscard]] UINT_PTR start_timer(UINT milliseconds, std::function<void()> work);
void cancel_timer(UINT_PTR timer);

// Destroys this thread's window and unregisters the class (when the DLL is unloaded).
void close_message_windows(HINSTANCE module);

}  // namespace ambrel::fake_webview2
