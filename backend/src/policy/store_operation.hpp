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
#include "policy/hive_names.hpp"

namespace ambrel::policy {

// What an operation answers when another one held the store for the whole wait.
inline constexpr std::string_view operation_busy_text =
    "Another Corvane Ambrel operation is still running. Try again.";

// Holds the user's operation lock on `hive` for one scope (see Hive::begin_operation). An
// operation left without end() (a failure or an exception halfway) is abandoned, so that
// its half-made changes are never stored.
class OperationLock {
 public:
  explicit OperationLock(Hive& hive) : hive_(hive), begun_(hive.begin_operation()) {}
  ~OperationLock() {
    if (held()) (void)hive_.abandon_operation();
  }
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

  // False when another process held the lock for the whole wait; run nothing then.
  [[nodiscard]] bool held() const { return begun_ == OperationStatus::done && !ended_; }

  // Ends the operation, storing its changes, and releases the lock; how the end went.
  [[nodiscard]] OperationStatus end() {
    if (!held()) return begun_;
    ended_ = true;
    return hive_.end_operation();
  }

  // Ends the operation without storing its changes, and releases the lock.
  OperationStatus abandon() {
    if (!held()) return begun_;
    ended_ = true;
    return hive_.abandon_operation();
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

// True when `error` is the one of an operation that another one held off for the whole wait:
// nothing was read or changed, and trying again later may succeed.
[[nodiscard]] inline bool is_busy(const Error& error) {
  return error == operation_error(OperationStatus::busy);
}

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// What run_store_operation answers for a work that answers R: R itself when it is a Result,
// otherwise Result<R>.
template <class R>
using StoreOperationResult = std::conditional_t<detail::is_result<R>::value, R, Result<R>>;

// Runs `work` (one store operation on `hive`) under the operation lock. Answers what `work`
// answered, or an Error when the lock could not be had in time or the changes could not be
// stored. A work that answers a failed Result is abandoned: none of its changes is stored.
template <class Work>
[[nodiscard]] auto run_store_operation(Hive& hive, Work&& work)
    -> StoreOperationResult<std::invoke_result_t<Work&>> {
  OperationLock lock(hive);
  if (!lock.held()) return fail(operation_error(OperationStatus::busy));
  auto result = work();
  bool succeeded = true;
  if constexpr (detail::is_result<decltype(result)>::value) succeeded = result.has_value();
  if (!succeeded) {
    (void)lock.abandon();
    return result;
  }
  const OperationStatus ended = lock.end();
  if (ended != OperationStatus::done) return fail(operation_error(ended));
  return result;
}

}  // namespace ambrel::policy
