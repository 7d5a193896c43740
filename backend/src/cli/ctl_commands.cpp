#include "cli/ctl_commands.hpp"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "policy/registry_values.hpp"
#include "policy/store_operation.hpp"

namespace ambrel::cli {
namespace {

using policy::CopilotStatus;
using policy::StoredValue;
using policy::ValueType;

constexpr std::string_view restart_reminder = "Restart Excel for the change to take effect.";

const char* yes_no(bool flag) {
  return flag ? "yes" : "no";
}

void print_status(const CopilotStatus& status, std::ostream& out) {
  out << "Copilot UI blocked (standard block): " << yes_no(status.uiBlocked) << '\n'
      << "Content analysis blocked (deep block): " << yes_no(status.dataBlocked) << '\n'
      << "Telemetry at minimum (deep block):    " << yes_no(status.telemetryBlocked) << '\n';
  if (status.needsRestart) out << restart_reminder << '\n';
}

std::string type_name(ValueType type) {
  switch (type) {
    case ValueType::none:
      return "REG_NONE";
    case ValueType::sz:
      return "REG_SZ";
    case ValueType::expand_sz:
      return "REG_EXPAND_SZ";
    case ValueType::binary:
      return "REG_BINARY";
    case ValueType::dword:
      return "REG_DWORD";
    case ValueType::dword_big_endian:
      return "REG_DWORD_BIG_ENDIAN";
    case ValueType::link:
      return "REG_LINK";
    case ValueType::multi_sz:
      return "REG_MULTI_SZ";
    case ValueType::qword:
      return "REG_QWORD";
    default:
      break;
  }
  return "type " + std::to_string(static_cast<std::uint32_t>(type));
}

std::string hex_bytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  char byte[4];
  for (const std::uint8_t b : data) {
    std::snprintf(byte, sizeof byte, text.empty() ? "%02x" : ",%02x", b);
    text += byte;
  }
  return text.empty() ? "(no data)" : text;
}

// The found value as "KIND DATA": numbers and texts read the way the store reads them, all
// else as bytes.
std::string describe_found(policy::Hive& hive, const policy::PolicySetting& row,
                           const StoredValue& value) {
  std::string text = type_name(value.type) + " ";
  if (const auto number = policy::read_dword(hive, row.key_path, row.value_name)) {
    return text + std::to_string(*number);
  }
  if (const auto words = policy::read_text(hive, row.key_path, row.value_name)) {
    return text +
           nlohmann::json(*words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return text + hex_bytes(value.data);
}

std::string describe_expected(const policy::PolicySetting& row) {
  if (row.kind == policy::SettingKind::dword) {
    return "REG_DWORD " + std::to_string(row.blocking_number);
  }
  return "REG_SZ " + nlohmann::json(row.blocking_text).dump();
}

int audit(policy::Hive& hive, std::ostream& out) {
  int number = 0;
  for (const policy::PolicySetting& row : policy::policy_catalogue) {
    const auto value = policy::fetch_value(hive, row.key_path, row.value_name);
    const std::string found = value ? describe_found(hive, row, *value) : "absent";
    out << ++number << ". " << row.key_path << " | " << row.value_name << " | expected "
        << describe_expected(row) << " | found " << found << " | "
        << (policy::row_matches(hive, row) ? "blocking" : "not blocking") << '\n';
  }
  return exit_success;
}

int report_change(const policy::ApplyOutcome& outcome, std::ostream& out, std::ostream& err) {
  if (const auto* error = std::get_if<std::string>(&outcome)) {
    err << *error << '\n';
    return exit_failure;
  }
  print_status(std::get<CopilotStatus>(outcome), out);
  return exit_success;
}

int call(const CallRequest& request, policy::Hive& hive, std::ostream& out, std::ostream& err) {
  const auto answer = make_command_handler(hive)(request.command, request.arguments);
  if (!answer) {
    err << command_not_found_text(request.command) << '\n';
    return exit_failure;
  }
  if (const auto* resolved = std::get_if<Resolved>(&*answer)) {
    out << resolved->json << '\n';
    return exit_success;
  }
  err << std::get<Rejected>(*answer).message << '\n';
  return exit_failure;
}

int status(const StatusRequest& request, policy::Hive& hive, std::ostream& out) {
  if (!request.as_json) {
    print_status(policy::read_status(hive), out);
    return exit_success;
  }
  return call(CallRequest{"get_copilot_status", nlohmann::json::object()}, hive, out, out);
}

int run_unlocked(const Operation& operation, policy::Hive& hive, std::ostream& out,
                 std::ostream& err) {
  if (const auto* request = std::get_if<StatusRequest>(&operation)) {
    return status(*request, hive, out);
  }
  if (const auto* request = std::get_if<BlockRequest>(&operation)) {
    return report_change(policy::apply_block_level(hive, request->level), out, err);
  }
  if (std::holds_alternative<UnblockRequest>(operation)) {
    return report_change(policy::remove_block(hive), out, err);
  }
  if (std::holds_alternative<AuditRequest>(operation)) return audit(hive, out);
  return call(std::get<CallRequest>(operation), hive, out, err);
}

}  // namespace

int run_operation(const Operation& operation, policy::Hive& hive, std::ostream& out,
                  std::ostream& err) {
  // The whole command is one store operation, so that no other program's change lands
  // between its reads or its writes.
  const auto outcome =
      policy::run_store_operation(hive, [&] { return run_unlocked(operation, hive, out, err); });
  if (const auto* failure = std::get_if<policy::OperationFailure>(&outcome)) {
    err << failure->text << '\n';
    return exit_failure;
  }
  return std::get<int>(outcome);
}

}  // namespace ambrel::cli
