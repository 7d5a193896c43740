#pragma once
// The file of a file-backed simulated hive, made safe for several processes. One store
// operation is one transaction on it: an exclusive lock on a lock file beside the hive is
// taken at the start and held to the end; the hive is read once, and a change is written
// once, to a temporary file in the hive's own folder that is flushed and renamed over the
// hive. Readers and a killed writer see the old file or the new one, never a part.
//
// The lock file and the temporary files belong to the file the hive finally names (a hive
// that is a symlink is locked and replaced beside its target), so that every path to one file
// takes one lock. Each temporary file is itself locked by the operation that writes it, so
// that only those no live operation owns are ever removed as a killed writer's litter.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "hive/hive.hpp"
#include "hive/hive_tree.hpp"

namespace ambrel::hive::sim {

// Whether the hive may create the missing folders of its file on the first write. Only the
// program's own default file does; a file someone named is never given folders.
enum class MissingFolders { refuse, create };

enum class LockOutcome {
  held,        // the exclusive lock is ours
  not_needed,  // neither the hive nor its lock file exists and nothing is to be written
  busy,        // another process held the lock for the whole wait
  no_access,   // the lock file may not be opened or created here (no rights, a read-only
               // folder): the hive may still be read, without the lock, but not written
  failed,      // the lock file is unusable (a symlink, not a regular file, a missing folder)
};

// The longest name (in bytes) a hive file may have: its temporary files add 11 bytes to it
// (".tmp-XXXXXX"), and no name may be longer than 255 bytes on the usual file systems.
inline constexpr std::size_t max_hive_name_length = 255 - 11;

class HiveFile {
 public:
  HiveFile(std::filesystem::path file, MissingFolders folders);
  // Releases the lock and removes a temporary file that was never renamed.
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Takes the exclusive lock on the lock file beside the hive's target, waiting at most
  // `wait`, and then removes the temporary files that killed writers left. The lock file is
  // opened without following a symlink and without blocking. When `for_writing` is false and
  // neither the hive nor its lock file exists, takes nothing, creates nothing and answers
  // not_needed; a name that cannot be looked up (a folder this user may not enter) is not
  // taken for one that does not exist. Fails at once, creating nothing, for a hive that exists but
  // is not a regular file and for a name longer than max_hive_name_length. lock_problem() tells why
  // the lock was not had.
  [[nodiscard]] LockOutcome lock(bool for_writing, std::chrono::milliseconds wait);
  [[nodiscard]] bool locked() const;
  void unlock();
  [[nodiscard]] const Error& lock_problem() const { return lock_problem_; }

  // The hive's contents (only a file that does not exist is an empty hive). Fails, saying why
  // in plain English, when the file cannot be opened or read (also in a folder this user may
  // not enter), is not a regular file (a FIFO, a folder, a socket, a device: refused at once,
  // never waited on) or cannot be parsed (with the line).
  [[nodiscard]] Result<HiveTree> load() const;

  // Readies the one replacement of this transaction (call with the lock held): creates this
  // transaction's temporary file, locked. Fails when the hive's folder cannot take it, or
  // when the hive file is read-only (its owner made it so; it is not replaced behind their
  // back), or has more than one hard link (each name would be locked on its own, and the
  // rename would part them). Calling it again when ready does nothing.
  [[nodiscard]] Status prepare_replace();

  // Writes `hive` to the prepared temporary file, flushes it and renames it over the hive.
  // A hive that is a symlink stays one: its target is replaced, in the target's own folder.
  // The new file keeps the owner and mode of the file it replaces. Fails with the system's
  // reason (a full disk, a file-size limit); the old file is then left as it was.
  [[nodiscard]] Status replace(const HiveTree& hive);

 private:
  std::filesystem::path file_;
  MissingFolders folders_;
  int lock_fd_ = -1;
  int temp_fd_ = -1;
  std::filesystem::path temp_path_;
  Error lock_problem_;
};

// The lock file that serialises access to `file`: the same name with ".lock" added. A hive
// that is a symlink is locked through hive_lock_file(hive_target_file(link)).
[[nodiscard]] std::filesystem::path hive_lock_file(const std::filesystem::path& file);

// The file that `file` finally names once its symlinks are followed (itself when it is none);
// the path may not exist.
[[nodiscard]] std::filesystem::path hive_target_file(const std::filesystem::path& file);

// True when `name` is a temporary file name of the hive file named `hive_name`.
[[nodiscard]] bool is_hive_temp_name(const std::string& name, const std::string& hive_name);

// Removes the temporary files beside `target` (regular files named by its own pattern) that
// no live operation holds locked: what killed writers left. Others are left alone.
void remove_abandoned_temps(const std::filesystem::path& target);

}  // namespace ambrel::hive::sim
