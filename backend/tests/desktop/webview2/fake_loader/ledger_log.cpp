/*
 * Writes the log and keeps the reference counts behind the fake objects. ledger_enter appends an
 * entry to a process-wide deque, the object keeps the reference it gets, and ledger_add_ref and
 * ledger_release then work on that entry's atomic count without the mutex. The mutex covers adding
 * entries and walking them in ledger_report, which sums up what is still referenced. The rest are
 * helpers for strings and hashes, which share no state.
 */
#include "ledger_log.hpp"

#include <bcrypt.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

namespace ambrel::fake_webview2 {

struct LedgerEntry {
  const char* type;
  // Starts at 1 for the maker's own reference, so a new object needs no AddRef; 0 means fully
  // released.
  std::atomic<long> count{1};
};

namespace {

// Entries are only ever added, so a deque keeps their addresses for good.
std::mutex ledger_mutex;
std::deque<LedgerEntry> ledger;
std::atomic<long> over_releases{0};

}  // namespace

void log_line(std::string_view line) {
  std::array<wchar_t, MAX_PATH * 2> path{};
  const DWORD length = GetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_LOG", path.data(),
                                               static_cast<DWORD>(path.size()));
  // The call returns 0 when the variable is missing and the needed size when the buffer is too
  // small, so neither case uses the buffer.
  if (length == 0 || length >= path.size()) return;
  // FILE_APPEND_DATA puts each write at the current end of the file, and the share flags let
  // others hold it open meanwhile.
  const HANDLE file = CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Joined with its line end first so that one WriteFile carries the whole line.
  std::string text(line);
  text += '\n';
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "null";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length -1 makes the size include the terminator: "ab" gives 3, an empty string 1 and a
  // failure 0. pop_back below removes that terminator again.
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::wstring wide(std::string_view text) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered here. With an explicit
  // length no terminator is counted, hence no pop_back as in utf8.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

HRESULT co_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // Room for the terminator too: two characters take (2 + 1) * 2 = 6 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

std::string sha256_hex(std::string_view bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  std::array<unsigned char, 32> digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  if (done) {
    // BCryptHashData takes a non-const pointer but only reads.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    done = BCryptHashData(hash, input, static_cast<ULONG>(bytes.size()), 0) == 0 &&
           BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    // High half first: the byte 0x3f adds "3" and then "f", so 32 bytes become 64 digits.
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

LedgerEntry& ledger_enter(const char* type) {
  const std::lock_guard lock(ledger_mutex);
  return ledger.emplace_back(type);
}

ULONG ledger_add_ref(LedgerEntry& entry) {
  return static_cast<ULONG>(++entry.count);
}

long ledger_release(LedgerEntry& entry) {
  long count = entry.count.load();
  // Lowers the count only if it is still the value just tested; otherwise the exchange reloads it
  // and the test for 0 runs again. When two threads release at a count of 1, one gets 0 and the
  // other -1, and the count never goes below 0.
  do {
    if (count == 0) {
      ++over_releases;
      log_line(std::string("over-release ") + entry.type);
      return -1;
    }
  } while (!entry.count.compare_exchange_weak(count, count - 1));
  return count - 1;
}

void ledger_report() {
  std::string leaks;
  long leaked = 0;
  {
    // Held while the text is built, and given up before log_line touches the file.
    const std::lock_guard lock(ledger_mutex);
    for (const LedgerEntry& entry : ledger) {
      const long count = entry.count.load();
      if (count == 0) continue;
      ++leaked;
      leaks += std::string("leaked ") + entry.type + " count=" + std::to_string(count) + "\n";
    }
  }
  std::string report = "refcount leaked=" + std::to_string(leaked) +
                       " over-released=" + std::to_string(over_releases.load());
  // Drops the last line end, since log_line adds its own.
  if (!leaks.empty()) report += "\n" + leaks.substr(0, leaks.size() - 1);
  log_line(report);
}

}  // namespace ambrel::fake_webview2
