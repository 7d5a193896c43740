#include "cli/operations/ctl_restore.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_export.hpp"
#include "cli/operations/ctl_files.hpp"
#include "cli/operations/ctl_verdict.hpp"
#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"
#include "policy/store_operation.hpp"
#include "text/escape.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {
namespace {

using hive::ValueType;
using policy::CatalogueReading;
using policy::policy_catalogue;
using policy::PolicySetting;
using policy::ReadState;
using policy::StoredValue;

std::optional<hive::KeyPath> key_path_of(const PolicySetting& row) {
  return hive::split_key_path(text::utf8_to_utf16(row.key_path));
}

bool same_key(const hive::KeyPath& a, const hive::KeyPath& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!hive::same_name(a[i], b[i])) return false;
  }
  return true;
}

bool is_catalogue_key(const hive::KeyPath& key) {
  for (const PolicySetting& row : policy_catalogue) {
    if (same_key(*key_path_of(row), key)) return true;
  }
  return false;
}

// The catalogue row of a value under `key`, or nullopt.
std::optional<std::size_t> row_of(const hive::KeyPath& key, std::u16string_view name) {
  for (std::size_t i = 0; i < policy_catalogue.size(); ++i) {
    const PolicySetting& row = policy_catalogue[i];
    if (same_key(*key_path_of(row), key) &&
        hive::same_name(text::utf8_to_utf16(row.value_name), name)) {
      return i;
    }
  }
  return std::nullopt;
}

// Each name escaped on its own: a key's name holds no backslash, so those between them are the
// path's own.
std::string shown_key(const hive::KeyPath& key) {
  std::string path = "HKEY_CURRENT_USER";
  for (const auto& name : key) path += "\\" + text::escape_for_display(text::utf16_to_utf8(name));
  return path;
}

std::string refusal(std::size_t line, const std::string& problem) {
  return "line " + std::to_string(line) + ": " + problem;
}

// The row a value statement gives, or the reason it is refused.
std::variant<ImportRow, std::string> import_row(const hive::RegStatement& statement,
                                                const std::vector<ImportRow>& rows) {
  const auto row = row_of(statement.key, statement.value.name);
  if (!row) {
    return refusal(statement.line,
                   "\"" + text::escape_for_display(text::utf16_to_utf8(statement.value.name)) +
                       "\" under " + shown_key(statement.key) + " is not one of the twelve values");
  }
  for (const ImportRow& earlier : rows) {
    if (earlier.row == *row) {
      return refusal(statement.line, "row " + std::to_string(*row + 1) +
                                         " is given again (first on line " +
                                         std::to_string(earlier.line) + ")");
    }
  }
  // Data of any type and length is given back as it is: a snapshot may hold a value that no
  // tool should have written (an 8-byte REG_DWORD), and it was the user's.
  ImportRow given{*row, statement.line, std::nullopt};
  if (statement.kind == hive::RegStatement::Kind::value) {
    given.value = StoredValue{statement.value.type, statement.value.data};
  }
  return given;
}

std::string describe_given(const std::optional<StoredValue>& value) {
  if (!value) return "absent";
  return describe_found(policy::ValueReading{ReadState::present, *value, {}});
}

bool holds(const policy::ValueReading& reading, const std::optional<StoredValue>& value) {
  if (!value) return reading.state == ReadState::absent;
  return reading.state == ReadState::present && reading.value.type == value->type &&
         reading.value.data == value->data;
}

bool same_reading(const policy::ValueReading& a, const policy::ValueReading& b) {
  return a.state == b.state && a.value.type == b.value.type && a.value.data == b.value.data;
}

// The number of the last line of `text` (line breaks as the .reg reader counts them: CR LF,
// CR or LF), and whether a line break ends it.
std::pair<std::size_t, bool> last_line(std::u16string_view text) {
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) {
      ++breaks;
    }
  }
  const bool ended = !text.empty() && (text.back() == u'\n' || text.back() == u'\r');
  return {ended ? breaks : breaks + 1, ended};
}

