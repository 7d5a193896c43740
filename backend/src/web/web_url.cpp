/*
 * Turns address text into a WebUrl and back. The parser cleans the input, then moves one view from
 * left to right over the cleaned copy, cutting scheme, authority, path, query and fragment off its
 * front; the first failure ends the parse. Text parts other than scheme and host are
 * percent-encoded as they are stored, so the serialiser only joins them. UrlScope::check depends
 * on the two agreeing: it parses the serialised text again and compares the results.
 */
#include "web/web_url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "web/web_host.hpp"

namespace ambrel::web {

namespace {

// The port is the one parse_port treats as redundant for that scheme.
struct WebScheme {
  std::string_view name;
  std::uint16_t default_port;
};

// The web schemes this parser reads; "file" and the non-special schemes it refuses.
constexpr std::array<WebScheme, 5> web_schemes{{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
}};

tl::unexpected<Error> url_error(std::string reason) {
  return fail("read a web address", std::move(reason));
}

// The percent-encode sets of the standard, each a superset of the one before.
enum class EncodeSet { fragment, special_query, path, userinfo };

// "%" is in none of the sets, so escapes already in the address stay as written: "%20" does not
// become "%2520", and encoding a stored part a second time changes nothing.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set (and everything non-ASCII)
  constexpr std::string_view fragment_extra = " \"<>`";
  constexpr std::string_view query_extra = " \"#<>'";
  constexpr std::string_view path_extra = " \"#<>?^`{}";
  constexpr std::string_view userinfo_extra = " \"#<>?^`{}/:;=@[\\]|";
  const char ch = static_cast<char>(c);
  switch (set) {
    case EncodeSet::fragment:
      return fragment_extra.find(ch) != std::string_view::npos;
    case EncodeSet::special_query:
      return query_extra.find(ch) != std::string_view::npos;
    case EncodeSet::path:
      return path_extra.find(ch) != std::string_view::npos;
    case EncodeSet::userinfo:
      return userinfo_extra.find(ch) != std::string_view::npos;
  }
  return true;
}

// Works on bytes, not characters, so "é" (C3 A9) becomes "%C3%A9".
std::string percent_encode(std::string_view text, EncodeSet set) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!in_encode_set(c, set)) {
      out.push_back(ch);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0x0F];
  }
  return out;
}

bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_slash(char c) {
  return c == '/' || c == '\\';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string clean_input(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Reads "scheme:" from the front of `rest`, lower-cased; nullopt when there is none.
std::optional<std::string> take_scheme(std::string_view& rest) {
  if (rest.empty() || !is_alpha(rest.front())) return std::nullopt;
  std::size_t end = 1;
  while (end < rest.size() && (is_alpha(rest[end]) || is_digit(rest[end]) || rest[end] == '+' ||
                               rest[end] == '-' || rest[end] == '.')) {
    ++end;
  }
  // `rest` is moved only once the colon is found. "example.com/a" stops at the slash and has no
  // scheme, while "example.com:443" yields the scheme "example.com", which the scheme table then
  // refuses.
  if (end >= rest.size() || rest[end] != ':') return std::nullopt;
  std::string scheme = text::to_lower_ascii(rest.substr(0, end));
  rest.remove_prefix(end + 1);
  return scheme;
}

// Segments are compared undecoded, so the escaped spellings of a dot must be listed too.
bool is_single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string lower(s);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c == 'E' ? 'e' : c; });
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path after the authority, "/" or "\" first (or empty), as resolved segments.
std::vector<std::string> parse_path(std::string_view text) {
  // The caller cuts the authority at the first slash, "?" or "#", so a path that is not empty
  // starts with a slash. An empty one still passes through the loop once and gives a single empty
  // segment, serialised as "/".
  if (!text.empty()) text.remove_prefix(1);
  std::vector<std::string> segments;
  std::string buffer;
  // One step past the last character closes the final segment with the same code as the others.
  // For "/a/../b", "a" is pushed, ".." pops it and "b" remains.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool at_end = i == text.size();
    if (!at_end && !is_slash(text[i])) {
      buffer += percent_encode(text.substr(i, 1), EncodeSet::path);
      continue;
    }
    if (is_double_dot(buffer)) {
      // At the root there is nothing to pop, so "/../a" is the same as "/a".
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment to keep the trailing slash: "/a/b/.."
      // becomes "/a/".
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(buffer);
    }
    buffer.clear();
  }
  return segments;
}

