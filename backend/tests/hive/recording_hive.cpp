/*
 * Each registry call except a close is noted as a verb, a space and a name, then handed to the
 * wrapped hive, whose result comes back unchanged. The note is made first, so a call that fails is
 * in the list too, and names_of later picks the notes of one verb.
 */
#include "recording_hive.hpp"

namespace ambrel::hive::testing {
namespace {

// Narrows each unit to one char with no encoding step, so text outside ASCII would not come out as
// UTF-8.
std::string ascii(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

}  // namespace

RegResult RecordingHive::create_key(const std::u16string& path, KeyHandle& key) {
  calls.push_back("create " + ascii(path));
  return inner_.create_key(path, key);
}

RegResult RecordingHive::open_key(const std::u16string& path, KeyAccess access, KeyHandle& key) {
  calls.push_back("open " + ascii(path));
  return inner_.open_key(path, access, key);
}

RegResult RecordingHive::set_value(KeyHandle key, const std::u16string& name, ValueType type,
                                   std::span<const std::uint8_t> data) {
  calls.push_back("set " + ascii(name));
  return inner_.set_value(key, name, type, data);
}

RegResult RecordingHive::query_value(KeyHandle key, const std::u16string& name, ValueType& type,
                                     std::uint8_t* buffer, std::uint32_t& size) {
  calls.push_back("query " + ascii(name));
  return inner_.query_value(key, name, type, buffer, size);
}

RegResult RecordingHive::delete_value(KeyHandle key, const std::u16string& name) {
  calls.push_back("delete " + ascii(name));
  return inner_.delete_value(key, name);
}

RegResult RecordingHive::close_key(KeyHandle key) {
  return inner_.close_key(key);
}

std::vector<std::string> RecordingHive::names_of(const std::string& kind) const {
  std::vector<std::string> names;
  const std::string prefix = kind + " ";
  for (const std::string& call : calls) {
    // The search is pinned to position 0, and the prefix ends in a space: "set Mode" gives "Mode"
    // for "set".
    if (call.rfind(prefix, 0) == 0) names.push_back(call.substr(prefix.size()));
  }
  return names;
}

}  // namespace ambrel::hive::testing
