#include "cli/line/ctl_output.hpp"

#include <cerrno>
#include <cstring>

namespace ambrel::cli {
namespace {

// The system's reason for the first write to standard output that failed, or 0.
int first_output_error = 0;

}  // namespace

Output& Output::operator<<(std::string_view piece) {
  if (text_ != nullptr) {
    text_->append(piece);
  } else if (!piece.empty()) {
    // A failed write leaves the file's error flag set; close_standard_output reports it.
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size() && file_ == stdout &&
        first_output_error == 0) {
      first_output_error = errno;
    }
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
  if (error == 0) error = first_output_error != 0 ? first_output_error : closed ? 0 : errno;
  err << "ambrelctl: cannot write to standard output";
  if (error != 0) err << ": " << std::strerror(error);
  err << '\n';
  return 1;
}

}  // namespace ambrel::cli
