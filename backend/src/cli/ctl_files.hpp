#pragma once
// The files ambrelctl reads and writes besides the hive: an import file is read only when it
// is a regular file of a bounded size, and an export file is written whole or not at all.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace ambrel::cli {

// Why a file could not be read or written: `text` says so about the file ("cannot write
// out.reg"), `cause` gives the system's reason ("No space left on device"), empty when one of
// our own checks refused.
struct FileFailure {
  std::string text;
  std::string cause;
};

template <class T>
using FileResult = tl::expected<T, FileFailure>;

// The bytes of `file`, which must be a regular file of at most `limit` bytes. It is opened
// without blocking (a FIFO or a device never holds the caller up) and checked before a byte
// is read; no more than `limit` + 1 bytes are ever read, so a file that grows meanwhile is
// refused too. A folder, a FIFO, a device or a file that cannot be opened fails with
// "cannot read FILE"; a larger file says how large it is.
[[nodiscard]] FileResult<std::vector<std::uint8_t>> read_bounded_file(const std::string& file,
                                                                      std::size_t limit);

// What replace_file refuses before it writes anything: a path that exists without `force`, a
// path that is not a regular file whatever `force` says.
[[nodiscard]] FileResult<void> check_export_destination(const std::string& file, bool force);

// Replaces `file` with `bytes`, whole or not at all: they are written to a temporary file in
// the folder of the file finally named (a symlink is written through and stays a link),
// flushed, and renamed over it, so the file holds its old bytes or all of the new ones,
// whatever stops the writer. A path that exists (a dangling symlink too) is replaced only
// when `force`; one that is not a regular file (a folder, a FIFO, a device) is refused at
// once, `force` or not. A replaced file keeps its mode; a new one gets the usual mode for
// new files. Never creates folders.
[[nodiscard]] FileResult<void> replace_file(const std::string& file, bool force,
                                            std::span<const std::uint8_t> bytes);

}  // namespace ambrel::cli
