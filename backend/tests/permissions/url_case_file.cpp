/*
 * Reads address cases from JSON into UrlCase values and splits the environment's list of further
 * files. load_url_cases parses a file and passes each item to read_case; the first bad item
 * discards the whole file, and the problem comes back as text instead of an exception.
 */
#include "url_case_file.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ambrel::web::testing {

namespace {

// Only missing members are reported from here. A member of the wrong type makes get() throw, which
// load_url_cases catches and turns into text.
std::variant<UrlCase, std::string> read_case(const nlohmann::json& item) {
  if (!item.is_object() || !item.contains("pattern") || !item.contains("input") ||
      !item.contains("match")) {
    return std::string("a case lacks \"pattern\", \"input\" or \"match\": ") + item.dump();
  }
  UrlCase c;
  c.pattern = item.at("pattern").get<std::string>();
  c.input = item.at("input").get<std::string>();
  c.match = item.at("match").get<bool>();
  if (item.contains("normalized")) c.normalized = item.at("normalized").get<std::string>();
  // value() uses the default when the member is absent; one that is present with another type
  // still throws.
  c.fail_closed_ok = item.value("fail_closed_ok", false);
  c.needs_idna = item.value("idna", false);
  c.note = item.value("note", std::string{});
  return c;
}

}  // namespace

std::variant<std::vector<UrlCase>, std::string> load_url_cases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  try {
    nlohmann::json doc = nlohmann::json::parse(in);
    if (doc.is_object() && doc.contains("cases")) doc = doc.at("cases");
    if (!doc.is_array()) return path + ": expected a JSON list of cases";
    std::vector<UrlCase> cases;
    for (const auto& item : doc) {
      auto read = read_case(item);
      if (auto* error = std::get_if<std::string>(&read)) return path + ": " + *error;
      cases.push_back(std::move(std::get<UrlCase>(read)));
    }
    return cases;
  } catch (const nlohmann::json::exception& e) {
    return path + ": " + e.what();
  }
}

std::vector<std::string> extra_case_files() {
  const char* list = std::getenv("AMBREL_URL_CASES");
  std::vector<std::string> files;
  if (list == nullptr) return files;
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Without a colon the count is npos and substr takes the rest. "a.json::b.json" gives two
    // files, as the empty piece between the colons is skipped.
    const std::string_view file = rest.substr(0, colon);
    if (!file.empty()) files.emplace_back(file);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return files;
}

}  // namespace ambrel::web::testing
