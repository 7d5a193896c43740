#include "cli/ctl_output.hpp"

#include <cerrno>
#include <cstring>

namespace ambrel::cli {

Output& Output::operator<<(std::string_view piece) {
  if (text_ != nullptr) {
    text_->append(piece);
  } else if (!piece.empty()) {
    // A failed write leaves the file's error flag set; close_standard_output reports it.
    (void)std::fwrite(piece.data(), 1, piece.size(), file_);
  }
  return *this;
}

int close_standard_output(int status, Output& err) {
  errno = 0;
  int error = std::fflush(stdout) == 0 ? 0 : errno;
  // An earlier write that failed, whose bytes the flush no longer holds.
  const bool lost = error != 0 || std::ferror(stdout) != 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  // A stream closed from the start reports EBADF on close; that alone loses nothing.
  if (!lost && (closed || errno == EBADF)) return status;
  if (error == 0 && !closed) error = errno;
  err << "ambrelctl: cannot write to standard output";
  if (error != 0) err << ": " << std::strerror(error);
  err << '\n';
  return 1;
}

}  // namespace ambrel::cli
