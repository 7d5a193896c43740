// POSIX file access for the simulated hive (it is only built where there is no registry).
#include "hive/sim/hive_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hive/reg_file.hpp"

namespace ambrel::hive::sim {
namespace {

// mkostemp fills the last six characters of this pattern.
constexpr std::string_view temp_infix = ".tmp-";
constexpr std::size_t temp_random_length = 6;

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

// False only when `path` is known not to exist (nothing by that name, a folder in it that is
// a file, a name too long to be one): a name in a folder this user may not enter may well
// exist, and taking it for missing would read a hive someone kept from us as empty.
bool may_exist(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG;
}

// A failed system call as an Error: `what` was being done, `problem` says what could not be
// done to what, and the system's words for `error_number` end the text ("hive file /x/hkcu.reg
// could not be saved: No space left on device"), which keeps the number as its code.
Error errno_error(std::string what, const std::string& problem, int error_number) {
  return Error{std::move(what), problem + ": " + std::generic_category().message(error_number),
               error_number};
}

// What a file that is not a regular file is, in a few words.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

Error not_a_registry_file(std::string what, const std::string& named, mode_t mode,
                          std::optional<long long> code = {}) {
  return Error{std::move(what), named + " is " + kind_of(mode) + ", not a registry file", code};
}

// Opens a file that must be a regular one, never blocking on a FIFO or a device. Fails with
// a sentence about `what` (e.g. "hive file /x/hkcu.reg"); a missing file fails with ENOENT as
// its system code and the caller decides what that means.
Result<int> open_regular(const std::filesystem::path& path, int flags, const std::string& what) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    // A socket cannot be opened at all (ENXIO); say what it is rather than why open failed.
    if (error != ENOENT && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return fail(not_a_registry_file("open " + what, what, info.st_mode, error));
    }
    return fail(errno_error("open " + what, what + " cannot be opened", error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(not_a_registry_file("open " + what, what, info.st_mode));
  }
  return fd;
}

// The file's bytes; an empty vector for a missing file.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
  const std::string what = "hive file " + file.string();
  auto opened = open_regular(file, O_RDONLY, what);
  if (!opened) {
    if (opened.error().system_code == ENOENT) return std::vector<std::uint8_t>{};
    return fail(std::move(opened.error()));
  }
  FileDescriptor in(*opened);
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
      const int error = errno;
      return fail(errno_error("read " + what, what + " could not be read", error));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
  }
}

// 0 when all was written, otherwise the errno of the write that failed.
int write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(count);
  }
  return 0;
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

