#pragma once
// Where ambrelctl writes its results and failures: standard output or error, or a text that a
// test reads back. Not a stream: the Windows program links its C++ runtime in, and the
// iostreams bring half a megabyte of locale code with them.

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

namespace ambrel::cli {

// The integers Output writes in decimal. Flags and the character types are left out: a stream
// writes those otherwise, and nothing here writes them.
template <class T>
concept WrittenInDecimal =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
    !std::same_as<T, signed char> && !std::same_as<T, unsigned char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

class Output {
 public:
  // Writes to `file` as each piece comes, through its own buffering.
  explicit Output(std::FILE* file) : file_(file) {}
  // Appends to `text`, which must outlive this.
  explicit Output(std::string& text) : text_(&text) {}

  Output& operator<<(std::string_view piece);
  Output& operator<<(const char* piece) { return *this << std::string_view(piece); }
  Output& operator<<(const std::string& piece) { return *this << std::string_view(piece); }
  Output& operator<<(char letter) { return *this << std::string_view(&letter, 1); }

  // Numbers in decimal, as a stream writes them by default.
  template <WrittenInDecimal Number>
  Output& operator<<(Number number) {
    return *this << std::string_view(std::to_string(number));
  }

 private:
  std::FILE* file_ = nullptr;
  std::string* text_ = nullptr;
};

// Flushes and closes standard output at the program's end, as command-line tools do, so that
// an answer lost on its way (a full disk, a closed pipe or stream) is no success: answers
// `status` when everything written to standard output reached it, otherwise exit status 1
// with a line on `err` saying so. A standard output that was closed before the program began
// and was never written to is no failure.
[[nodiscard]] int close_standard_output(int status, Output& err);

}  // namespace ambrel::cli
