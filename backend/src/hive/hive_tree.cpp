/*
 * Folds names to upper case, splits paths into key names and walks or changes an in-memory tree of
 * keys. A split path is followed from the root, one subkey lookup per name. The lookups go through
 * an index of folded names, so the folding of single code units decides which names share an
 * entry. Path limits are checked by a separate function that the tree's own methods do not call.
 */
#include "hive/hive_tree.hpp"

#include <algorithm>

namespace ambrel::hive {
namespace {

bool in_range(char16_t unit, char16_t first, char16_t last) {
  return unit >= first && unit <= last;
}

// Latin Extended-A pairs each capital with the small letter after it; in two runs the
// capital sits on the odd code point instead.
char16_t upper_latin_extended_a(char16_t unit) {
  // The code points between the runs, 0x138, 0x149, 0x178 and 0x17F, belong to no pair here and
  // stay as they are. For example 0x13A is even in an odd-capital run and gives 0x139, while 0x101
  // gives 0x100.
  const bool odd_capital_run = in_range(unit, 0x139, 0x148) || in_range(unit, 0x179, 0x17E);
  const bool even_capital_run = in_range(unit, 0x100, 0x137) || in_range(unit, 0x14A, 0x177);
  if (even_capital_run && unit % 2 == 1) return static_cast<char16_t>(unit - 1);
  if (odd_capital_run && unit % 2 == 0) return static_cast<char16_t>(unit - 1);
  return unit;
}

char16_t upper_greek(char16_t unit) {
  // Must come before the range below, which would turn 0x3C2 into 0x3A2 instead of the capital
  // sigma that 0x3C3 also gives.
  if (unit == 0x3C2) return 0x3A3;  // final sigma
  if (in_range(unit, 0x3B1, 0x3CB)) return static_cast<char16_t>(unit - 0x20);
  if (unit == 0x3AC) return 0x386;
  if (in_range(unit, 0x3AD, 0x3AF)) return static_cast<char16_t>(unit - 0x25);
  if (unit == 0x3CC) return 0x38C;
  if (in_range(unit, 0x3CD, 0x3CE)) return static_cast<char16_t>(unit - 0x3F);
  return unit;
}

char16_t upper_cyrillic(char16_t unit) {
  if (in_range(unit, 0x430, 0x44F)) return static_cast<char16_t>(unit - 0x20);
  if (in_range(unit, 0x450, 0x45F)) return static_cast<char16_t>(unit - 0x50);
  return unit;
}

}  // namespace

char16_t upper_case_unit(char16_t unit) {
  if (unit < 0x80) return in_range(unit, u'a', u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
  // 0xF7 is the division sign, not a letter; subtracting 0x20 would make it equal to the
  // multiplication sign, 0xD7.
  if (in_range(unit, 0xE0, 0xFE) && unit != 0xF7) return static_cast<char16_t>(unit - 0x20);
  if (unit == 0xFF) return 0x178;
  if (in_range(unit, 0x100, 0x17F)) return upper_latin_extended_a(unit);
  if (in_range(unit, 0x370, 0x3FF)) return upper_greek(unit);
  if (in_range(unit, 0x400, 0x4FF)) return upper_cyrillic(unit);
  if (in_range(unit, 0xFF41, 0xFF5A)) return static_cast<char16_t>(unit - 0x20);
  return unit;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(
      a, b, [](char16_t x, char16_t y) { return upper_case_unit(x) == upper_case_unit(y); });
}

std::u16string folded_name(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) unit = upper_case_unit(unit);
  return folded;
}

std::optional<KeyPath> split_key_path(std::u16string_view path) {
  KeyPath names;
  if (path.empty()) return names;
  // Only one backslash is dropped, so a path that is a lone backslash becomes empty here and is
  // then refused in the loop, unlike the empty path above.
  if (path.back() == u'\\') path.remove_suffix(1);
  while (true) {
    const auto split = path.find(u'\\');
    const auto name = path.substr(0, split);
    if (name.empty()) return std::nullopt;
    names.emplace_back(name);
    if (split == std::u16string_view::npos) return names;
    path.remove_prefix(split + 1);
  }
}

bool within_registry_limits(const KeyPath& path) {
  return path.size() <= max_key_depth && std::ranges::all_of(path, [](const auto& name) {
           return name.size() <= max_key_name_length;
         });
}

bool path_starts_with(const KeyPath& path, const KeyPath& prefix) {
  // Without this check std::equal would read past the end of a path shorter than the prefix.
  if (prefix.size() > path.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), path.begin(),
                    [](const auto& a, const auto& b) { return same_name(a, b); });
}

HiveValue* HiveKey::find_value(std::u16string_view value_name) {
  return values.find(value_name);
}

const HiveValue* HiveKey::find_value(std::u16string_view value_name) const {
  return values.find(value_name);
}

HiveKey* HiveKey::find_subkey(std::u16string_view key_name) {
  return subkeys.find(key_name);
}

const HiveKey* HiveKey::find_subkey(std::u16string_view key_name) const {
  return subkeys.find(key_name);
}

void HiveKey::set_value(std::u16string_view value_name, ValueType type,
                        std::vector<std::uint8_t> data) {
  // The lookup has to come first: add would append a second entry of the same name, which the
  // index would not reach.
  if (auto* existing = find_value(value_name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  values.add(HiveValue{std::u16string(value_name), type, std::move(data)});
}

bool HiveKey::delete_value(std::u16string_view value_name) {
  return values.erase(value_name);
}

HiveKey* HiveTree::find_key(const KeyPath& path) {
  HiveKey* key = &root_;
  for (const auto& name : path) {
    key = key->find_subkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

const HiveKey* HiveTree::find_key(const KeyPath& path) const {
  return const_cast<HiveTree*>(this)->find_key(path);
}

HiveKey& HiveTree::create_key(const KeyPath& path) {
  HiveKey* key = &root_;
  for (const auto& name : path) {
    HiveKey* next = key->find_subkey(name);
    if (next == nullptr) {
      // Adding may move the other subkeys of this key, but not the key itself, which its own
      // parent holds; so the walk can go on from the new entry.
      next = &key->subkeys.add(HiveKey{name, {}, {}});
    }
    key = next;
  }
  return *key;
}

bool HiveTree::delete_key(const KeyPath& path) {
  // The root has no parent to be erased from, and the lines below need at least one name.
  if (path.empty()) return false;
  HiveKey* parent = find_key(KeyPath(path.begin(), path.end() - 1));
  if (parent == nullptr) return false;
  return parent->subkeys.erase(path.back());
}

}  // namespace ambrel::hive