// True when the existing hive file may not be written by us: no write permission for this
// user, or none for anyone (root passes every permission check, but a file its owner made
// read-only stays so for root too). A missing file is writable.
bool read_only_file(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

// Creates a temporary file for `target` and locks it, so that no other operation takes it for
// litter. A sweeper that removed the name between its creation and the lock is noticed (the
// file then has no name left), and another one is made.
Result<int> create_locked_temp(const std::filesystem::path& target, std::filesystem::path& path) {
  for (int attempt = 0;; ++attempt) {
    std::string name = target.string() + std::string(temp_infix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return fail(errno_error(
          "create a temporary file",
          "a temporary file cannot be created in the folder " + folder_of(target).string(), error));
    }
    struct stat info {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
      path = name;
      return fd;
    }
    ::close(fd);
    if (attempt == 3) {
      return fail("create a temporary file", "a temporary file in the folder " +
                                                 folder_of(target).string() +
                                                 " was removed as soon as it was made");
    }
  }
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
  const std::string prefix = hive_name + std::string(temp_infix);
  if (name.size() != prefix.size() + temp_random_length || name.compare(0, prefix.size(), prefix)) {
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

void remove_abandoned_temps(const std::filesystem::path& target) {
  const auto folder = folder_of(target);
  const std::string hive_name = target.filename().string();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_hive_temp_name(name, hive_name)) continue;
    const auto path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A live writer holds its temporary file locked; what no one holds is a killed writer's.
    FileDescriptor temp(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (temp.valid() && ::flock(temp.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
  ::closedir(dir);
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
  lock_problem_ = {};
  const auto target = hive_target_file(file_);
  if (!for_writing && !may_exist(file_) && !may_exist(hive_lock_file(target))) {
    return LockOutcome::not_needed;
  }
  if (const auto length = target.filename().string().size(); length > max_hive_name_length) {
    lock_problem_ =
        Error{"lock hive file " + file_.string(),
              "hive file " + file_.string() + ": its name is " + std::to_string(length) +
                  " bytes long, too long for the lock and temporary files beside it "
                  "(at most " +
                  std::to_string(max_hive_name_length) + ")",
              ENAMETOOLONG};
    return LockOutcome::failed;
  }
  // A lock file belongs beside a hive, and only a regular file (or none yet) can be one:
  // reading /dev/null or a folder leaves nothing behind.
  struct stat hive_info {};
  if (::stat(target.c_str(), &hive_info) == 0 && !S_ISREG(hive_info.st_mode)) {
    lock_problem_ = not_a_registry_file("lock hive file " + file_.string(),
                                        "hive file " + file_.string(), hive_info.st_mode);
    return LockOutcome::failed;
  }
  const auto lock_path = hive_lock_file(target);
  const std::string named = "the lock file " + lock_path.string();
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(lock_path.c_str(), flags);
  bool creating = false;
  if (fd < 0 && errno == ENOENT) {
    if (!for_writing && !may_exist(file_)) return LockOutcome::not_needed;
    if (for_writing && folders_ == MissingFolders::create) {
      std::error_code ignored;
      std::filesystem::create_directories(folder_of(target), ignored);
    }
    creating = true;
    fd = ::open(lock_path.c_str(), flags | O_CREAT, 0600);
    if (fd >= 0) give_to_hive_owner(fd, target);
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      lock_problem_ =
          Error{"open " + named, named + " is a symbolic link, which is never followed; remove it",
                error};
      return LockOutcome::failed;
    }
    lock_problem_ = errno_error((creating ? "create " : "open ") + named,
                                named + " cannot be " + (creating ? "created" : "opened"), error);
    const bool no_rights = error == EACCES || error == EPERM || error == EROFS;
    return no_rights ? LockOutcome::no_access : LockOutcome::failed;
  }
  FileDescriptor lock_file(fd);
  struct stat info {};
  if (::fstat(lock_file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    lock_problem_ = Error{"open " + named,
                          named + " is " + kind_of(info.st_mode) + ", not a lock file; remove it",
                          {}};
    return LockOutcome::failed;
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(lock_file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      lock_problem_ = errno_error("lock " + named, named + " cannot be locked", error);
      return LockOutcome::failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lock_problem_ = Error{"lock " + named,
                            "another operation held " + lock_path.string() + " for the whole wait",
                            {}};
      return LockOutcome::busy;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  lock_fd_ = ::dup(lock_file.get());  // the lock belongs to the open file, which dup shares
  if (lock_fd_ < 0) {
    const int error = errno;
    lock_problem_ = errno_error("lock " + named, named + " cannot be kept open", error);
    return LockOutcome::failed;
  }
  remove_abandoned_temps(target);
  return LockOutcome::held;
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

Result<HiveTree> HiveFile::load() const {
  auto bytes = read_whole_file(file_);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->empty()) return HiveTree{};
  auto parsed = parse_reg_file(*bytes);
  if (!parsed) {
    return fail("parse hive file " + file_.string(),
                "hive file " + file_.string() + " could not be parsed: " + parsed.error().text);
  }
  return parsed;
}

Status HiveFile::prepare_replace() {
  if (temp_fd_ >= 0) return {};
  const auto target = hive_target_file(file_);
  if (read_only_file(target)) {
    return fail("replace hive file " + target.string(),
                "hive file " + target.string() + " is read-only", EACCES);
  }
  // Each name of the file would take its own lock, and the replacement would leave the other
  // names holding the old file.
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && info.st_nlink > 1) {
    return fail("replace hive file " + target.string(),
                "hive file " + target.string() + " has " + std::to_string(info.st_nlink) +
                    " hard links; it is not written, since each name would be locked on its own "
                    "and a write would part them (give the hive a single name)",
                EMLINK);
  }
  auto temp = create_locked_temp(target, temp_path_);
  if (!temp) return fail(std::move(temp.error()));
  temp_fd_ = *temp;
  return {};
}

Status HiveFile::replace(const HiveTree& hive) {
  if (temp_fd_ < 0) {
    if (auto prepared = prepare_replace(); !prepared) return prepared;
  }
  const auto target = hive_target_file(file_);
  keep_owner_and_mode(temp_fd_, target);
  int error = write_all(temp_fd_, write_reg_file(hive));
  if (error == 0 && ::fsync(temp_fd_) != 0) error = errno;
  ::close(temp_fd_);
  temp_fd_ = -1;
  if (error == 0 && ::rename(temp_path_.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_path_.c_str());
    return fail(errno_error("replace hive file " + target.string(),
                            "hive file " + target.string() + " could not be saved", error));
  }
  sync_folder(folder_of(target));
  return {};
}

}  // namespace ambrel::hive::sim
