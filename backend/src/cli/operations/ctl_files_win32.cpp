// ambrelctl's import and export files on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_files.hpp"

namespace ambrel::cli {
namespace {

// A file handle, closed when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes it now; the error of a failed close, or 0.
  DWORD reset() {
    DWORD failure = 0;
    if (valid() && !CloseHandle(handle_)) failure = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return failure;
  }

 private:
  HANDLE handle_;
};

std::string system_words(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                        nullptr);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) message = "unknown error";
  return message + " (os error " + std::to_string(error) + ")";
}

std::string shown(const std::string& file) {
  return shown_as_given(file);
}

tl::unexpected<FileFailure> refusal(std::string text) {
  return tl::unexpected(FileFailure{std::move(text), {}, true});
}

// The name as the user typed it: the program's UTF-8 arguments came from the UTF-16 command
// line (wmain) and go back to it unchanged, whatever the ANSI code page.
std::wstring wide(const std::string& file) {
  if (file.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
  std::wstring name(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), name.data(), size);
  return name;
}

// The full path the system makes of `path`: "\\.\CON" for a device name (CON, NUL, COM1, in
// any folder), or `path` itself when it has none.
std::wstring full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

bool is_device_name(const std::wstring& path) {
  return full_path(path).rfind(L"\\\\.\\", 0) == 0;
}

// What a handle that is not a file on disk is, or empty for a regular file.
std::string kind_of(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return "a pipe";
    case FILE_TYPE_CHAR:
      return "a device";
    default:
      return "a special file";
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a folder";
  }
  return {};
}

