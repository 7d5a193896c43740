#pragma once
// The fake loader's log (one event a line, appended to the file AMBREL_FAKE_WEBVIEW2_LOG
// names) and its ledger of reference counts. Fake objects are never freed: a release too many
// is then a line of the log, not a crash.

#include <windows.h>

#include <string>
#include <string_view>

namespace ambrel::fake_webview2 {

// Appends `line` and a line end, flushed at once. Without the variable nothing is written.
void log_line(std::string_view line);

// UTF-8 of a wide string; a null pointer gives "null".
[[nodiscard]] std::string utf8(const wchar_t* text);
[[nodiscard]] std::wstring wide(std::string_view text);

// Hands out a copy of `text` that the caller frees with CoTaskMemFree, as the interfaces' out
// strings are.
HRESULT co_string(std::wstring_view text, LPWSTR* out);

// Lower-case hexadecimal SHA-256 of `bytes` (empty when the system cannot hash).
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// One fake object's reference count. Entries live until the process ends.
struct LedgerEntry;

// A new entry for an object of `type`, counting the reference its maker holds.
[[nodiscard]] LedgerEntry& ledger_enter(const char* type);
ULONG ledger_add_ref(LedgerEntry& entry);
// The count left after the release, or -1 when the count was already 0 (logged as
// "over-release <type>").
long ledger_release(LedgerEntry& entry);

// Writes "refcount leaked=<n> over-released=<m>" and one "leaked <type> count=<c>" line for
// each object still referenced.
void ledger_report();

}  // namespace ambrel::fake_webview2
