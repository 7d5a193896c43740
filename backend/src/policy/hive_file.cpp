// POSIX file access for the simulated hive (it is only built where there is no registry).
#include "policy/hive_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "policy/reg_file.hpp"

namespace ambrel::policy {
namespace {

// mkostemp fills the last six characters of this pattern.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempRandomLength = 6;

// A file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

bool exists_as_link_or_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The file's bytes; an empty vector for a missing file; absent when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    if (errno == ENOENT) return std::vector<std::uint8_t>{};
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(in.get(), &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::vector<std::uint8_t> chunk(1 << 16);
  while (true) {
    const ssize_t count = ::read(in.get(), chunk.data(), chunk.size());
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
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

// The replacement takes over the owner and mode of the file it replaces, so that root
// writing someone's hive leaves it theirs. Changing the owner only works for root; anyone
// else keeps their own file, as before.
void keep_owner_and_mode(int temp_fd, const std::filesystem::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    (void)::fchown(temp_fd, old.st_uid, old.st_gid);
  }
  (void)::fchmod(temp_fd, old.st_mode & 07777);
}

// A lock file that root creates beside someone else's hive is given to the hive's owner, who
// could not open it otherwise.
void give_to_hive_owner(int lock_fd, const std::filesystem::path& hive) {
  struct stat owner {};
  if (::geteuid() != 0 || ::stat(hive.c_str(), &owner) != 0) return;
  if (owner.st_uid != 0 || owner.st_gid != 0) (void)::fchown(lock_fd, owner.st_uid, owner.st_gid);
}

// Removes what killed writers left beside `target`: regular files named by its own
// temporary pattern, and nothing else.
void remove_stale_temps(const std::filesystem::path& target) {
  const auto folder = folder_of(target);
  const std::string hive_name = target.filename().string();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_hive_temp_name(name, hive_name)) continue;
    const auto path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

std::filesystem::path hive_lock_file(const std::filesystem::path& file) {
  auto lock = file;
  lock += ".lock";
  return lock;
}

std::filesystem::path hive_target_file(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  // The kernel's own limit on links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const auto target = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : folder_of(path) / target;
  }
  return path;
}

bool is_hive_temp_name(const std::string& name, const std::string& hive_name) {
  const std::string prefix = hive_name + std::string(kTempInfix);
  if (name.size() != prefix.size() + kTempRandomLength || name.compare(0, prefix.size(), prefix)) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) return false;
  }
  return true;
}

HiveFile::HiveFile(std::filesystem::path file, MissingFolders folders)
    : file_(std::move(file)), folders_(folders) {}

HiveFile::~HiveFile() {
  unlock();
}

bool HiveFile::locked() const {
  return lock_fd_ >= 0;
}

LockOutcome HiveFile::lock(bool for_writing, std::chrono::milliseconds wait) {
  if (locked()) return LockOutcome::held;
  const auto lock_path = hive_lock_file(file_);
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(lock_path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (!for_writing && !exists_as_link_or_file(file_)) return LockOutcome::not_needed;
    if (for_writing && folders_ == MissingFolders::create) {
      std::error_code ignored;
      std::filesystem::create_directories(folder_of(file_), ignored);
    }
    fd = ::open(lock_path.c_str(), kFlags | O_CREAT, 0600);
    if (fd >= 0) give_to_hive_owner(fd, file_);
  }
  if (fd < 0) return LockOutcome::failed;
  FileDescriptor lock_file(fd);

  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(lock_file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockOutcome::failed;
    if (std::chrono::steady_clock::now() >= deadline) return LockOutcome::busy;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  lock_fd_ = ::dup(lock_file.get());  // the lock belongs to the open file, which dup shares
  return lock_fd_ >= 0 ? LockOutcome::held : LockOutcome::failed;
}

void HiveFile::unlock() {
  if (temp_fd_ >= 0) {
    ::close(temp_fd_);
    ::unlink(temp_path_.c_str());
    temp_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // closing the last descriptor of the open file releases the lock
    lock_fd_ = -1;
  }
}

std::optional<HiveTree> HiveFile::load() const {
  const auto bytes = read_whole_file(file_);
  if (!bytes) return std::nullopt;
  if (bytes->empty()) return HiveTree{};
  RegFileParse parsed = parse_reg_file(*bytes);
  return std::move(parsed.hive);
}

bool HiveFile::prepare_replace() {
  if (temp_fd_ >= 0) return true;
  const auto target = hive_target_file(file_);
  remove_stale_temps(target);
  std::string name = target.string() + std::string(kTempInfix) + "XXXXXX";
  temp_fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (temp_fd_ < 0) return false;
  temp_path_ = name;
  return true;
}

bool HiveFile::replace(const HiveTree& hive) {
  if (temp_fd_ < 0 && !prepare_replace()) return false;
  const auto target = hive_target_file(file_);
  keep_owner_and_mode(temp_fd_, target);
  const bool written = write_all(temp_fd_, write_reg_file(hive)) && ::fsync(temp_fd_) == 0;
  ::close(temp_fd_);
  temp_fd_ = -1;
  if (!written || ::rename(temp_path_.c_str(), target.c_str()) != 0) {
    ::unlink(temp_path_.c_str());
    return false;
  }
  sync_folder(folder_of(target));
  return true;
}

}  // namespace ambrel::policy