// Opens an existing path only to see what it is: no access to its data, so that neither a
// pipe nor a device is used by looking. Backup semantics open a folder too.
FileHandle open_to_look(const std::wstring& path) {
  return FileHandle(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What an existing path that is not a file is ("a folder", "a device"), or empty for a file
// or a path that does not exist. A device name is known by its name: opening one to look may
// fail (a console without input) or reach the device itself.
std::string kind_of_path(const std::wstring& path) {
  if (is_device_name(path)) return "a device";
  const FileHandle look = open_to_look(path);
  if (look.valid()) return kind_of(look.get());
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a folder";
  }
  return {};
}

// A file's identity: the serial number of its volume and its index on it, the same for every
// name of the file (a hard link, another spelling, another case, a short 8.3 name).
struct Identity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

std::optional<Identity> identity_of(const std::wstring& path) {
  if (is_device_name(path)) return std::nullopt;
  const FileHandle look = open_to_look(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!look.valid() || !GetFileInformationByHandle(look.get(), &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The guarded file that `file` is, by whatever name: the same file on the same volume, or the
// same full path (without regard to case) while one of them does not exist yet.
const GuardedFile* guarded_one(const std::wstring& file, const GuardedFiles& guarded) {
  const auto destination = identity_of(file);
  for (const GuardedFile& candidate : guarded) {
    const std::wstring path = wide(candidate.path);
    const auto identity = destination ? identity_of(path) : std::nullopt;
    if (destination && identity) {
      if (identity->volume == destination->volume && identity->high == destination->high &&
          identity->low == destination->low) {
        return &candidate;
      }
    } else if (_wcsicmp(full_path(file).c_str(), full_path(path).c_str()) == 0) {
      return &candidate;
    }
  }
  return nullptr;
}

// The attributes a replaced file keeps: those that say how it is shown and kept, not what it
// is.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Restores the console's output code page when the program ends.
UINT console_code_page = 0;
void restore_console_code_page() {
  if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

}  // namespace

void prepare_process() {
  // Messages are UTF-8: a console shows them as such while the program runs, and goes back to
  // its own code page afterwards. Without a console (a pipe, a file) nothing changes.
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    console_code_page = current;
    std::atexit(restore_console_code_page);
  }
}

FileResult<std::vector<std::uint8_t>> read_bounded_file(const std::string& file,
                                                        std::size_t limit) {
  const std::string cannot_read = "cannot read " + shown(file);
  // Opening a pipe as a client never waits (a busy one fails), so the type is checked on the
  // handle before a byte is read.
  const std::wstring name = wide(file);
  // A folder or a device is named for what it is, as elsewhere, not by the error that opening
  // it for reading gives ("Access denied", "Invalid handle").
  if (const std::string kind = kind_of_path(name); !kind.empty()) {
    return tl::unexpected(FileFailure{cannot_read, "it is " + kind + ", not a file", true});
  }
  FileHandle in(CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return tl::unexpected(FileFailure{cannot_read, system_words(GetLastError())});
  if (const std::string kind = kind_of(in.get()); !kind.empty()) {
    return tl::unexpected(FileFailure{cannot_read, "it is " + kind + ", not a file", true});
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.get(), &size)) {
    return tl::unexpected(FileFailure{cannot_read, system_words(GetLastError())});
  }
  const auto too_large = [&](const std::string& held) {
    return tl::unexpected(FileFailure{shown(file) + " holds " + held + ", more than the " +
                                          std::to_string(limit) + " bytes an import file may hold",
                                      {}});
  };
  if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
    return too_large(std::to_string(size.QuadPart) + " bytes");
  }
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD count = 0;
    if (!ReadFile(in.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count,
                  nullptr)) {
      return tl::unexpected(FileFailure{cannot_read, system_words(GetLastError())});
    }
    if (count == 0) break;
    done += count;
  }
  // It grew after it was checked.
  if (done > limit) return too_large("more bytes");
  bytes.resize(done);
  return bytes;
}

FileResult<void> check_export_destination(const std::string& file, bool force,
                                          const GuardedFiles& guarded) {
  const std::wstring target = wide(file);
  if (const GuardedFile* hive = guarded_one(target, guarded)) {
    const std::string named = hive->path == file ? "" : " " + shown(hive->path);
    return refusal(shown(file) + " is " + hive->what + named + "; export never writes over it");
  }
  // Refused before --force is looked at: forcing cannot make a pipe or a folder a file, and a
  // read-only file is not replaced, as Windows' own tools do not replace one.
  if (const std::string kind = kind_of_path(target); !kind.empty()) {
    return refusal(shown(file) + " is " + kind + ", not a file");
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return refusal(shown(file) + " is read-only; export never replaces a read-only file");
  }
  if (exists && !force) return refusal(shown(file) + " exists; give --force to overwrite it");
  return {};
}

FileResult<void> replace_file(const std::string& file, bool force,
                              std::span<const std::uint8_t> bytes, const GuardedFiles& guarded,
                              const ReplaceObserver& observer) {
  const std::string cannot_write = "cannot write " + shown(file);
  if (auto refused = check_export_destination(file, force, guarded); !refused) return refused;
  const std::wstring target = wide(file);
  const DWORD old_attributes = GetFileAttributesW(target.c_str());
  const DWORD attributes = old_attributes == INVALID_FILE_ATTRIBUTES
                               ? FILE_ATTRIBUTE_NORMAL
                               : (old_attributes & kept_attributes) | FILE_ATTRIBUTE_NORMAL;

  // A name of our own beside the file; CREATE_NEW never takes over one that exists.
  std::wstring temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  DWORD create_error = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount() + attempt);
    created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    create_error = created == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (create_error != ERROR_FILE_EXISTS) break;
  }
  FileHandle out(created);
  if (!out.valid()) {
    return tl::unexpected(
        FileFailure{cannot_write,
                    "a temporary file cannot be created beside it: " + system_words(create_error)});
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    DWORD count = 0;
    if (!WriteFile(out.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count,
                   nullptr)) {
      error = GetLastError();
    }
    done += count;
  }
  if (error == 0 && !FlushFileBuffers(out.get())) error = GetLastError();
  if (const DWORD closed = out.reset(); error == 0) error = closed;
  if (error == 0) {
    if (observer) observer(ReplaceStep::written);
    // What the name is now, just before it is replaced: it may have changed since it was judged.
    if (auto changed = check_export_destination(file, force, guarded); !changed) {
      DeleteFileW(temp.c_str());
      return changed;
    }
    if (observer) observer(ReplaceStep::checked);
  }
  if (error == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(temp.c_str());
    return tl::unexpected(FileFailure{cannot_write, system_words(error)});
  }
  return {};
}

FileResult<void> check_standard_output(const GuardedFiles& guarded) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info{};
  if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(out, &info)) {
    return {};  // not a file on disk, or the write says why it fails
  }
  for (const GuardedFile& candidate : guarded) {
    const auto identity = identity_of(wide(candidate.path));
    if (identity && identity->volume == info.dwVolumeSerialNumber &&
        identity->high == info.nFileIndexHigh && identity->low == info.nFileIndexLow) {
      return refusal("standard output is " + candidate.what + " " + shown(candidate.path) +
                     "; export never writes over it");
    }
  }
  return {};
}

FileResult<void> write_standard_output(std::span<const std::uint8_t> bytes) {
  // What went to stdout through the C runtime comes first; then the bytes go to the handle
  // itself, past the runtime's text mode, which would add a CR before each LF byte.
  DWORD error = std::fflush(stdout) == 0 ? 0 : ERROR_WRITE_FAULT;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (error == 0 && (out == nullptr || out == INVALID_HANDLE_VALUE)) error = ERROR_INVALID_HANDLE;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    DWORD count = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count,
                   nullptr)) {
      error = GetLastError();
    }
    done += count;
  }
  if (error != 0) {
    return tl::unexpected(FileFailure{"cannot write to standard output", system_words(error)});
  }
  return {};
}

}  // namespace ambrel::cli
