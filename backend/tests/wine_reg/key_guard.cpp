// key_guard deny|allow PATH: takes every right on HKEY_CURRENT_USER\PATH away (an empty DACL),
// or gives them back (no DACL), so that tests can meet a key its user may not read. The key's
// owner keeps the right to change its DACL, which is how allow gets back in.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: key_guard deny|allow PATH\n", stderr);
    return 2;
  }
  const bool deny = std::wcscmp(argv[1], L"deny") == 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, WRITE_DAC, &key) != ERROR_SUCCESS) return 1;
  SECURITY_DESCRIPTOR descriptor;
  ACL empty;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  InitializeAcl(&empty, sizeof empty, ACL_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, deny ? &empty : nullptr, FALSE);
  const LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : 1;
}
