// Feeds arbitrary bytes to the .reg reader. It must never crash, and whatever it accepts
// must come back unchanged through the writer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hive/reg_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::hive;
  const auto parsed = parse_reg_file(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  const auto again = parse_reg_file(write_reg_file(*parsed));
  if (!again || !(*again == *parsed)) std::abort();
  return 0;
}
