#include "cli/operations/ctl_commands.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_export.hpp"
#include "cli/operations/ctl_holder.hpp"
#include "cli/operations/ctl_restore.hpp"
#include "cli/operations/ctl_verdict.hpp"
#include "commands/status_json.hpp"
#include "config/version.hpp"
#include "policy/store_operation.hpp"
#include "text/escape.hpp"

namespace ambrel::cli {
namespace {

using policy::BlockLevel;
using policy::CatalogueReading;
using policy::CopilotStatus;
using policy::policy_catalogue;
using policy::PolicySetting;
using policy::ReadState;

const char* yes_no(bool flag) {
  return flag ? "yes" : "no";
}

// The level the rows are exactly at: "none", "standard", "deep" or "partial".
std::string_view level_name(const CatalogueReading& rows) {
  const auto level = policy::level_in_force(rows);
  return level ? policy::block_level_name(*level) : "partial";
}

// The block the flags show, as check reads them: "none", "standard", "deep" or "partial".
std::string_view shown_name(const CopilotStatus& flags) {
  const auto level = level_shown(flags);
  return level ? policy::block_level_name(*level) : "partial";
}

std::string_view block_words(BlockLevel level) {
  switch (level) {
    case BlockLevel::deep:
      return "the deep block";
    case BlockLevel::standard:
      return "the standard block";
    case BlockLevel::none:
      break;
  }
  return "no block";
}

// "the deep block", "the deep block (7 of the 12 values set)", or for flags that show no
// block "no complete block (1 of the 12 values set)".
std::string in_force_text(const CatalogueReading& rows) {
  const auto shown = level_shown(policy::status_of(rows));
  const std::string words = shown ? std::string(block_words(*shown)) : "no complete block";
  if (shown && policy::level_in_force(rows) == shown) return words;
  const std::size_t set = policy::blocking_count(rows);
  return words + " (" + std::to_string(set) + " of the " + std::to_string(rows.size()) +
         (set == 1 ? " values is set)" : " values set)");
}

void print_status(const CopilotStatus& status, Output& out) {
  out << "Copilot UI blocked (standard block): " << yes_no(status.ui_blocked) << '\n'
      << "Content analysis blocked (deep block): " << yes_no(status.data_blocked) << '\n'
      << "Telemetry at minimum (deep block):    " << yes_no(status.telemetry_blocked) << '\n';
}

// What the row should hold, in words: "REG_DWORD 1", or "absent (or any data but REG_DWORD 1)".
std::string expected_words(const PolicySetting& row, Demand demand) {
  if (demand == Demand::blocking) return describe_expected(row);
  return "absent (or any data but " + describe_expected(row) + ")";
}

// One row that falls short: "row N: KEY | NAME | expected ... | found ...", and `tail`.
void print_short_row(const CatalogueReading& rows, std::size_t i, Demand demand,
                     std::string_view tail, Output& out) {
  const PolicySetting& row = policy_catalogue[i];
  out << "row " << i + 1 << ": " << row.key_path << " | " << row.value_name << " | expected "
      << expected_words(row, demand) << " | found " << describe_found(rows[i].reading);
  if (!tail.empty()) out << " | " << tail;
  out << '\n';
}

// "N of TOTAL values is" or "... are", as N asks.
std::string values_of(std::size_t n, std::size_t total, std::string_view one,
                      std::string_view many) {
  return std::to_string(n) + " of " + std::to_string(total) + " values " +
         std::string(n == 1 ? one : many);
}

// ASCII only, so that no text read from the hive reaches the terminal unescaped.
std::string json_text(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The answer of a command that only reads, when its store operation failed: the failure's
// text first on `err`, and with `json` that object on `out`, with "error" ("busy", or
// "failed") and "message" (the text). A store that another operation held for the whole wait
// could not be read now: exit_unreadable; any other failure is exit_failure.
int report_read_failure(const Error& error, std::optional<nlohmann::ordered_json> json, Output& out,
                        Output& err) {
  const bool busy = policy::is_busy(error);
  err << error.text << '\n';
  if (json) {
    (*json)["error"] = busy ? "busy" : "failed";
    (*json)["message"] = error.text;
    out << json_text(*json) << '\n';
  }
  return busy ? exit_unreadable : exit_failure;
}

// The JSON object a reading command begins its answer with: the schema alone.
std::optional<nlohmann::ordered_json> json_head(bool as_json) {
  if (!as_json) return std::nullopt;
  return nlohmann::ordered_json{{"schema", json_schema}};
}

// The second line under a change that did not take: the system's reason, when the hive knows
// it (a full disk, a read-only file), or the registry's answer to the last refused write.
void explain_refusal(const hive::Hive& hive, std::optional<long long> registry_code, Output& err) {
  if (const auto fault = hive.fault()) {
    err << "ambrelctl: " << shown_as_given(fault->text) << '\n';
  } else if (registry_code) {
    err << "ambrelctl: the registry answered "
        << describe_failure(static_cast<hive::RegResult>(*registry_code)) << '\n';
  }
}

int status(const StatusRequest& request, hive::Hive& hive, const HiveSource& source,
           const Machine& machine, Output& out, Output& err) {
  // One store operation, so that no other program's change lands between the reads.
  const auto reading =
      policy::run_store_operation(hive, [&] { return policy::read_catalogue(hive); });
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!reading) return report_read_failure(reading.error(), json_head(request.as_json), out, err);
  const CatalogueReading& rows = *reading;
  if (policy::any_unreadable(rows)) return report_unreadable(rows, source, err);
  const CopilotStatus flags = policy::status_of(rows);
  if (request.as_json) {
    nlohmann::ordered_json object = {{"schema", json_schema}};
    object.update(commands::status_json(flags));
    object["level"] = level_name(rows);
    object["inForce"] = shown_name(flags);
    add_machine_members(machine.office(), machine.excel(), object);
    out << json_text(object) << '\n';
    return exit_success;
  }
  print_status(flags, out);
  out << "In force: " << in_force_text(rows) << '\n';
  print_machine_section(machine.office(), machine.excel(), out);
  return exit_success;
}

nlohmann::ordered_json found_json(const policy::ValueReading& reading) {
  nlohmann::ordered_json found;
  found["state"] = reading.state == ReadState::present  ? "present"
                   : reading.state == ReadState::absent ? "absent"
                                                        : "unreadable";
  if (reading.state == ReadState::unreadable) {
    found["error"] = static_cast<std::int32_t>(reading.failure);
  }
  if (reading.state != ReadState::present) return found;
  found["type"] = type_name(reading.value.type);
  if (const auto number = policy::dword_of(reading.value)) {
    found["data"] = *number;
  } else if (const auto text = policy::text_of(reading.value)) {
    found["data"] = *text;
  } else {
    found["bytes"] = reading.value.data;
  }
  return found;
}

// The row's catalogue entry and what the hive holds, as audit and check give it in JSON.
nlohmann::ordered_json row_json(const CatalogueReading& rows, std::size_t i) {
  const PolicySetting& row = policy_catalogue[i];
  nlohmann::ordered_json entry;
  entry["row"] = i + 1;
  entry["keyPath"] = row.key_path;
  entry["valueName"] = row.value_name;
  entry["expectedType"] = row.kind() == policy::SettingKind::dword ? "REG_DWORD" : "REG_SZ";
  std::visit([&entry](const auto& data) { entry["expectedData"] = data; }, row.blocking);
  entry["found"] = found_json(rows[i].reading);
  entry["blocking"] = rows[i].blocking;
  return entry;
}

int audit(const AuditRequest& request, hive::Hive& hive, const HiveSource& source, Output& out,
          Output& err) {
  struct Audited {
    CatalogueReading rows;
    std::array<bool, policy_catalogue.size()> read_only{};
  };
  // Whether each key may be changed is asked by opening it to write, which writes nothing.
  const auto reading = policy::run_store_operation(hive, [&] {
    Audited audited{policy::read_catalogue(hive), {}};
    for (std::size_t i = 0; i < policy_catalogue.size(); ++i) {
      audited.read_only[i] = read_only_to_user(hive, policy_catalogue[i]);
    }
    return audited;
  });
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!reading) return report_read_failure(reading.error(), json_head(request.as_json), out, err);
  const CatalogueReading& rows = reading->rows;
  if (request.as_json) {
    auto values = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      nlohmann::ordered_json entry = row_json(rows, i);
      entry["readOnly"] = reading->read_only[i];
      entry["heldBy"] =
          holder_name(holder_of(policy_catalogue[i], rows[i].reading, reading->read_only[i]));
      values.push_back(std::move(entry));
    }
    nlohmann::ordered_json object;
    object["schema"] = json_schema;
    object["values"] = std::move(values);
    out << json_text(object) << '\n';
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const PolicySetting& row = policy_catalogue[i];
      out << i + 1 << ". " << row.key_path << " | " << row.value_name << " | expected "
          << describe_expected(row) << " | found " << describe_found(rows[i].reading) << " | "
          << (rows[i].blocking ? "blocking" : "not blocking");
      const Holder holder = holder_of(row, rows[i].reading, reading->read_only[i]);
      if (holder != Holder::user) out << " | " << holder_words(holder, rows[i].reading);
      out << '\n';
    }
  }
  if (policy::any_unreadable(rows)) return report_unreadable(rows, source, err);
  return exit_success;
}

