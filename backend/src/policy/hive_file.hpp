#pragma once
// One call's access to the file of a file-backed simulated hive, made safe for several
// processes: a lock file beside the hive serialises callers; a change is written to a
// temporary file in the same folder, flushed to disk and renamed over the hive, so readers
// and a crash see the old file or the new one, never a torn one.

#include <filesystem>
#include <functional>

#include "policy/hive.hpp"
#include "policy/hive_tree.hpp"

namespace ambrel::policy {

enum class HiveFileAccess { read, write };

// The work of one call on the hive's current contents. It sets `changed` when the file
// must be written back.
using HiveFileWork = std::function<RegResult(HiveTree& hive, bool& changed)>;

// Locks the hive file (shared for reads, exclusive for writes), loads it (a missing file is
// an empty hive), runs `work` and, for a write that changed something, saves the result.
// Returns what `work` returned. Answers access_denied without running `work` when the file
// cannot be read or parsed (and leaves it as it is), and access_denied when a change could
// not be saved. Creates the file's folder on the first write.
[[nodiscard]] RegResult with_hive_file(const std::filesystem::path& file, HiveFileAccess access,
                                       const HiveFileWork& work);

// The lock file that serialises access to `file`: the same name with ".lock" added.
[[nodiscard]] std::filesystem::path hive_lock_file(const std::filesystem::path& file);

}  // namespace ambrel::policy
