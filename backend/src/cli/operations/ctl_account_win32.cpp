// The account of this process, from its access token.
#include <windows.h>
// sddl.h needs windows.h before it.
#include <sddl.h>

#include <memory>
#include <vector>

#include "cli/operations/ctl_account.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {
namespace {

// The handle type is a void pointer, so unique_ptr<void> can own it; unique_ptr calls this only
// for a non-null handle.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// On Windows wchar_t is a 16-bit UTF-16 unit, so the cast only renames the type. The text must be
// non-null and end in a zero unit.
std::string narrow(const wchar_t* text) {
  const std::u16string wide(reinterpret_cast<const char16_t*>(text));
  return text::utf16_to_utf8(wide);
}

// "DOMAIN\name", or "" when the account has no name to look up.
std::string account_name(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return "";
  const std::string user = narrow(name);
  // On success the call leaves in domain_size the length without the terminator, so 0 means an
  // empty domain and the name stands without a backslash.
  return domain_size == 0 ? user : narrow(domain) + "\\" + user;
}

}  // namespace

std::optional<AccountIdentity> process_account() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const UniqueHandle owned(token);
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The sizing call has no buffer and is expected to fail; what counts is the size it leaves, and
  // 0 means there is nothing to allocate for.
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  // The SID pointer in this structure points into buffer, which must outlive both uses below.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) return std::nullopt;
  AccountIdentity identity{narrow(sid_text), account_name(user->User.Sid)};
  LocalFree(sid_text);
  return identity;
}

}  // namespace ambrel::cli
