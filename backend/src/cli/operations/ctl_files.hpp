#pragma once
// The files ambrelctl reads and writes besides the hive: an import file is read only when it
// is a regular file of a bounded size, and an export file is written whole or not at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace ambrel::cli {

// Why a file could not be read or written: `text` says so about the file ("cannot write
// out.reg"), `cause` gives the system's reason ("No space left on device"), empty when one of
// our own checks refused. `refused` is true when nothing was written: one of those checks
// said no before the first byte.
struct FileFailure {
  std::string text;
  std::string cause;
  bool refused = false;
};

// A file that an export must never replace, by whatever name it is given: the path as the
// program names it, and what it is, for the message ("the hive file").
struct GuardedFile {
  std::string path;
  std::string what;
};
using GuardedFiles = std::vector<GuardedFile>;

template <class T>
using FileResult = tl::expected<T, FileFailure>;

// Readies the process for ambrelctl's files and messages, once, at its start: a write past the
// file-size limit fails with "File too large" instead of killing the program (POSIX: SIGXFSZ
// ignored), so its clean-up and its message happen; the console shows UTF-8 text (Windows).
void prepare_process();

// The bytes of `file`, which must be a regular file of at most `limit` bytes. It is opened
// without blocking (a FIFO or a device never holds the caller up) and checked before a byte
// is read; no more than `limit` + 1 bytes are ever read, so a file that grows meanwhile is
// refused too. A folder, a FIFO, a device or a file that cannot be opened fails with
// "cannot read FILE" and what it is ("it is a folder, not a file"); a larger file says how
// large it is.
[[nodiscard]] FileResult<std::vector<std::uint8_t>> read_bounded_file(const std::string& file,
                                                                      std::size_t limit);

// What replace_file refuses before it writes anything (each failure `refused`): one of the
// `guarded` files by any name (the same file through a symlink, a hard link, another spelling;
// or the same path where neither exists yet); a path that is not a regular file (a folder, a
// FIFO, a device), whatever `force` says; a file this user may not write (on Windows its
// read-only attribute; elsewhere as the system answers for this user, and a file without any
// write permission also for root), whatever `force` says; a path that exists without `force`.
[[nodiscard]] FileResult<void> check_export_destination(const std::string& file, bool force,
                                                        const GuardedFiles& guarded);

// The moments of replace_file at which a caller may step in, in this order: the new bytes are
// in the temporary file (`written`); the destination was judged again and found as it was
// (`checked`); the rename follows.
enum class ReplaceStep { written, checked };
using ReplaceObserver = std::function<void(ReplaceStep)>;

// Replaces `file` with `bytes`, whole or not at all, after check_export_destination. The file
// finally named (a symlink is written through and stays a link) is found once, and its folder
// held, so that the checks, the temporary file and the rename all concern that one place: the
// bytes are written to a temporary file in that folder, flushed, and renamed over that name.
// Just before the rename the destination is judged again, and the rename is refused (nothing
// is replaced) when it changed into something export never writes over, or leads elsewhere
// now. The file holds its old bytes or all of the new ones, whatever stops the writer. A
// replaced file keeps its mode (Windows: its hidden, system and archive attributes); a new one
// gets the usual mode for new files. Never creates folders. `observer`, when given, is told
// each ReplaceStep as it is reached.
[[nodiscard]] FileResult<void> replace_file(const std::string& file, bool force,
                                            std::span<const std::uint8_t> bytes,
                                            const GuardedFiles& guarded,
                                            const ReplaceObserver& observer = {});

// What write_standard_output refuses (`refused`): a standard output that is one of the
// `guarded` files (`>> hive.reg`), as check_export_destination refuses it by name.
[[nodiscard]] FileResult<void> check_standard_output(const GuardedFiles& guarded);

// Writes `bytes` to standard output as they are (on Windows in binary mode, so no CR is
// added), after whatever was written to it before; fails with the system's reason.
[[nodiscard]] FileResult<void> write_standard_output(std::span<const std::uint8_t> bytes);

}  // namespace ambrel::cli
