#pragma once
// Address cases kept as JSON, so that further corpora run without code changes.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ambrel::web::testing {

// One case: does `input` match `pattern`? Optional members refine the expectation.
struct UrlCase {
  std::string pattern;
  std::string input;
  bool match = false;
  std::optional<std::string> normalized;  // the address handed to the system on a match
  bool fail_closed_ok = false;            // a refusal also passes
  bool needs_idna = false;                // matches only where international hosts are mapped
  std::string note;
};

// Reads a JSON list of cases, or an object whose "cases" member is that list. Returns the
// cases or a text saying what is wrong with the file.
[[nodiscard]] std::variant<std::vector<UrlCase>, std::string> load_url_cases(
    const std::string& path);

// The files named in AMBREL_URL_CASES (colon-separated), empty when it is unset.
[[nodiscard]] std::vector<std::string> extra_case_files();

}  // namespace ambrel::web::testing
