#pragma once
// The simulated per-user hive, for builds without a Windows registry. It behaves like the
// real HKEY_CURRENT_USER as far as the value helpers can see, and can be told to refuse
// calls under a key, so that tests can play an unwritable hive for real.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "policy/hive.hpp"

namespace ambrel::policy {

// Which calls a refusal rule refuses.
enum class HiveOperation { create_key, set_value, delete_value, read };

class SimulatedHive final : public Hive {
 public:
  // A hive held in memory only.
  SimulatedHive();
  // A hive persisted in a registry-editor export file (created on the first write). Every
  // call that touches the file locks it, reads it, and for a change writes a temporary file
  // and renames it over, so that several processes may share the file and a crash never
  // tears it; nothing is kept between calls, so each call sees every change made before it
  // by any process. A file that cannot be parsed is never overwritten: the hive then
  // refuses every call.
  //
  // Snapshot rule (both backings): a key opened with KeyAccess::read takes a copy of its
  // values when it is opened, from the one read that open_key makes, and query_value on
  // that handle answers from the copy without touching the file. Such a handle keeps
  // answering what it saw at open even after a change by another handle or process (the
  // view a reader gets when its query runs right after its open); opening the key again
  // sees the change. A key created, or opened with KeyAccess::set_value, reads live: each
  // query on it reads the file. close_key never touches the file. So a read helper
  // (open, query, close) costs one read of the file.
  explicit SimulatedHive(std::filesystem::path file);
  ~SimulatedHive() override;
  SimulatedHive(const SimulatedHive&) = delete;
  SimulatedHive& operator=(const SimulatedHive&) = delete;

  // From now on, `operation` on the key `key_prefix` or any key below it answers
  // access_denied. Prefixes match whole key names, without regard to case.
  void refuse(HiveOperation operation, const std::u16string& key_prefix);

  RegResult create_key(const std::u16string& path, KeyHandle& key) override;
  RegResult open_key(const std::u16string& path, KeyAccess access, KeyHandle& key) override;
  RegResult set_value(KeyHandle key, const std::u16string& name, ValueType type,
                      std::span<const std::uint8_t> data) override;
  RegResult query_value(KeyHandle key, const std::u16string& name, ValueType& type,
                        std::uint8_t* buffer, std::uint32_t& size) override;
  RegResult delete_value(KeyHandle key, const std::u16string& name) override;
  RegResult close_key(KeyHandle key) override;

  // True when the key exists (tests use it to see that a call created nothing).
  [[nodiscard]] bool key_exists(const std::u16string& path);

  // How many times this hive has gone to its file (locked and read it, or found that nothing
  // was ever written); always 0 for a hive held in memory. Tests count what a call costs.
  [[nodiscard]] std::uint64_t file_reads();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The default file of the simulated hive: $XDG_STATE_HOME/ambrel/hkcu.reg, or
// ~/.local/state/ambrel/hkcu.reg.
[[nodiscard]] std::filesystem::path default_hive_file();

}  // namespace ambrel::policy