// check --json: the verdict, the flags, and the rows that fall short.
std::string check_json(const CheckRequest& request, bool held, const CatalogueReading& rows,
                       const std::vector<std::size_t>& short_rows,
                       const std::vector<bool>& read_only) {
  nlohmann::ordered_json object;
  object["schema"] = json_schema;
  object["check"] = policy::block_level_name(request.level);
  object["strict"] = request.strict;
  object["inForce"] = held;
  const nlohmann::ordered_json flags = commands::status_json(policy::status_of(rows));
  for (const char* flag : {"uiBlocked", "dataBlocked", "telemetryBlocked"}) {
    object[flag] = flags[flag];
  }
  auto listed = nlohmann::ordered_json::array();
  for (std::size_t n = 0; n < short_rows.size(); ++n) {
    nlohmann::ordered_json entry = row_json(rows, short_rows[n]);
    entry["readOnly"] = read_only[n];
    listed.push_back(std::move(entry));
  }
  object["fallShort"] = std::move(listed);
  return json_text(object);
}

int check(const CheckRequest& request, hive::Hive& hive, const HiveSource& source, Output& out,
          Output& err) {
  struct Checked {
    CatalogueReading rows;
    std::vector<std::size_t> short_rows;
    std::vector<bool> read_only;
  };
  // check never writes: whether a row that falls short may be changed at all is asked by
  // opening its key to write.
  const auto reading = policy::run_store_operation(hive, [&] {
    Checked checked{policy::read_catalogue(hive), {}, {}};
    checked.short_rows = rows_short_of(checked.rows, request.level, /*exact=*/false);
    for (const std::size_t i : checked.short_rows) {
      checked.read_only.push_back(read_only_to_user(hive, policy_catalogue[i]));
    }
    return checked;
  });
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!reading) {
    auto json = json_head(request.as_json && !request.quiet);
    if (json) {
      (*json)["check"] = policy::block_level_name(request.level);
      (*json)["strict"] = request.strict;
    }
    return report_read_failure(reading.error(), std::move(json), out, err);
  }
  const CatalogueReading& rows = reading->rows;
  if (policy::any_unreadable(rows)) return report_unreadable(rows, source, err);
  const auto& short_rows = reading->short_rows;
  const bool held =
      request.strict ? short_rows.empty() : flags_show(request.level, policy::status_of(rows));
  const int exit = held ? exit_success : exit_failure;
  if (request.quiet) return exit;
  if (request.as_json) {
    out << check_json(request, held, rows, short_rows, reading->read_only) << '\n';
    return exit;
  }
  const std::string_view name = policy::block_level_name(request.level);
  if (short_rows.empty()) {
    out << name << ": in force\n";
    return exit;
  }
  if (held) {
    const bool one = short_rows.size() == 1;
    out << name << ": in force; " << values_of(short_rows.size(), rows.size(), "is", "are")
        << " not as block " << name
        << (one ? " sets it, and the block stands without it\n"
                : " sets them, and the block stands without them\n");
  } else {
    out << name << ": not in force; " << values_of(short_rows.size(), rows.size(), "falls", "fall")
        << " short\n";
  }
  for (std::size_t n = 0; n < short_rows.size(); ++n) {
    const std::size_t i = short_rows[n];
    print_short_row(rows, i, demand_of(request.level, policy_catalogue[i], /*exact=*/false),
                    reading->read_only[n] ? read_only_words(rows[i].reading) : "", out);
  }
  return exit;
}

