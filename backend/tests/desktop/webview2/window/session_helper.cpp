// Plays the other programs of a user's session for the window tests.
//   session_helper.exe desktop RELEASE_FILE
//     waits until the prefix's desktop is up and a window can be made on it, says
//     "work-area LEFT TOP RIGHT BOTTOM" (the primary monitor's work area as Wine knows it), and
//     keeps the desktop up until RELEASE_FILE exists. On a desktop where no window can be made
//     (Wine's null driver) it says so, keeps it up all the same, and ends with 1.
//     Wine starts the desktop's process with the first window of a session and gives it ten
//     seconds; when it is slower (a loaded machine), the window's process makes the desktop
//     itself, and windows of the session then fail with "Class does not exist".
//   session_helper.exe hold-lock RELEASE_FILE
//     takes the user's store-operation lock, as ambrelctl.exe does for an operation, says
//     "held", and keeps it until RELEASE_FILE exists.
//   session_helper.exe record FILE ARGUMENT
//     writes ARGUMENT to FILE exactly: registered as a protocol's handler, it shows what the
//     shell was asked to open.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void wait_for_file(const char* path) {
  for (int waited = 0; waited < 12000 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
       ++waited) {
    Sleep(50);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "desktop") == 0) {
    // The desktop's own process is started here and waited for as long as it takes: a window
    // of another process must never be the one that makes the desktop (Wine then makes it
    // itself, and every later window of the session fails with "Class does not exist").
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    wchar_t command[] = L"C:\\windows\\system32\\explorer.exe /desktop";
    if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
      WaitForInputIdle(started.hProcess, 120000);
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
    }
    if (GetDesktopWindow() == nullptr) {
      std::puts("no desktop");
      return 1;
    }
    // A desktop made by a program without a display has Wine's null driver, and every program
    // of its session gets it: no window can be made there, and the failure has no error code.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) {
      // Still kept until released: a test may hold such a desktop on purpose.
      std::puts("no window can be made on this desktop (no display driver)");
      std::fflush(stdout);
      wait_for_file(argv[2]);
      return 1;
    }
    DestroyWindow(probe);
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return 1;
    std::printf("work-area %ld %ld %ld %ld\n", area.left, area.top, area.right, area.bottom);
    std::fflush(stdout);
    wait_for_file(argv[2]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "hold-lock") == 0) {
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\CorvaneAmbrel.StoreOperation");
    if (lock == nullptr || WaitForSingleObject(lock, 10000) != WAIT_OBJECT_0) {
      std::puts("not held");
      return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    wait_for_file(argv[2]);
    ReleaseMutex(lock);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "record") == 0) {
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) return 1;
    std::fputs(argv[3], file);
    return std::fclose(file) == 0 ? 0 : 1;
  }
  std::fputs("usage: session_helper.exe desktop|hold-lock RELEASE_FILE | record FILE ARGUMENT\n",
             stderr);
  return 2;
}
