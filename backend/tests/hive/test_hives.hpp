#pragma once
// The hives the policy tests run against: natively the simulated hive in memory and backed by
// a file, on Windows the real HKEY_CURRENT_USER. Every test gets a fresh one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive.hpp"
#include "hive/sim/simulated_hive.hpp"  // HiveOperation; the simulated hive is only built natively

namespace ambrel::hive::testing {

using sim::HiveOperation;

class TestHive {
 public:
  virtual ~TestHive() = default;
  [[nodiscard]] virtual Hive& hive() = 0;
  // Removes the key and everything below it, when it exists.
  virtual void erase_tree(std::string_view path) = 0;
  // True when the hive takes refusal rules (the real registry takes none).
  [[nodiscard]] virtual bool takes_refusal_rules() const { return false; }
  // From now on `operation` under `key_prefix` is refused, where rules are taken.
  virtual void refuse(HiveOperation /*operation*/, const std::u16string& /*key_prefix*/) {}

  // Makes the key readable and nothing more to the user, as Windows gives Software\Policies
  // to a user who is not elevated: creating it, opening it to write, and setting or deleting
  // its values are refused with access_denied from now on. The simulated hive refuses that for
  // every key below too, missing ones included. The real registry gives the key (created
  // when missing) the security D:P(A;OICI;KR;;;WD)(A;OICI;KA;;;SY): read for everyone, full
  // control for SYSTEM alone; every process of the user meets it. False when that failed.
  [[nodiscard]] virtual bool make_read_only(std::string_view key_path) = 0;
  // Takes every right on the key away from the user (an empty DACL on the real registry,
  // the key created first when missing): opening it to read or to write, creating it, and
  // setting or deleting its values are refused with access_denied from now on, so its values
  // can be neither read nor changed. The simulated hive refuses that for every key below too.
  // False when that failed.
  [[nodiscard]] virtual bool make_unreadable(std::string_view key_path) = 0;
  // Gives a key made read-only or unreadable its user's rights back (the real registry: its
  // owner may always change its security), so that it can be erased; nothing where the key is
  // missing.
  // The simulated hive's rules stay for the life of the hive.
  virtual void make_writable(std::string_view /*key_path*/) {}
};

struct HiveKind {
  std::string name;  // a test-name-safe word
  std::unique_ptr<TestHive> (*make)();
};

// Every kind of hive this build can test against; the first is the build's own.
[[nodiscard]] const std::vector<HiveKind>& hive_kinds();

// Stores raw data under a value through the hive's own primitives (for types and lengths the
// helpers never write). True on success.
[[nodiscard]] bool plant(Hive& hive, std::string_view key_path, std::string_view value_name,
                         ValueType type, const std::vector<std::uint8_t>& data);

// True when the key exists.
[[nodiscard]] bool key_exists(Hive& hive, std::string_view key_path);

// UTF-16LE bytes of an ASCII text, without a terminating NUL.
[[nodiscard]] std::vector<std::uint8_t> utf16le(std::string_view ascii);

}  // namespace ambrel::hive::testing