bool same_values(const CatalogueReading& before, const CatalogueReading& after) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    const policy::ValueReading& a = before[i].reading;
    const policy::ValueReading& b = after[i].reading;
    if (a.state != b.state || a.value.type != b.value.type || a.value.data != b.value.data) {
      return false;
    }
  }
  return true;
}

// "Copilot is already blocked (deep); nothing changed", "... already unblocked; ...".
std::string nothing_changed_text(BlockLevel target) {
  if (target == BlockLevel::none) return "Copilot is already unblocked; nothing changed";
  return "Copilot is already blocked (" + std::string(policy::block_level_name(target)) +
         "); nothing changed";
}

// The rows that are not as a change left them, with the registry's answer to a second try
// of each, and the reading they were found in.
struct Shortfall {
  CatalogueReading after;
  std::vector<std::size_t> rows;
  std::vector<hive::RegResult> answers;
};

Shortfall find_shortfall(hive::Hive& hive, BlockLevel target) {
  Shortfall found{policy::read_catalogue(hive), {}, {}};
  found.rows = rows_short_of(found.after, target, /*exact=*/true);
  bool any_took = false;
  for (const std::size_t i : found.rows) {
    const PolicySetting& row = policy_catalogue[i];
    const bool set = demand_of(target, row, /*exact=*/true) == Demand::blocking;
    const auto answer =
        retry_change(hive, row, set ? std::optional(blocking_value(row)) : std::nullopt);
    any_took = any_took || answer == hive::RegResult::success;
    found.answers.push_back(answer);
  }
  if (!any_took) return found;
  // A second try took (another program had the row meanwhile): tell what is there now.
  Shortfall now{policy::read_catalogue(hive), {}, {}};
  now.rows = rows_short_of(now.after, target, /*exact=*/true);
  for (const std::size_t i : now.rows) {
    const auto at = std::find(found.rows.begin(), found.rows.end(), i);
    now.answers.push_back(at == found.rows.end()
                              ? hive::RegResult::success
                              : found.answers[static_cast<std::size_t>(at - found.rows.begin())]);
  }
  return now;
}

