// ambrelctl's import and export files on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "cli/line/ctl_format.hpp"
#include "cli/operations/ctl_files.hpp"

namespace ambrel::cli {
namespace {

namespace fs = std::filesystem;

// A file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closes it now; the errno of a failed close, or 0.
  int reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

std::string system_words(int error_number) {
  return std::generic_category().message(error_number);
}

std::string shown(const std::string& file) {
  return shown_as_given(file);
}

tl::unexpected<FileFailure> refusal(std::string text) {
  return tl::unexpected(FileFailure{std::move(text), {}, true});
}

// What a file that is not a regular one is, in a few words.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// The file that `file` finally names once its symlinks are followed (itself when it is none),
// whether or not that exists.
fs::path final_target(const fs::path& file) {
  fs::path path = file;
  // The kernel's own limit on links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const auto target = fs::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : folder_of(path) / target;
  }
  return path;
}

// Where a name finally leads: the folder (by its device and inode) and the name in it. Two
// paths with the same place are one file, whether or not it exists yet.
struct Place {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  friend bool operator==(const Place&, const Place&) = default;
};

// A folder held open to create, judge and rename its entries by name, whatever its path comes
// to name meanwhile. O_PATH needs no read permission, as creating a file by its path needs
// none.
#ifdef O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The destination of an export, found once: the folder of the file it finally names, held
// open, and the name in that folder; what is judged, written and replaced is always that.
struct Destination {
  FileDescriptor folder{-1};
  fs::path folder_path;
  std::string name;
  Place place;
  bool named_exists = false;  // the name given was there (a dangling symlink too)
};

// The entry of `name` in `folder` without following a symlink, or nullopt when there is none.
std::optional<struct stat> entry_of(int folder, const std::string& name, int flags) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, flags) != 0) return std::nullopt;
  return info;
}

// Finds the destination `file` names. A name that ends in a folder ("dir/", "..") is refused
// as a folder; a folder that cannot be opened fails with the reason (`refused` false).
FileResult<Destination> find_destination(const std::string& file) {
  Destination destination;
  struct stat named {};
  destination.named_exists = ::lstat(file.c_str(), &named) == 0;
  const fs::path target = final_target(fs::path(file));
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
      return refusal(shown(file) + " is " + kind_of(info.st_mode) + ", not a file");
    }
    return tl::unexpected(FileFailure{"cannot write " + shown(file), system_words(errno)});
  }
  destination.folder_path = folder_of(target);
  destination.name = name;
  destination.folder = FileDescriptor(::open(destination.folder_path.c_str(), folder_flags));
  struct stat folder {};
  if (!destination.folder.valid() || ::fstat(destination.folder.get(), &folder) != 0) {
    const int error = errno;
    return tl::unexpected(
        FileFailure{"cannot write " + shown(file), "a temporary file cannot be created in " +
                                                       shown(destination.folder_path.string()) +
                                                       ": " + system_words(error)});
  }
  destination.place = {folder.st_dev, folder.st_ino, name};
  return destination;
}

// The path as it will be once it exists, for comparing two paths of which one or both cannot
// be reached yet: its symlinks followed, ".." and "." and doubled slashes gone.
fs::path resolved(const std::string& file) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(final_target(fs::path(file)), error), error);
  return error ? fs::path(file) : path;
}

// The guarded file that a destination in a folder that cannot be reached (one that is yet to
// be made) would be: the same path once resolved.
const GuardedFile* guarded_by_path(const std::string& file, const GuardedFiles& guarded) {
  for (const GuardedFile& candidate : guarded) {
    if (resolved(file) == resolved(candidate.path)) return &candidate;
  }
  return nullptr;
}

// The refusal of `file`, which is the guarded file `hive`.
tl::unexpected<FileFailure> guarded_refusal(const std::string& file, const GuardedFile& hive) {
  const std::string named = hive.path == file ? "" : " " + shown(hive.path);
  return refusal(shown(file) + " is " + hive.what + named + "; export never writes over it");
}

// The place a guarded file's name leads to, or nullopt when its folder cannot be reached.
std::optional<Place> place_of(const std::string& file) {
  const fs::path target = final_target(fs::path(file));
  struct stat folder {};
  if (::stat(folder_of(target).c_str(), &folder) != 0) return std::nullopt;
  return Place{folder.st_dev, folder.st_ino, target.filename().string()};
}

