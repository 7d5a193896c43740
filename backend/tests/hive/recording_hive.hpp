#pragma once
// A hive that passes every call on to another one and notes what was asked, so tests can
// see the order of the store's calls and that a refused command touched nothing.

#include <string>
#include <vector>

#include "hive/hive.hpp"

namespace ambrel::hive::testing {

class RecordingHive final : public Hive {
 public:
  explicit RecordingHive(Hive& inner) : inner_(inner) {}

  // One entry per call: "create PATH", "open PATH", "set NAME", "query NAME", "delete NAME".
  // Queries repeated for a larger buffer are noted once each time.
  std::vector<std::string> calls;

  RegResult create_key(const std::u16string& path, KeyHandle& key) override;
  RegResult open_key(const std::u16string& path, KeyAccess access, KeyHandle& key) override;
  RegResult set_value(KeyHandle key, const std::u16string& name, ValueType type,
                      std::span<const std::uint8_t> data) override;
  RegResult query_value(KeyHandle key, const std::u16string& name, ValueType& type,
                        std::uint8_t* buffer, std::uint32_t& size) override;
  RegResult delete_value(KeyHandle key, const std::u16string& name) override;
  RegResult close_key(KeyHandle key) override;

  // The names of the calls of one kind ("set", "query", "delete"), in order.
  [[nodiscard]] std::vector<std::string> names_of(const std::string& kind) const;

 private:
  Hive& inner_;
};

}  // namespace ambrel::hive::testing