// What is wrong with a file whose statements were all understood, if anything: a value
// larger than import takes, a last line cut short, or a row not given.
std::optional<std::string> incomplete(const std::vector<ImportRow>& rows,
                                      std::u16string_view text) {
  for (const ImportRow& row : rows) {
    if (row.value && row.value->data.size() > import_value_limit) {
      return refusal(row.line, "row " + std::to_string(row.row + 1) + " gives " +
                                   std::to_string(row.value->data.size()) +
                                   " bytes of data, more than the " +
                                   std::to_string(import_value_limit) + " a value may give");
    }
  }
  const auto [line, ended] = last_line(text);
  if (!ended) {
    return refusal(line, "the last line has no line break; the file may have been cut short");
  }
  std::array<bool, policy_catalogue.size()> given{};
  for (const ImportRow& row : rows) given[row.row] = true;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i]) continue;
    const auto missing = static_cast<std::size_t>(std::ranges::count(given, false));
    const PolicySetting& setting = policy_catalogue[i];
    return refusal(line, "the file ends without row " + std::to_string(i + 1) + " (" +
                             std::string(setting.key_path) + " | " +
                             std::string(setting.value_name) + ")" +
                             (missing > 1 ? " and " + std::to_string(missing - 1) + " more" : "") +
                             "; an import file gives all twelve values, as export writes them");
  }
  return std::nullopt;
}

// The value the file gives for row `i` (every row is given: read_import_file checks it).
const std::optional<StoredValue>& value_given(const std::vector<ImportRow>& given, std::size_t i) {
  return std::ranges::find(given, i, &ImportRow::row)->value;
}

bool same_value(const std::optional<StoredValue>& a, const std::optional<StoredValue>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

// The block level whose export the file is, value for value, or nullopt (an `export current`
// file, or any other).
std::optional<policy::BlockLevel> file_level(const std::vector<ImportRow>& given) {
  for (const auto level :
       {policy::BlockLevel::none, policy::BlockLevel::standard, policy::BlockLevel::deep}) {
    const bool same = std::ranges::all_of(given, [level](const ImportRow& row) {
      const PolicySetting& setting = policy_catalogue[row.row];
      const bool set = demand_of(level, setting, /*exact=*/true) == Demand::blocking;
      return same_value(row.value, set ? std::optional(blocking_value(setting)) : std::nullopt);
    });
    if (same) return level;
  }
  return std::nullopt;
}

// import's verdict: with `strict`, every row as the file gives it; for the export of a level,
// that level as the flags show it; for any other file, every row the user may write (the
// registry did not refuse it for want of rights) as the file gives it.
bool import_holds(bool strict, std::optional<policy::BlockLevel> level,
                  const CatalogueReading& after, const std::vector<std::size_t>& differing,
                  const std::vector<hive::RegResult>& answers) {
  if (strict || differing.empty()) return differing.empty();
  if (level) return flags_show(*level, policy::status_of(after));
  return std::ranges::all_of(
      answers, [](hive::RegResult answer) { return answer == hive::RegResult::access_denied; });
}

}  // namespace

std::u16string current_export_text(const CatalogueReading& rows) {
  return hive::format_reg_statements(
      catalogue_statements([&rows](std::size_t i) -> std::optional<StoredValue> {
        const policy::ValueReading& reading = rows[i].reading;
        if (reading.state != ReadState::present) return std::nullopt;
        return reading.value;
      }));
}

