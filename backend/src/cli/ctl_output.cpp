#include "cli/ctl_output.hpp"

namespace ambrel::cli {

Output& Output::operator<<(std::string_view piece) {
  if (text_ != nullptr) {
    text_->append(piece);
  } else if (!piece.empty()) {
    // A failed write (a closed pipe) is not reported, as the streams did not.
    (void)std::fwrite(piece.data(), 1, piece.size(), file_);
  }
  return *this;
}

}  // namespace ambrel::cli
