// Feeds arbitrary bytes to the .reg reader. It must never crash, and whatever it accepts
// must come back unchanged through the writers: the hive through the hive's writer, the
// statements through the statement writer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hive/reg_encoding.hpp"
#include "hive/reg_file.hpp"

namespace {

using namespace ambrel::hive;

// The same statements in the same order; the lines they stand on may differ.
bool same_statements(const std::vector<RegStatement>& a, const std::vector<RegStatement>& b) {
  return std::ranges::equal(a, b, [](const RegStatement& x, const RegStatement& y) {
    return x.kind == y.kind && x.key == y.key && x.value == y.value;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto parsed = parse_reg_file(bytes);
  const auto statements = read_reg_statements(bytes);
  // Both readers take and refuse the same files, with the same error.
  if (parsed.has_value() != statements.has_value()) std::abort();
  if (!parsed) {
    if (parsed.error() != statements.error()) std::abort();
    return 0;
  }
  const auto again = parse_reg_file(write_reg_file(*parsed));
  if (!again || !(*again == *parsed)) std::abort();
  const auto reread = read_reg_statements(encode_reg_text(format_reg_statements(*statements)));
  if (!reread || !same_statements(*reread, *statements)) std::abort();
  return 0;
}