ImportPlan read_import_file(const std::vector<std::uint8_t>& bytes) {
  const auto text = hive::decode_reg_bytes(bytes);
  if (!text) return text.error().text;
  const auto read = hive::read_reg_statements(bytes);
  if (!read) return read.error().text;
  std::vector<ImportRow> rows;
  for (const hive::RegStatement& statement : *read) {
    using Kind = hive::RegStatement::Kind;
    if (statement.kind == Kind::key_deletion) {
      return refusal(statement.line, "deletes the key " + shown_key(statement.key) +
                                         "; import only sets or deletes the twelve values");
    }
    if (statement.kind == Kind::key) {
      if (!is_catalogue_key(statement.key)) {
        return refusal(statement.line,
                       shown_key(statement.key) + " is not a key of the twelve values");
      }
      continue;
    }
    auto row = import_row(statement, rows);
    if (auto* problem = std::get_if<std::string>(&row)) return std::move(*problem);
    rows.push_back(std::get<ImportRow>(std::move(row)));
  }
  if (rows.empty()) return std::string("the file gives none of the twelve values");
  if (auto problem = incomplete(rows, *text)) return std::move(*problem);
  return rows;
}

// The first value that import would refuse to take back, as a sentence, or nullopt.
std::optional<std::string> too_large_to_import(const CatalogueReading& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const policy::ValueReading& reading = rows[i].reading;
    if (reading.state != ReadState::present || reading.value.data.size() <= import_value_limit) {
      continue;
    }
    return "row " + std::to_string(i + 1) + " (" + value_path(policy_catalogue[i]) + ") holds " +
           std::to_string(reading.value.data.size()) + " bytes of data, more than the " +
           std::to_string(import_value_limit) + " import takes back; no file was written";
  }
  return std::nullopt;
}

int export_current(const ExportCurrentRequest& request, hive::Hive& hive, const HiveSource& source,
                   Output& out, Output& err) {
  if (refuses_existing(request.file, request.force, request.guarded, err)) return exit_usage;
  auto rows = policy::run_store_operation(hive, [&] { return policy::read_catalogue(hive); });
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!rows) {
    // It only reads: a store another operation held for the whole wait could not be read now.
    err << rows.error().text << '\n';
    return policy::is_busy(rows.error()) ? exit_unreadable : exit_failure;
  }
  if (policy::any_unreadable(*rows)) return report_unreadable(*rows, source, err);
  if (const auto too_large = too_large_to_import(*rows)) {
    err << "ambrelctl: " << *too_large << '\n';
    return exit_failure;
  }
  const int written =
      write_export_file(request.file, request.force,
                        hive::encode_reg_text(current_export_text(*rows)), request.guarded, err);
  if (written != exit_success || request.file == "-") return written;
  std::size_t present = 0;
  for (const policy::RowReading& row : *rows) {
    present += row.reading.state == ReadState::present ? 1 : 0;
  }
  out << "wrote " << shown_as_given(request.file) << ": the twelve values as they are now ("
      << present << " present, " << rows->size() - present << " absent)\n";
  return exit_success;
}

