// store_holder SECONDS: takes the user's store operation lock (the session's named mutex that
// every store operation of the window and of ambrelctl takes) and holds it for SECONDS,
// writing "held" to standard output once it has it, so that tests meet a store that another
// program holds for longer than any wait.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: store_holder SECONDS\n", stderr);
    return 2;
  }
  const unsigned long seconds = std::wcstoul(argv[1], nullptr, 10);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\CorvaneAmbrel.StoreOperation");
  if (mutex == nullptr) return 1;
  const DWORD taken = WaitForSingleObject(mutex, 10000);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(seconds * 1000);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}
