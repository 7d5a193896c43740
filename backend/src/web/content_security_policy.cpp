/*
 * Parses the configured policy into a list of directives, adds the page's hashes to it and writes
 * the list out as one header value. Directives keep their configured order, and those added for
 * hashes go to the end, script-src before style-src. The parser drops repeated names, so
 * find_directive has at most one match when the hashes are added.
 */
#include "web/content_security_policy.hpp"

#include <algorithm>
#include <vector>

#include "text/ascii.hpp"

namespace ambrel::web {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The pointer leads into the vector, so it must not be used after an element is added there.
Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
  for (Directive& directive : directives) {
    if (text::equal_ignoring_ascii_case(directive.name, name)) return &directive;
  }
  return nullptr;
}

// Adds one directive text ("name source source"); an empty one or a repeat is dropped.
void add_directive(std::vector<Directive>& directives, std::string_view text) {
  auto words = words_of(text);
  if (words.empty() || find_directive(directives, words.front()) != nullptr) return;
  Directive directive{std::move(words.front()), {}};
  // The name was moved out above, so the sources start at the second word; a directive of one word
  // gets an empty list.
  directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                           std::make_move_iterator(words.end()));
  directives.push_back(std::move(directive));
}

std::vector<Directive> parse_policy(std::span<const std::string_view> configured) {
  std::vector<Directive> directives;
  for (std::string_view item : configured) {
    std::size_t start = 0;
    while (start <= item.size()) {
      // Without the clamp to the item's size, a missing ";" would give npos, and end + 1 would
      // wrap to 0 and restart the loop forever. For "a;b" the pieces start at 0 and 2, and start =
      // 4 ends the loop.
      const std::size_t end = std::min(item.find(';', start), item.size());
      add_directive(directives, item.substr(start, end - start));
      start = end + 1;
    }
  }
  return directives;
}

// Keywords such as 'self' are compared without case, but hashes need an exact match because case
// matters in base64.
bool has_source(const Directive& directive, std::string_view source, bool ignore_case) {
  return std::any_of(
      directive.sources.begin(), directive.sources.end(), [&](const std::string& present) {
        return ignore_case ? text::equal_ignoring_ascii_case(present, source) : present == source;
      });
}

// "'self'" first unless present, then the hashes of `kind` in list order, each once.
void extend_with_hashes(std::vector<Directive>& directives, std::string_view name,
                        std::span<const HashSource> hashes, HashKind kind) {
  const bool any = std::any_of(hashes.begin(), hashes.end(),
                               [kind](const HashSource& hash) { return hash.kind == kind; });
  // With no hash of this kind the directive is left alone; adding it anyway would make browsers
  // stop falling back to default-src for it.
  if (!any) return;
  Directive* directive = find_directive(directives, name);
  // emplace_back may move the vector's elements, so the pointer is taken from its result.
  if (directive == nullptr) directive = &directives.emplace_back(Directive{std::string(name), {}});
  if (!has_source(*directive, "'self'", true)) directive->sources.emplace_back("'self'");
  for (const HashSource& hash : hashes) {
    // The check runs against the growing list, so it catches hashes that were configured already
    // as well as repeats within `hashes`.
    if (hash.kind != kind || has_source(*directive, hash.source, false)) continue;
    directive->sources.emplace_back(hash.source);
  }
}

}  // namespace

std::string build_content_security_policy(std::span<const std::string_view> configured,
                                          std::span<const HashSource> hashes) {
  auto directives = parse_policy(configured);
  extend_with_hashes(directives, "script-src", hashes, HashKind::script);
  extend_with_hashes(directives, "style-src", hashes, HashKind::style);
  std::string header;
  for (const Directive& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const std::string& source : directive.sources) header += " " + source;
  }
  return header;
}

}  // namespace ambrel::web
