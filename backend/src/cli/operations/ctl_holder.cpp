#include "cli/operations/ctl_holder.hpp"

#include "cli/line/ctl_format.hpp"
#include "text/ascii.hpp"

namespace ambrel::cli {

using policy::ReadState;

bool under_cloud_policy(const policy::PolicySetting& row) {
  constexpr std::string_view cloud = R"(Software\Policies\Microsoft\Cloud\)";
  return row.key_path.size() > cloud.size() &&
         text::equal_ignoring_ascii_case(row.key_path.substr(0, cloud.size()), cloud);
}

Holder holder_of(const policy::PolicySetting& row, const policy::ValueReading& reading,
                 bool read_only) {
  if (reading.state == ReadState::unreadable) return Holder::unreadable;
  if (under_cloud_policy(row)) return Holder::cloud_policy;
  return read_only ? Holder::read_only : Holder::user;
}

std::string_view read_only_words(const policy::ValueReading& reading) {
  return reading.state == ReadState::present
             ? "read-only to you: set by an administrator or a policy"
             : "read-only to you: only an administrator or a policy can set it";
}

std::string holder_words(Holder holder, const policy::ValueReading& reading) {
  switch (holder) {
    case Holder::user:
      return "";
    case Holder::read_only:
      return std::string(read_only_words(reading));
    case Holder::cloud_policy:
      return "under the Cloud Policy key: where Cloud Policy applies to you, its service "
             "rewrites this key at each refresh, so a change made here does not last";
    case Holder::unreadable:
      break;
  }
  if (reading.failure == hive::RegResult::access_denied) {
    return "unreadable: the key's permissions do not let you read it (" +
           describe_failure(reading.failure) + "), so what it holds cannot be told";
  }
  return "unreadable: the registry answered " + describe_failure(reading.failure) +
         ", so what it holds cannot be told";
}

std::string_view holder_name(Holder holder) {
  switch (holder) {
    case Holder::user:
      return "user";
    case Holder::read_only:
      return "readOnly";
    case Holder::cloud_policy:
      return "cloudPolicy";
    case Holder::unreadable:
      break;
  }
  return "unreadable";
}

}  // namespace ambrel::cli
