// Feeds arbitrary bytes to the .reg reader. It must never crash, and whatever it accepts
// must come back unchanged through the writer.
#include <cstdint>
#include <cstdlib>

#include "hive/reg_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::policy;
  const auto parsed = parse_reg_file(std::span<const std::uint8_t>(data, size));
  if (!parsed.hive) return 0;
  const auto again = parse_reg_file(write_reg_file(*parsed.hive));
  if (!again.hive || !(*again.hive == *parsed.hive)) std::abort();
  return 0;
}
