// ambrelctl's import and export files on Windows.
#include <windows.h>

#include <string>

#include "cli/ctl_files.hpp"
#include "text/escape.hpp"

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
  return text::escape_for_display(file);
}

// The name as the system reads the command line's narrow arguments (the ANSI code page), so
// the file opened is the one a narrow-string call such as CreateFileA would open.
std::wstring wide(const std::string& file) {
  if (file.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
  std::wstring name(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), name.data(), size);
  return name;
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
      return "not a regular file";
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

}  // namespace

FileResult<std::vector<std::uint8_t>> read_bounded_file(const std::string& file,
                                                        std::size_t limit) {
  const std::string cannot_read = "cannot read " + shown(file);
  // Opening a pipe as a client never waits (a busy one fails), so the type is checked on the
  // handle before a byte is read.
  FileHandle in(CreateFileW(wide(file).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return tl::unexpected(FileFailure{cannot_read, system_words(GetLastError())});
  if (const std::string kind = kind_of(in.get()); !kind.empty()) {
    return tl::unexpected(FileFailure{cannot_read, "it is " + kind + ", not a regular file"});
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

FileResult<void> check_export_destination(const std::string& file, bool force) {
  const std::wstring target = wide(file);
  // A device name (NUL, CON) has no attributes, yet opens; so a path is looked at either way.
  const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  const FileHandle look = open_to_look(target);
  const std::string kind = look.valid() ? kind_of(look.get()) : std::string();
  // Refused before --force is looked at: forcing cannot make a pipe or a folder a file.
  if (!kind.empty()) {
    return tl::unexpected(FileFailure{
        shown(file) + " is " + kind + ", not a regular file; export writes only regular files",
        {}});
  }
  if (exists && !force) {
    return tl::unexpected(FileFailure{shown(file) + " exists; give --force to overwrite it", {}});
  }
  return {};
}

FileResult<void> replace_file(const std::string& file, bool force,
                              std::span<const std::uint8_t> bytes) {
  const std::string cannot_write = "cannot write " + shown(file);
  if (auto refused = check_export_destination(file, force); !refused) return refused;
  const std::wstring target = wide(file);

  // A name of our own beside the file; CREATE_NEW never takes over one that exists.
  std::wstring temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  DWORD create_error = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount() + attempt);
    created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace ambrel::cli