// Reads the port text; absent when empty or the scheme's default.
Result<std::optional<std::uint16_t>> parse_port(std::string_view text, std::uint16_t default_port) {
  if (text.empty()) return std::optional<std::uint16_t>{};
  if (!std::ranges::all_of(text, is_digit)) return url_error("the port is not a number");
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for `unsigned` is reported through `ec`; one like 70000 converts and fails
  // the last test.
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) {
    return url_error("the port is out of range");
  }
  if (value == default_port) return std::optional<std::uint16_t>{};
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

// Fills user, password, host and port from the authority text.
Status parse_authority(std::string_view authority, const WebScheme& scheme, WebUrl& url) {
  // The last "@" ends the credentials, so "a@b@c" has the user "a%40b" and the host "c".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return url_error("the address has credentials but no host");
    // The first colon separates the two: "u:p:q" gives the password "p%3Aq". Without a colon,
    // `substr` up to npos takes everything as the user.
    const auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::userinfo);
    if (colon != std::string_view::npos) {
      url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::userinfo);
    }
  }
  // Colons inside brackets do not start a port. The whole text goes to parse_web_host, which
  // refuses a leading "[", so no port is lost here.
  const bool bracketed = !authority.empty() && authority.front() == '[';
  const auto colon = bracketed ? std::string_view::npos : authority.find(':');
  Result<std::string> host = parse_web_host(authority.substr(0, colon));
  if (!host) return url_error(std::move(host.error().text));
  url.host = std::move(*host);
  if (colon == std::string_view::npos) return {};
  auto port = parse_port(authority.substr(colon + 1), scheme.default_port);
  if (!port) return fail(std::move(port.error()));
  url.port = *port;
  return {};
}

}  // namespace

Result<WebUrl> parse_web_url(std::string_view input) {
  if (!text::is_valid_utf8(input)) return url_error("the address is not valid UTF-8");
  const std::string cleaned = clean_input(input);
  // The views below point into `cleaned`, which must stay alive and unchanged until the parse
  // ends.
  std::string_view rest = cleaned;
  auto scheme_name = take_scheme(rest);
  if (!scheme_name) return url_error("the address has no scheme");
  const auto scheme = std::ranges::find(web_schemes, *scheme_name, &WebScheme::name);
  if (scheme == web_schemes.end()) return url_error("the address is not a web address");

  WebUrl url;
  url.scheme = std::move(*scheme_name);
  while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  const auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
  if (auto read = parse_authority(rest.substr(0, authority_end), *scheme, url); !read) {
    return fail(std::move(read.error()));
  }
  rest.remove_prefix(authority_end);

  const auto path_end = std::min(rest.find_first_of("?#"), rest.size());
  url.path = parse_path(rest.substr(0, path_end));
  rest.remove_prefix(path_end);
  if (rest.starts_with('?')) {
    // A "?" after the "#" belongs to the fragment. A bare "?" stores an empty query, which is
    // distinct from an absent one.
    const auto query_end = std::min(rest.find('#'), rest.size());
    url.query = percent_encode(rest.substr(1, query_end - 1), EncodeSet::special_query);
    rest.remove_prefix(query_end);
  }
  if (rest.starts_with('#')) url.fragment = percent_encode(rest.substr(1), EncodeSet::fragment);
  return url;
}

std::string serialize_web_url(const WebUrl& url) {
  std::string out = url.scheme + "://";
  if (!url.username.empty() || !url.password.empty()) {
    out += url.username;
    if (!url.password.empty()) out += ':' + url.password;
    out += '@';
  }
  out += url.host;
  if (url.port) out += ':' + std::to_string(*url.port);
  // parse_path returns at least one segment, so a parsed address has a "/" after its host.
  for (const std::string& segment : url.path) out += '/' + segment;
  // Presence is tested, not emptiness, so a bare "?" or "#" survives and the text reads back as an
  // equal WebUrl.
  if (url.query) out += '?' + *url.query;
  if (url.fragment) out += '#' + *url.fragment;
  return out;
}

}  // namespace ambrel::web
