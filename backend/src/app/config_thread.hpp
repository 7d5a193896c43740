#pragma once
// The thread that start-up builds the generated configuration on.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ambrel {

// Runs `work` on a new thread with `stack_bytes` of stack reserved and named `name`, and waits
// for it without a time limit. Returns nullopt once the thread has ended, or the system's
// description of the error when the thread could not be created (then `work` never runs).
// `work` must not throw.
[[nodiscard]] std::optional<std::string> run_on_new_thread(std::size_t stack_bytes,
                                                           const char* name,
                                                           std::function<void()> work);

}  // namespace ambrel
