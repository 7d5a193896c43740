#pragma once
// The thread that start-up builds the generated configuration on.

#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace ambrel::app {

// Runs `work` on a new thread with `stack_bytes` of stack reserved and named `name`, and waits
// for it without a time limit. Succeeds once the thread has ended; fails with the system's
// description of the error and its code ("Resource temporarily unavailable (os error 11)")
// when the thread could not be created or waited for (when it was not created, `work` never
// runs). `work` must not throw.
[[nodiscard]] Status run_on_new_thread(std::size_t stack_bytes, const char* name,
                                       std::function<void()> work);

}  // namespace ambrel::app