// block and unblock (`asked`): apply the level `target` between two readings of the twelve
// values, and tell what changed, or which rows are not as asked and why. The exit is the
// status's verdict (flags_show), or with `strict` every row exactly as asked; a value that
// could not be read leaves the verdict unknown (exit_unreadable, naming it).
int change(BlockLevel target, bool strict, std::string_view asked, hive::Hive& hive,
           const HiveSource& source, const Machine& machine, Output& out, Output& err) {
  // Before, change and after are one operation, so no other program's change lands between
  // them; nothing is printed until the operation has ended and its change is stored. An
  // operation that fails is abandoned, so that none of its changes is stored.
  policy::OperationLock lock(hive);
  if (!lock.held()) {
    err << policy::operation_error(hive::OperationStatus::busy).text << '\n';
    return exit_failure;
  }
  const CatalogueReading before = policy::read_catalogue(hive);
  const Result<CopilotStatus> outcome = policy::apply_block_level(hive, target);
  Shortfall shortfall;
  hive::OperationStatus ended = hive::OperationStatus::done;
  if (outcome) {
    shortfall = find_shortfall(hive, target);
    ended = lock.end();
  } else {
    ended = lock.abandon();
  }
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!outcome) {
    // Nothing was written; a value that could not be read may still hold the block.
    const bool unknown = policy::any_unreadable(before);
    if (unknown) (void)report_unreadable(before, source, err);
    err << outcome.error().text << '\n';
    explain_refusal(hive, outcome.error().system_code, err);
    return unknown ? exit_unreadable : exit_failure;
  }
  if (ended != hive::OperationStatus::done) {
    err << policy::operation_error(ended).text << '\n';
    explain_refusal(hive, std::nullopt, err);
    return exit_failure;
  }
  const CatalogueReading& after = shortfall.after;
  const bool changed = !same_values(before, after);
  if (policy::any_unreadable(after)) {
    if (changed) out << restart_line(machine.excel()) << '\n';
    return report_unreadable(after, source, err);
  }
  const auto& short_rows = shortfall.rows;
  const bool held = strict ? short_rows.empty() : flags_show(target, policy::status_of(after));
  if (held && !changed) {
    out << nothing_changed_text(target) << '\n';
  } else {
    print_status(policy::status_of(after), out);
    if (changed) out << restart_line(machine.excel()) << '\n';
  }
  if (short_rows.empty()) return exit_success;
  if (held) {
    err << "ambrelctl: " << block_words(target) << " is in force, but "
        << values_of(short_rows.size(), after.size(), "is", "are") << " not as " << asked
        << " leaves " << (short_rows.size() == 1 ? "it" : "them") << '\n';
  } else {
    err << "ambrelctl: " << asked
        << " did not take: " << values_of(short_rows.size(), after.size(), "is", "are")
        << " not as asked\n";
  }
  for (std::size_t n = 0; n < short_rows.size(); ++n) {
    const std::size_t i = short_rows[n];
    print_short_row(after, i, demand_of(target, policy_catalogue[i], /*exact=*/true),
                    refusal_words(policy_catalogue[i], shortfall.answers[n]), err);
  }
  std::vector<bool> asked_to_set;
  for (const std::size_t i : short_rows) {
    asked_to_set.push_back(demand_of(target, policy_catalogue[i], /*exact=*/true) ==
                           Demand::blocking);
  }
  explain_policy_refusals(short_rows, shortfall.answers, asked_to_set, target, held, err);
  if (!held) explain_refusal(hive, std::nullopt, err);
  return held ? exit_success : exit_failure;
}

