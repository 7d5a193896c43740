/*
 * Decodes and encodes UTF-8 around a single primitive, decode_utf8_step, which the validator and
 * both decoders call in a loop. A step takes at least one byte, even on ill-formed input, so those
 * loops end. The callers differ in what they do with an ill-formed step: stop with false, fail
 * with the byte offset, or keep the U+FFFD it carries.
 */
#include "text/utf8.hpp"

namespace ambrel::text {
namespace {

struct LeadByte {
  std::size_t length;       // 0: the byte begins no sequence
  char32_t bits;            // the code point bits the lead byte carries
  unsigned char low, high;  // the range of the second byte: no overlong forms, surrogates
                            // or code points past U+10FFFF
};

LeadByte lead_byte(unsigned char lead) {
  if (lead < 0x80) return {1, lead, 0, 0};
  // C0 and C1 could only encode values below 0x80, which have a one-byte form.
  if (lead < 0xC2) return {0, 0, 0, 0};  // a continuation byte, or an overlong 2-byte lead
  if (lead < 0xE0) return {2, lead & 0x1Fu, 0x80, 0xBF};
  if (lead < 0xF0) {
    // After E0, a second byte below A0 would encode a value under 0x800; after ED, one above 9F
    // would reach the surrogates at U+D800.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return {3, lead & 0x0Fu, low, high};
  }
  if (lead < 0xF5) {
    // F0 90 starts at U+10000, the first value that needs four bytes, and F4 8F ends at U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return {4, lead & 0x07u, low, high};
  }
  return {0, 0, 0, 0};
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view text) {
  const LeadByte lead = lead_byte(static_cast<unsigned char>(text.front()));
  if (lead.length == 0) return {replacement_character, 1, false};
  char32_t code_point = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    // The text ends inside a sequence: the i bytes seen so far form one ill-formed step.
    if (i == text.size()) return {replacement_character, i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    const unsigned char low = i == 1 ? lead.low : 0x80;
    const unsigned char high = i == 1 ? lead.high : 0xBF;
    // The offending byte is not taken, since it may start a sequence itself: E2 82 41 gives a step
    // of length 2, and the next one reads 41 as "A".
    if (byte < low || byte > high) return {replacement_character, i, false};
    // Continuation bytes add six bits each: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return {code_point, lead.length, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    if (!step.well_formed) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

Result<std::u32string> decode_utf8_strict(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Step step = decode_utf8_step(text.substr(offset));
    if (!step.well_formed) {
      return fail("decode UTF-8 text",
                  "The text is not valid UTF-8 (at byte " + std::to_string(offset) + ").");
    }
    out.push_back(step.code_point);
    offset += step.length;
  }
  return out;
}

std::u32string decode_utf8_lenient(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    out.push_back(step.code_point);
    text.remove_prefix(step.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // Replacing first lets U+FFFD take the three-byte branch below like any other code point.
  if (surrogate || code_point > 0x10FFFF) code_point = replacement_character;
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}

}  // namespace ambrel::text
