// Excel among the processes of this session, from a snapshot of the process list.
#include <windows.h>
// tlhelp32.h needs windows.h before it.
#include <tlhelp32.h>

#include <string>

#include "cli/machine/ctl_excel_process.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::cli {

ExcelState excel_state() {
  DWORD own_session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) return ExcelState::unknown;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ExcelState::unknown;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  ExcelState state =
      Process32FirstW(snapshot, &entry) ? ExcelState::not_running : ExcelState::unknown;
  for (bool more = state != ExcelState::unknown; more; more = Process32NextW(snapshot, &entry)) {
    const std::u16string name(reinterpret_cast<const char16_t*>(entry.szExeFile));
    if (!is_excel_program(text::utf16_to_utf8(name))) continue;
    // Another user's Excel, in a session of its own, reads another hive.
    DWORD session = 0;
    if (ProcessIdToSessionId(entry.th32ProcessID, &session) && session == own_session) {
      state = ExcelState::running;
      break;
    }
  }
  CloseHandle(snapshot);
  return state;
}

}  // namespace ambrel::cli
