// POSIX file access for the simulated hive (it is only built where there is no registry).
#include "policy/hive_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/reg_file.hpp"

namespace ambrel::policy {
namespace {

// A file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Holds an flock on the lock file until destroyed (closing the descriptor releases it).
std::optional<FileDescriptor> lock_hive(const std::filesystem::path& file, HiveFileAccess access) {
  FileDescriptor lock(::open(hive_lock_file(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return std::nullopt;
  const int mode = access == HiveFileAccess::write ? LOCK_EX : LOCK_SH;
  while (::flock(lock.get(), mode) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return lock;
}

// The file's bytes; an empty vector for a missing file; absent when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    if (errno == ENOENT) return std::vector<std::uint8_t>{};
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t count = ::read(in.get(), chunk, sizeof chunk);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Flushing the folder makes the rename itself survive a power cut.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// Replaces the file with `bytes` in one step: a temporary file beside it, flushed, renamed.
bool replace_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::string temp_name = file.string() + ".XXXXXX";
  FileDescriptor out(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!out.valid()) return false;
  const bool written = write_all(out.get(), bytes) && ::fsync(out.get()) == 0;
  if (!written || ::rename(temp_name.c_str(), file.c_str()) != 0) {
    ::unlink(temp_name.c_str());
    return false;
  }
  sync_folder(file.parent_path().empty() ? "." : file.parent_path());
  return true;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace

std::filesystem::path hive_lock_file(const std::filesystem::path& file) {
  auto lock = file;
  lock += ".lock";
  return lock;
}

RegResult with_hive_file(const std::filesystem::path& file, HiveFileAccess access,
                         const HiveFileWork& work) {
  std::error_code error;
  const auto folder = folder_of(file);
  if (access == HiveFileAccess::write) {
    std::filesystem::create_directories(folder, error);
  } else if (!std::filesystem::exists(folder, error)) {
    // Nothing was ever written: an empty hive, and reading it creates nothing.
    HiveTree empty;
    bool changed = false;
    return work(empty, changed);
  }
  const auto lock = lock_hive(file, access);
  if (!lock) return RegResult::access_denied;

  const auto bytes = read_whole_file(file);
  if (!bytes) return RegResult::access_denied;
  RegFileParse parsed = bytes->empty() ? RegFileParse{HiveTree{}, {}} : parse_reg_file(*bytes);
  if (!parsed.hive) return RegResult::access_denied;

  bool changed = false;
  const RegResult result = work(*parsed.hive, changed);
  if (access != HiveFileAccess::write || !changed) return result;
  return replace_file(file, write_reg_file(*parsed.hive)) ? result : RegResult::access_denied;
}

}  // namespace ambrel::policy
