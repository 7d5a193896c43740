#pragma once
// The contents of a simulated hive in memory: a tree of keys, each with its values. Key and
// value names match without regard to case and keep the case they were created with, as in
// the Windows registry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hive/hive.hpp"

namespace ambrel::hive {

// The key names of a path below HKEY_CURRENT_USER, outermost first; empty for the root.
using KeyPath = std::vector<std::u16string>;

// The deepest key path below HKEY_CURRENT_USER and the longest key and value names that the
// Windows registry allows. A .reg file beyond them is not read, and no call creates such a key
// or value, so the simulated hive never holds what the real one could not.
inline constexpr std::size_t max_key_depth = 512;
inline constexpr std::size_t max_key_name_length = 255;
inline constexpr std::size_t max_value_name_length = 16383;

// True when the path is no deeper, and none of its names longer, than the registry allows.
[[nodiscard]] bool within_registry_limits(const KeyPath& path);

// The upper-case form of one UTF-16 code unit, as far as key and value names need it:
// ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width Latin letters.
// Other code units are their own upper case.
[[nodiscard]] char16_t upper_case_unit(char16_t unit);

// True when two names are the same name, without regard to case.
[[nodiscard]] bool same_name(std::u16string_view a, std::u16string_view b);

// The name with every code unit in upper case: two names are the same name exactly when
// their folded forms are equal.
[[nodiscard]] std::u16string folded_name(std::u16string_view name);

// The key names of a backslash-separated path. One trailing backslash is allowed; absent
// when the path has an empty key name inside it ("a\\b", "\a"). The empty path is the root.
[[nodiscard]] std::optional<KeyPath> split_key_path(std::u16string_view path);

// True when `path` is `prefix` or lies below it (whole key names, without regard to case).
[[nodiscard]] bool path_starts_with(const KeyPath& path, const KeyPath& prefix);

struct HiveValue {
  std::u16string name;  // empty for the key's default value
  ValueType type = ValueType::none;
  std::vector<std::uint8_t> data;

  friend bool operator==(const HiveValue&, const HiveValue&) = default;
};

// Entries (values or subkeys) in the order they were added, found by name without regard to
// case through an index of their folded names, so that a key with many thousands of
// siblings costs no linear scan per lookup. Entries must not be renamed in place.
template <class Entry>
class NamedEntries {
 public:
  [[nodiscard]] Entry* find(std::u16string_view name) {
    const auto found = index_.find(folded_name(name));
    return found == index_.end() ? nullptr : &entries_[found->second];
  }
  [[nodiscard]] const Entry* find(std::u16string_view name) const {
    return const_cast<NamedEntries*>(this)->find(name);
  }
  // Adds an entry whose name is not taken yet; references to entries are valid until the
  // next add or erase.
  Entry& add(Entry entry) {
    index_.emplace(folded_name(entry.name), entries_.size());
    entries_.push_back(std::move(entry));
    return entries_.back();
  }
  // False when there was no such entry. Linear in the entries after it.
  bool erase(std::u16string_view name) {
    const auto found = index_.find(folded_name(name));
    if (found == index_.end()) return false;
    const std::size_t position = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [folded, at] : index_) {
      if (at > position) --at;
    }
    return true;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const Entry& operator[](std::size_t i) const { return entries_[i]; }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

  // The entries and their order; the index follows from them.
  friend bool operator==(const NamedEntries& a, const NamedEntries& b) {
    return a.entries_ == b.entries_;
  }
  friend bool operator==(const NamedEntries& a, const std::vector<Entry>& entries) {
    return a.entries_ == entries;
  }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::u16string, std::size_t> index_;
};

struct HiveKey {
  std::u16string name;
  NamedEntries<HiveValue> values;  // in the order they were first set
  NamedEntries<HiveKey> subkeys;   // in the order they were created

  [[nodiscard]] HiveValue* find_value(std::u16string_view value_name);
  [[nodiscard]] const HiveValue* find_value(std::u16string_view value_name) const;
  [[nodiscard]] HiveKey* find_subkey(std::u16string_view key_name);
  [[nodiscard]] const HiveKey* find_subkey(std::u16string_view key_name) const;

  // Sets the value, replacing one of the same name whatever its type; a replaced value
  // keeps the name it had.
  void set_value(std::u16string_view value_name, ValueType type, std::vector<std::uint8_t> data);
  // False when there was no such value.
  bool delete_value(std::u16string_view value_name);

  // Exact equality: names with their case, types, data, and order.
  friend bool operator==(const HiveKey&, const HiveKey&) = default;
};

// HKEY_CURRENT_USER and everything below it.
class HiveTree {
 public:
  [[nodiscard]] HiveKey& root() { return root_; }
  [[nodiscard]] const HiveKey& root() const { return root_; }

  // The key at `path`, or null when it (or a key above it) is missing. References are valid
  // until the next change of the tree.
  [[nodiscard]] HiveKey* find_key(const KeyPath& path);
  [[nodiscard]] const HiveKey* find_key(const KeyPath& path) const;

  // The key at `path`, created together with every missing key above it.
  HiveKey& create_key(const KeyPath& path);

  // Removes the key and everything below it; false when it was missing or is the root.
  bool delete_key(const KeyPath& path);

  friend bool operator==(const HiveTree&, const HiveTree&) = default;

 private:
  HiveKey root_;
};

}  // namespace ambrel::hive
