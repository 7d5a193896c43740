// EXCEL.EXE for the tests: a program of Excel's name that runs until it is told to stop.
// excel_stand_in READY STOP: writes the file READY once it runs, then waits until a file STOP
// exists, and ends. The test starts it, waits for READY, asks ambrelctl, and creates STOP.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: EXCEL.EXE READY_FILE STOP_FILE\n", stderr);
    return 2;
  }
  const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  return 0;
}