// The guarded file that the destination is, by whatever name: the same device and inode as
// what its entry leads to (a hard link, a symlink put there since), or the same place while one
// of them does not exist yet.
const GuardedFile* guarded_one(const Destination& destination, const GuardedFiles& guarded) {
  const auto entry = entry_of(destination.folder.get(), destination.name, 0);
  for (const GuardedFile& candidate : guarded) {
    struct stat info {};
    if (entry && ::stat(candidate.path.c_str(), &info) == 0) {
      if (info.st_dev == entry->st_dev && info.st_ino == entry->st_ino) return &candidate;
    } else if (place_of(candidate.path) == destination.place) {
      return &candidate;
    }
  }
  return nullptr;
}

// Judges the destination as it is now (check_export_destination's rules); `file` is the name
// the user gave, for the messages.
FileResult<void> judge(const std::string& file, const Destination& destination, bool force,
                       const GuardedFiles& guarded) {
  if (const GuardedFile* hive = guarded_one(destination, guarded)) {
    return guarded_refusal(file, *hive);
  }
  const int folder = destination.folder.get();
  const auto entry = entry_of(folder, destination.name, AT_SYMLINK_NOFOLLOW);
  // The name's symlinks were followed when it was found: a link there now was put there since
  // (or ends a chain longer than the system follows).
  if (entry && S_ISLNK(entry->st_mode)) {
    return refusal(shown(file) +
                   " leads to a symbolic link that was not followed; nothing was "
                   "written over it");
  }
  // Refused before --force is looked at: forcing cannot make a FIFO or a folder a file, and
  // a file this user may not write stays so. The system answers for this user (ownership,
  // access lists); a file without any write permission is read-only to root too, as the
  // hive's own file is.
  if (entry && !S_ISREG(entry->st_mode)) {
    return refusal(shown(file) + " is " + kind_of(entry->st_mode) + ", not a file");
  }
  if (entry && ((entry->st_mode & 0222) == 0 ||
                ::faccessat(folder, destination.name.c_str(), W_OK, AT_EACCESS) != 0)) {
    return refusal(shown(file) + " is read-only; export never replaces a read-only file");
  }
  if (!force && (destination.named_exists || entry)) {
    return refusal(shown(file) + " exists; give --force to overwrite it");
  }
  return {};
}

// The refusal of a destination that find_destination could not find (`failure`): its own, or
// that of the guarded file it names by path; nullopt when it is no refusal.
std::optional<tl::unexpected<FileFailure>> refusal_unfound(const std::string& file,
                                                           const FileFailure& failure,
                                                           const GuardedFiles& guarded) {
  if (failure.refused) return tl::unexpected(failure);
  if (const GuardedFile* hive = guarded_by_path(file, guarded)) return guarded_refusal(file, *hive);
  return std::nullopt;
}

// Judges the destination again just before the rename: the name given must still lead to the
// same place, and what is there now must still be something export may replace.
FileResult<void> judge_again(const std::string& file, const Destination& destination, bool force,
                             const GuardedFiles& guarded) {
  if (auto refused = judge(file, destination, force, guarded); !refused) return refused;
  if (const auto place = place_of(file); !place || *place != destination.place) {
    return refusal(shown(file) +
                   " changed while it was being written (it leads elsewhere now); "
                   "nothing was replaced");
  }
  return {};
}

// 0 when all was written, otherwise the errno of the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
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

// The mode a new file gets from open(2): 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Creates a new temporary file beside `name` in `folder` ("NAME.tmp-" and six letters or
// digits), never taking over one that exists; its descriptor and name, or -1 with errno set.
int create_temp(int folder, const std::string& name, std::string& temp) {
  static constexpr char letters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = name + ".tmp-";
    for (int i = 0; i < 6; ++i) temp += letters[pick(random)];
    const int fd =
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void prepare_process() {
  // Otherwise the first write past `ulimit -f` ends the program before it can remove its
  // temporary file or say why.
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

FileResult<std::vector<std::uint8_t>> read_bounded_file(const std::string& file,
                                                        std::size_t limit) {
  const std::string cannot_read = "cannot read " + shown(file);
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) {
    const int error = errno;
    struct stat info {};
    // A socket cannot be opened at all (ENXIO); say what it is rather than why open failed.
    if (error == ENXIO && ::stat(file.c_str(), &info) == 0) {
      return tl::unexpected(
          FileFailure{cannot_read, "it is " + kind_of(info.st_mode) + ", not a file", true});
    }
    return tl::unexpected(FileFailure{cannot_read, system_words(error)});
  }
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) {
    return tl::unexpected(FileFailure{cannot_read, system_words(errno)});
  }
  if (!S_ISREG(info.st_mode)) {
    return tl::unexpected(
        FileFailure{cannot_read, "it is " + kind_of(info.st_mode) + ", not a file", true});
  }
  const auto too_large = [&](const std::string& size) {
    return tl::unexpected(FileFailure{shown(file) + " holds " + size + ", more than the " +
                                          std::to_string(limit) + " bytes an import file may hold",
                                      {}});
  };
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) {
    return too_large(std::to_string(info.st_size) + " bytes");
  }
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::read(in.get(), bytes.data() + done, bytes.size() - done);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(FileFailure{cannot_read, system_words(errno)});
    }
    done += static_cast<std::size_t>(count);
  }
  // It grew after it was checked.
  if (done > limit) return too_large("more bytes");
  bytes.resize(done);
  return bytes;
}

