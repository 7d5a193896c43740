#pragma once
// Who holds a value of the catalogue, for audit: the user, who can set it as they like, or what
// keeps it from them. A value under the Cloud Policy key is the Cloud Policy service's, which
// writes that key again at each refresh; a value in a key the user may only read is an
// administrator's or a policy's; a value that cannot be read is nobody's to tell.

#include <string>
#include <string_view>

#include "policy/registry_values.hpp"

namespace ambrel::cli {

enum class Holder {
  user,          // the user can set or remove it, and it stays as they leave it
  read_only,     // its key is read-only to the user
  cloud_policy,  // under Software\Policies\Microsoft\Cloud
  unreadable,    // the value could not be read
};

// True when the row lives under the Cloud Policy key, Software\Policies\Microsoft\Cloud\.
[[nodiscard]] bool under_cloud_policy(const policy::PolicySetting& row);

// Who holds the row, given how it was read and whether its key is read-only to the user
// (read_only_to_user). An unreadable value is that before all else; a Cloud Policy row is the
// service's, read-only to the user or not.
[[nodiscard]] Holder holder_of(const policy::PolicySetting& row,
                               const policy::ValueReading& reading, bool read_only);

// What audit says of a value the user does not hold, after the row ("read-only to you: set by
// an administrator or a policy", "unreadable: ..."); "" for the user's own.
[[nodiscard]] std::string holder_words(Holder holder, const policy::ValueReading& reading);

// What check says of a row that falls short in a key the user may only read.
[[nodiscard]] std::string_view read_only_words(const policy::ValueReading& reading);

// The holder as audit --json names it: "user", "readOnly", "cloudPolicy" or "unreadable".
[[nodiscard]] std::string_view holder_name(Holder holder);

}  // namespace ambrel::cli
