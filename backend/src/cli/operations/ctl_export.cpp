/*
 * Turns a block level into registry file text and writes it to a file or to standard output. One
 * builder walks the policy catalogue and asks a callback for each row's value; the level exports
 * pass a callback that answers from the level alone, so they read no hive. The statements become
 * text, then either UTF-8 or encoded file bytes. Writing goes through the guarded file checks, and
 * failures become one of the shared exit statuses.
 */
#include "cli/operations/ctl_export.hpp"

#include <string_view>
#include <utility>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_commands.hpp"
#include "cli/operations/ctl_files.hpp"
#include "cli/operations/ctl_verdict.hpp"
#include "hive/reg_encoding.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {
namespace {

// Deep sets every row, standard only the rows whose level is both, and none sets no row, so that
// export consists of deletions.
bool row_is_set(const policy::PolicySetting& row, policy::BlockLevel state) {
  if (state == policy::BlockLevel::none) return false;
  return state == policy::BlockLevel::deep || row.level == policy::SettingLevel::both;
}

std::u16string state_text(policy::BlockLevel state) {
  return hive::format_reg_statements(
      catalogue_statements([state](std::size_t i) -> std::optional<policy::StoredValue> {
        const policy::PolicySetting& row = policy::policy_catalogue[i];
        if (!row_is_set(row, state)) return std::nullopt;
        return blocking_value(row);
      }));
}

}  // namespace

// Calls value_of once per row, in catalogue order. A key statement is written only when the path
// differs from the row before, so three neighbouring rows under one key give one key statement and
// three value statements.
std::vector<hive::RegStatement> catalogue_statements(
    const std::function<std::optional<policy::StoredValue>(std::size_t row)>& value_of) {
  using Kind = hive::RegStatement::Kind;
  std::vector<hive::RegStatement> statements;
  std::string_view current_key;
  for (std::size_t i = 0; i < policy::policy_catalogue.size(); ++i) {
    const policy::PolicySetting& row = policy::policy_catalogue[i];
    // Catalogue paths are well formed: split_key_path always has them.
    const hive::KeyPath key = *hive::split_key_path(text::utf8_to_utf16(row.key_path));
    if (row.key_path != current_key) {
      current_key = row.key_path;
      statements.push_back({Kind::key, 0, key, {}});
    }
    const std::u16string name = text::utf8_to_utf16(row.value_name);
    auto value = value_of(i);
    if (value) {
      statements.push_back({Kind::value, 0, key, {name, value->type, std::move(value->data)}});
    } else {
      // A row without a value becomes an explicit deletion rather than being left out, so
      // importing the file also clears a value set earlier.
      statements.push_back({Kind::value_deletion, 0, key, {name, hive::ValueType::none, {}}});
    }
  }
  return statements;
}

std::string export_text(policy::BlockLevel state) {
  return text::utf16_to_utf8(state_text(state));
}

std::vector<std::uint8_t> export_file_bytes(policy::BlockLevel state) {
  return hive::encode_reg_text(state_text(state));
}

namespace {

void report(const FileFailure& failure, Output& err) {
  err << "ambrelctl: " << failure.text << '\n';
  // The cause on a line of its own, as the other commands give theirs.
  if (!failure.cause.empty()) err << "ambrelctl: " << shown_as_given(failure.cause) << '\n';
}

bool is_standard_output(const std::string& file) {
  return file == "-";
}

}  // namespace

// True means the destination was refused and the reason is already on err, so the caller has
// nothing more to print.
bool refuses_existing(const std::string& file, bool force, const GuardedFiles& guarded,
                      Output& err) {
  const auto checked = is_standard_output(file) ? check_standard_output(guarded)
                                                : check_export_destination(file, force, guarded);
  if (!checked) report(checked.error(), err);
  return !checked;
}

int write_export_file(const std::string& file, bool force, const std::vector<std::uint8_t>& bytes,
                      const GuardedFiles& guarded, Output& err) {
  FileResult<void> written;
  if (!is_standard_output(file)) {
    // The standard output branch stores the check's result in written first, so a refused check
    // skips the write and its error is the one reported below.
    written = replace_file(file, force, bytes, guarded);
  } else if (written = check_standard_output(guarded); written) {
    written = write_standard_output(bytes);
  }
  if (written) return exit_success;
  report(written.error(), err);
  // A refused destination counts as a wrong command line; a write that was tried and failed is an
  // ordinary failure.
  return written.error().refused ? exit_usage : exit_failure;
}

int export_to_file(const ExportRequest& request, Output& out, Output& err) {
  const int written = write_export_file(request.file, request.force,
                                        export_file_bytes(request.level), request.guarded, err);
  // For "-" the exported bytes themselves went to standard output, so no "wrote" line may follow
  // them there.
  if (written != exit_success || is_standard_output(request.file)) return written;
  out << "wrote " << shown_as_given(request.file) << "; importing it ";
  if (request.level == policy::BlockLevel::none) {
    out << "removes the block\n";
  } else {
    out << "applies the " << policy::block_level_name(request.level) << " block\n";
  }
  return exit_success;
}

}  // namespace ambrel::cli