FileResult<void> check_export_destination(const std::string& file, bool force,
                                          const GuardedFiles& guarded) {
  auto destination = find_destination(file);
  if (destination) return judge(file, *destination, force, guarded);
  if (auto refused = refusal_unfound(file, destination.error(), guarded)) return *refused;
  // Otherwise a folder that cannot be reached is no refusal: the write says why it fails.
  return {};
}

FileResult<void> replace_file(const std::string& file, bool force,
                              std::span<const std::uint8_t> bytes, const GuardedFiles& guarded,
                              const ReplaceObserver& observer) {
  const std::string cannot_write = "cannot write " + shown(file);
  auto found = find_destination(file);
  if (!found) {
    if (auto refused = refusal_unfound(file, found.error(), guarded)) return *refused;
    return tl::unexpected(std::move(found.error()));
  }
  const Destination& destination = *found;
  // Judged on the place found here, which the rename below replaces.
  if (auto refused = judge(file, destination, force, guarded); !refused) return refused;
  const int folder = destination.folder.get();
  const auto old = entry_of(folder, destination.name, AT_SYMLINK_NOFOLLOW);

  std::string temp;
  FileDescriptor out(create_temp(folder, destination.name, temp));
  if (!out.valid()) {
    const int error = errno;
    return tl::unexpected(FileFailure{cannot_write, "a temporary file cannot be created in " +
                                                        shown(destination.folder_path.string()) +
                                                        ": " + system_words(error)});
  }
  (void)::fchmod(out.get(), old ? old->st_mode & 07777 : new_file_mode());
  int error = write_all(out.get(), bytes);
  if (error == 0 && ::fsync(out.get()) != 0) error = errno;
  if (const int closed = out.reset(); error == 0) error = closed;
  if (error != 0) {
    ::unlinkat(folder, temp.c_str(), 0);
    return tl::unexpected(FileFailure{cannot_write, system_words(error)});
  }
  if (observer) observer(ReplaceStep::written);
  if (auto changed = judge_again(file, destination, force, guarded); !changed) {
    ::unlinkat(folder, temp.c_str(), 0);
    return changed;
  }
  if (observer) observer(ReplaceStep::checked);
  // By name in the folder held: a symlink put there since is itself replaced, never followed.
  if (::renameat(folder, temp.c_str(), folder, destination.name.c_str()) != 0) {
    error = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    return tl::unexpected(FileFailure{cannot_write, system_words(error)});
  }
  // Flushing the folder makes the rename itself survive a power cut.
  FileDescriptor synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (synced.valid()) ::fsync(synced.get());
  return {};
}

FileResult<void> check_standard_output(const GuardedFiles& guarded) {
  struct stat output {};
  if (::fstat(STDOUT_FILENO, &output) != 0) return {};  // the write says why it fails
  for (const GuardedFile& candidate : guarded) {
    struct stat info {};
    if (::stat(candidate.path.c_str(), &info) == 0 && info.st_dev == output.st_dev &&
        info.st_ino == output.st_ino) {
      return refusal("standard output is " + candidate.what + " " + shown(candidate.path) +
                     "; export never writes over it");
    }
  }
  return {};
}

FileResult<void> write_standard_output(std::span<const std::uint8_t> bytes) {
  // What went to stdout through its buffer comes first.
  int error = std::fflush(stdout) == 0 ? 0 : errno;
  if (error == 0) error = write_all(STDOUT_FILENO, bytes);
  if (error != 0) {
    return tl::unexpected(FileFailure{"cannot write to standard output", system_words(error)});
  }
  return {};
}

}  // namespace ambrel::cli
