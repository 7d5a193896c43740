#pragma once
// The file of a file-backed simulated hive, made safe for several processes. One store
// operation is one transaction on it: an exclusive lock on a lock file beside the hive is
// taken at the start and held to the end; the hive is read once, and a change is written
// once, to a temporary file in the hive's own folder that is flushed and renamed over the
// hive. Readers and a killed writer see the old file or the new one, never a part.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "policy/hive.hpp"
#include "policy/hive_tree.hpp"

namespace ambrel::policy {

// Whether the hive may create the missing folders of its file on the first write. Only the
// program's own default file does; a file someone named is never given folders.
enum class MissingFolders { refuse, create };

enum class LockOutcome {
  held,        // the exclusive lock is ours
  not_needed,  // neither the hive nor its lock file exists and nothing is to be written
  busy,        // another process held the lock for the whole wait
  failed,      // the lock file could not be opened (missing folder, a symlink, no rights)
};

class HiveFile {
 public:
  HiveFile(std::filesystem::path file, MissingFolders folders);
  // Releases the lock and removes a temporary file that was never renamed.
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Takes the exclusive lock on the lock file beside the hive, waiting at most `wait`. The
  // lock file is opened without following a symlink. When `for_writing` is false and neither
  // the hive nor its lock file exists, takes nothing, creates nothing and answers not_needed.
  [[nodiscard]] LockOutcome lock(bool for_writing, std::chrono::milliseconds wait);
  [[nodiscard]] bool locked() const;
  void unlock();

  // The hive's contents (a missing file is an empty hive); absent when the file cannot be
  // read or parsed.
  [[nodiscard]] std::optional<HiveTree> load() const;

  // Readies the one replacement of this transaction (call with the lock held): removes the
  // temporary files that a killed writer left (only names of this hive's own temporary
  // pattern) and creates this transaction's temporary file. False when the hive's folder
  // cannot take it. Calling it again when ready does nothing.
  [[nodiscard]] bool prepare_replace();

  // Writes `hive` to the prepared temporary file, flushes it and renames it over the hive.
  // A hive that is a symlink stays one: its target is replaced, in the target's own folder.
  // The new file keeps the owner and mode of the file it replaces.
  [[nodiscard]] bool replace(const HiveTree& hive);

 private:
  std::filesystem::path file_;
  MissingFolders folders_;
  int lock_fd_ = -1;
  int temp_fd_ = -1;
  std::filesystem::path temp_path_;
};

// The lock file that serialises access to `file`: the same name with ".lock" added.
[[nodiscard]] std::filesystem::path hive_lock_file(const std::filesystem::path& file);

// The file that `file` finally names once its symlinks are followed (itself when it is none);
// the path may not exist.
[[nodiscard]] std::filesystem::path hive_target_file(const std::filesystem::path& file);

// True when `name` is a temporary file name of the hive file named `hive_name`.
[[nodiscard]] bool is_hive_temp_name(const std::string& name, const std::string& hive_name);

}  // namespace ambrel::policy
