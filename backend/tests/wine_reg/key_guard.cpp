// key_guard deny|readonly|allow PATH: takes every right on HKEY_CURRENT_USER\PATH (for
// "HKLM\PATH", on HKEY_LOCAL_MACHINE\PATH) away (an empty DACL); or leaves reading alone
// (readonly: read for everyone, full control for SYSTEM only, as Windows gives
// Software\Policies to a user who is not elevated; the key is created first when it is
// missing); or gives every right back (no DACL), so that tests can meet keys their user may not
// read or may not change. The key's owner keeps the right to change its DACL, which is how
// allow gets back in.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <cwchar>

namespace {

LONG set_dacl(HKEY key, const wchar_t* mode) {
  SECURITY_DESCRIPTOR descriptor;
  ACL empty;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  InitializeAcl(&empty, sizeof empty, ACL_REVISION);
  if (std::wcscmp(mode, L"readonly") != 0) {
    SetSecurityDescriptorDacl(&descriptor, TRUE, std::wcscmp(mode, L"deny") == 0 ? &empty : nullptr,
                              FALSE);
    return RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
  }
  PSECURITY_DESCRIPTOR read_only = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;KR;;;WD)(A;OICI;KA;;;SY)",
                                                            SDDL_REVISION_1, &read_only, nullptr)) {
    return static_cast<LONG>(GetLastError());
  }
  const LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, read_only);
  LocalFree(read_only);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[1], L"deny") != 0 && std::wcscmp(argv[1], L"allow") != 0 &&
                    std::wcscmp(argv[1], L"readonly") != 0)) {
    std::fputs("usage: key_guard deny|readonly|allow PATH\n", stderr);
    return 2;
  }
  // "HKLM\PATH" is a key of the machine's hive instead.
  HKEY root = HKEY_CURRENT_USER;
  const wchar_t* path = argv[2];
  if (std::wcsncmp(path, L"HKLM\\", 5) == 0) {
    root = HKEY_LOCAL_MACHINE;
    path += 5;
  }
  HKEY key = nullptr;
  if (std::wcscmp(argv[1], L"readonly") == 0) {
    if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return 1;
    }
    RegCloseKey(key);
  }
  if (RegOpenKeyExW(root, path, 0, WRITE_DAC, &key) != ERROR_SUCCESS) return 1;
  const LONG result = set_dacl(key, argv[1]);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : 1;
}
