#pragma once
// One store operation under the user's operation lock: the command handler and ambrelctl run
// every read_status, apply_block_level and remove_block through it, so that two programs (the
// window and a script, or two scripts) never interleave their writes.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "policy/block_levels.hpp"
#include "policy/hive.hpp"

namespace ambrel::policy {

// What an operation answers when another one held the store for the whole wait.
inline constexpr std::string_view operation_busy_text =
    "Another Corvane Ambrel operation is still running. Try again.";

// Holds the user's operation lock on `hive` for one scope (see Hive::begin_operation).
class OperationLock {
 public:
  explicit OperationLock(Hive& hive) : hive_(hive), begun_(hive.begin_operation()) {}
  ~OperationLock() {
    if (held()) (void)hive_.end_operation();
  }
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

  // False when another process held the lock for the whole wait; run nothing then.
  [[nodiscard]] bool held() const { return begun_ == OperationStatus::done && !ended_; }

  // Ends the operation and releases the lock; how the end went.
  [[nodiscard]] OperationStatus end() {
    if (!held()) return begun_;
    ended_ = true;
    return hive_.end_operation();
  }

 private:
  Hive& hive_;
  OperationStatus begun_;
  bool ended_ = false;
};

// The Error of an operation that began or ended with `status` other than done: its text is
// the one the user reads.
[[nodiscard]] inline Error operation_error(OperationStatus status) {
  if (status == OperationStatus::not_saved) {
    return Error{"store the operation's changes", std::string(could_not_write_text), {}};
  }
  return Error{"take the operation lock", std::string(operation_busy_text), {}};
}

// Runs `work` (one store operation on `hive`) under the operation lock. Answers what `work`
// answered, or an Error when the lock could not be had in time or the changes could not be
// stored.
template <class Work>
[[nodiscard]] auto run_store_operation(Hive& hive, Work&& work)
    -> Result<std::invoke_result_t<Work&>> {
  OperationLock lock(hive);
  if (!lock.held()) return fail(operation_error(OperationStatus::busy));
  auto result = work();
  const OperationStatus ended = lock.end();
  if (ended != OperationStatus::done) return fail(operation_error(ended));
  return result;
}

}  // namespace ambrel::policy