int call(const CallRequest& request, hive::Hive& hive, Output& out, Output& err) {
  const auto answer = commands::make_command_handler(hive)(request.command, request.arguments);
  if (!answer) {
    err << text::escape_for_display(bridge::command_not_found_text(request.command)) << '\n';
    return exit_failure;
  }
  if (const auto* resolved = std::get_if<bridge::Resolved>(&*answer)) {
    out << resolved->json << '\n';
    return exit_success;
  }
  err << text::escape_for_display(std::get<bridge::Rejected>(*answer).message) << '\n';
  return exit_failure;
}

// The operations that need no hive.
int run_alone(const HelpRequest& request, Output& out, Output& /*err*/) {
  out << help_text(request.command);
  return exit_success;
}

int run_alone(const VersionRequest& /*request*/, Output& out, Output& /*err*/) {
  out << "ambrelctl " << config::settings::version << '\n';
  return exit_success;
}

int run_alone(const ExportRequest& request, Output& out, Output& err) {
  return export_to_file(request, out, err);
}

}  // namespace

// When the hive as a whole could not be read (its file, not one value), says why, once, and
// answers exit_unreadable; nothing else about the values is then true to print.
std::optional<int> report_unreadable_hive(const hive::Hive& hive, Output& err) {
  const auto fault = hive.fault();
  if (!fault || !fault->unreadable) return std::nullopt;
  // The fault names the file it is about; the source would only say it again.
  err << "ambrelctl: the registry could not be read: " << shown_as_given(fault->text) << '\n';
  return exit_unreadable;
}

int report_unreadable(const CatalogueReading& rows, const HiveSource& source, Output& err) {
  std::size_t count = 0;
  std::size_t first = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].reading.state != ReadState::unreadable) continue;
    if (count++ == 0) first = i;
  }
  err << "ambrelctl: the registry could not be read (" << shown_as_given(source.name)
      << "): " << value_path(policy_catalogue[first]) << ": "
      << describe_failure(rows[first].reading.failure);
  if (count > 1) err << ", and " << count - 1 << " more value(s)";
  err << '\n';
  if (source.cause) {
    if (const std::string cause = source.cause(); !cause.empty()) {
      err << "ambrelctl: " << shown_as_given(cause) << '\n';
    }
  }
  return exit_unreadable;
}

std::optional<int> run_without_hive(const Operation& operation, Output& out, Output& err) {
  return std::visit(
      [&]<class Request>(const Request& request) -> std::optional<int> {
        if constexpr (Request::hive_use == HiveUse::none) {
          return run_alone(request, out, err);
        } else {
          return std::nullopt;
        }
      },
      operation);
}

int run_operation(const Operation& operation, hive::Hive& hive, const HiveSource& source,
                  Output& out, Output& err) {
  return run_operation(operation, hive, source, this_machine(), out, err);
}

int run_operation(const Operation& operation, hive::Hive& hive, const HiveSource& source,
                  const Machine& machine, Output& out, Output& err) {
  return std::visit(
      Overloaded{
          [&](const StatusRequest& request) {
            return status(request, hive, source, machine, out, err);
          },
          [&](const BlockRequest& request) {
            const std::string asked =
                "block " + std::string(policy::block_level_name(request.level));
            return change(request.level, request.strict, asked, hive, source, machine, out, err);
          },
          [&](const UnblockRequest& request) {
            return change(BlockLevel::none, request.strict, "unblock", hive, source, machine, out,
                          err);
          },
          [&](const AuditRequest& request) { return audit(request, hive, source, out, err); },
          [&](const CheckRequest& request) { return check(request, hive, source, out, err); },
          [&](const CallRequest& request) { return call(request, hive, out, err); },
          [&](const ExportCurrentRequest& request) {
            return export_current(request, hive, source, out, err);
          },
          [&](const ImportRequest& request) {
            return import_file(request, hive, source, machine, out, err);
          },
          // The rest need no hive.
          [&](const HelpRequest& request) { return run_alone(request, out, err); },
          [&](const VersionRequest& request) { return run_alone(request, out, err); },
          [&](const ExportRequest& request) { return run_alone(request, out, err); },
      },
      operation);
}

}  // namespace ambrel::cli