int import_file(const ImportRequest& request, hive::Hive& hive, const HiveSource& source,
                const Machine& machine, Output& out, Output& err) {
  const std::string shown = shown_as_given(request.file);
  const auto bytes = read_bounded_file(request.file, import_file_limit);
  if (!bytes) {
    err << "ambrelctl: " << bytes.error().text;
    if (!bytes.error().cause.empty()) err << ": " << shown_as_given(bytes.error().cause);
    err << "; nothing was imported\n";
    return exit_usage;
  }
  ImportPlan plan = read_import_file(*bytes);
  if (const auto* problem = std::get_if<std::string>(&plan)) {
    // A reason that is a sentence of its own loses its full stop before the clause.
    const std::string_view reason = std::string_view(*problem).substr(
        0, problem->size() - (!problem->empty() && problem->back() == '.' ? 1 : 0));
    err << "ambrelctl: " << shown << ": " << reason << "; nothing was imported\n";
    return exit_usage;
  }
  const auto& given = std::get<std::vector<ImportRow>>(plan);

  struct Applied {
    CatalogueReading before;
    CatalogueReading after;
    // For each row that did not take, the registry's answer to a second try.
    std::array<hive::RegResult, policy_catalogue.size()> answers{};
  };
  const auto applied = policy::run_store_operation(hive, [&] {
    Applied result{policy::read_catalogue(hive), {}, {}};
    for (const ImportRow& row : given) {
      const PolicySetting& setting = policy_catalogue[row.row];
      if (row.value) {
        (void)policy::write_stored_value(hive, setting.key_path, setting.value_name, *row.value);
      } else {
        policy::delete_value(hive, setting.key_path, setting.value_name);
      }
    }
    result.after = policy::read_catalogue(hive);
    bool any_took = false;
    for (const ImportRow& row : given) {
      if (holds(result.after[row.row].reading, row.value)) continue;
      result.answers[row.row] = retry_change(hive, policy_catalogue[row.row], row.value);
      any_took = any_took || result.answers[row.row] == hive::RegResult::success;
    }
    // A second try took (another program had the row meanwhile): tell what is there now.
    if (any_took) result.after = policy::read_catalogue(hive);
    return result;
  });
  if (const auto unreadable = report_unreadable_hive(hive, err)) return *unreadable;
  if (!applied) {
    err << applied.error().text << '\n';
    // The system's reason, when the hive knows it (a full disk, a read-only file).
    if (const auto fault = hive.fault())
      err << "ambrelctl: " << shown_as_given(fault->text) << '\n';
    return exit_failure;
  }

  // The rows that are not as the file gives them, with the registry's answer to a second try.
  std::vector<std::size_t> differing;
  std::vector<hive::RegResult> answers;
  bool changed = false;
  for (const ImportRow& row : given) {
    const policy::ValueReading& after = applied->after[row.row].reading;
    if (!holds(after, row.value)) {
      differing.push_back(row.row);
      answers.push_back(applied->answers[row.row]);
    }
    changed = changed || !same_reading(applied->before[row.row].reading, after);
  }
  // A value that could not be read leaves unknown whether the file's values are in place.
  if (policy::any_unreadable(applied->after)) {
    if (changed) out << restart_line(machine.excel()) << '\n';
    return report_unreadable(applied->after, source, err);
  }
  const auto level = file_level(given);
  const bool held = import_holds(request.strict, level, applied->after, differing, answers);
  if (differing.empty() && !changed) {
    out << "the twelve values are already as " << shown << " gives them; nothing changed\n";
    return exit_success;
  }
  if (differing.empty()) {
    out << "imported all twelve values from " << shown << '\n'
        << restart_line(machine.excel()) << '\n';
    return exit_success;
  }
  if (held) {
    const std::size_t as_given = given.size() - differing.size();
    out << "imported " << shown << ": " << as_given << " of the twelve values "
        << (as_given == 1 ? "is" : "are") << " as it gives them\n";
    if (changed) out << restart_line(machine.excel()) << '\n';
    err << "ambrelctl: " << differing.size() << " of " << given.size() << " values "
        << (differing.size() == 1 ? "is" : "are") << " not as " << shown << " gives "
        << (differing.size() == 1 ? "it" : "them") << '\n';
  } else {
    err << "ambrelctl: import did not take: " << differing.size() << " of " << given.size()
        << " values " << (differing.size() == 1 ? "is" : "are") << " not as " << shown << " gives "
        << (differing.size() == 1 ? "it" : "them") << '\n';
    if (changed) out << restart_line(machine.excel()) << '\n';
  }
  for (std::size_t n = 0; n < differing.size(); ++n) {
    const std::size_t i = differing[n];
    const PolicySetting& setting = policy_catalogue[i];
    err << "row " << i + 1 << ": " << setting.key_path << " | " << setting.value_name
        << " | expected " << describe_given(value_given(given, i)) << " | found "
        << describe_found(applied->after[i].reading) << " | " << refusal_words(setting, answers[n])
        << '\n';
  }
  std::vector<bool> asked_to_set;
  for (const std::size_t i : differing) asked_to_set.push_back(value_given(given, i).has_value());
  explain_policy_refusals(differing, answers, asked_to_set, level, held, err);
  return held ? exit_success : exit_failure;
}

}  // namespace ambrel::cli
