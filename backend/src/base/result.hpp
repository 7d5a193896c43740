// The one way a function of ours says it failed: a Result<T> holds either the value or an
// Error. Decisions that are outcomes (a call resolved or rejected, an address allowed or
// refused) keep their own types; a Result is for work that can go wrong.
#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace ambrel {

struct Error {
  // What was being done when it failed, in a few words ("read the settings file",
  // "open key Software\\Policies\\..."): enough to find the place without the text.
  std::string what;
  // The sentence a person reads. Plain English, complete, no codes of ours.
  std::string text;
  // The system's own code (errno, a Win32 error or registry status) when the system
  // reported the failure; none when one of our own checks refused.
  std::optional<long long> system_code;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = tl::expected<T, Error>;

// Success or an Error, with no value.
using Status = Result<void>;

// The failure side of a Result: `return fail("read the settings file", text);`.
[[nodiscard]] inline tl::unexpected<Error> fail(std::string what, std::string text,
                                                std::optional<long long> system_code = {}) {
  return tl::unexpected<Error>(Error{std::move(what), std::move(text), system_code});
}

[[nodiscard]] inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected<Error>(std::move(error));
}

}  // namespace ambrel
