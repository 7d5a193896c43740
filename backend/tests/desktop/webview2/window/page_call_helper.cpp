// Plays the other programs of a user's session for page_calls_test.py.
//   page_call_helper.exe hold-lock RELEASE_FILE
//     takes the user's store-operation lock, as ambrelctl.exe does for an operation, says
//     "held", and keeps it until RELEASE_FILE exists (two minutes at most).
//   page_call_helper.exe record FILE ARGUMENT
//     writes ARGUMENT to FILE exactly: registered as a protocol's handler, it shows what the
//     shell was asked to open.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "hold-lock") == 0) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\CorvaneAmbrel.StoreOperation");
    if (lock == nullptr || WaitForSingleObject(lock, 10000) != WAIT_OBJECT_0) {
      std::puts("not held");
      return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (int waited = 0; waited < 2400 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES;
         ++waited) {
      Sleep(50);
    }
    ReleaseMutex(lock);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "record") == 0) {
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) return 1;
    std::fputs(argv[3], file);
    return std::fclose(file) == 0 ? 0 : 1;
  }
  std::fputs("usage: page_call_helper.exe hold-lock RELEASE_FILE | record FILE ARGUMENT\n", stderr);
  return 2;
}
