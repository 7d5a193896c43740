#pragma once
// How ambrelctl puts the catalogue's values and the registry's answers into words. Texts read
// from the registry are shown escaped (text::escape_for_display).

#include <string>
#include <string_view>

#include "policy/registry_values.hpp"

namespace ambrel::cli {

// The registry's name of a value type ("REG_DWORD"), or "type N" for a number it has no name
// for.
[[nodiscard]] std::string type_name(hive::ValueType type);

// What a row should hold when blocking: "REG_DWORD 1", "REG_SZ \"false\"".
[[nodiscard]] std::string describe_expected(const policy::PolicySetting& row);

// A row's value as it was read: "absent", "unreadable (access denied, error 5)" (the
// registry's answer as describe_failure words it), or "KIND DATA" with numbers and texts read the
// way the store reads them (texts quoted and escaped), all else as hex bytes.
[[nodiscard]] std::string describe_found(const policy::ValueReading& reading);

// The registry's answer in words: "access denied, error 5", or "error N" for an answer
// without a name here.
[[nodiscard]] std::string describe_failure(hive::RegResult result);

// `text` (a path or a message) as its writer gave it, made safe to show: what could drive a
// terminal or reorder the text is escaped as text::escape_for_display escapes it ("\x0A",
// "\u{202E}"), but a backslash and a double quote stand for themselves, so that a Windows path
// reads as it was typed (C:\Users\x.reg). Only the backslashes right before what would read
// as one of those escapes ("\x41", "\u{41}") are doubled, so two texts never look alike.
[[nodiscard]] std::string shown_as_given(std::string_view text);

// "Software\...\key" and its value name joined for messages: "Software\...\key\Name".
[[nodiscard]] std::string value_path(const policy::PolicySetting& row);

}  // namespace ambrel::cli
