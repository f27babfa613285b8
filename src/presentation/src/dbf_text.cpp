/*
 * Turns dBASE attribute bytes into UTF-8 in two steps: encoding_of_code_page reduces shapelib's
 * code-page text to one of three encodings, and to_utf8 decodes the bytes by that choice. Only the
 * UTF-8 path can fail on a byte; the two single-byte paths map every byte to some code point.
 */
#include "dbf_text.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "velmora_core/text.hpp"

namespace velmora_presentation::dbf_text {
namespace {

namespace text = velmora_core::text;

// Windows-1252 bytes 0x80-0x9F (Unicode's cp1252 mapping table); the unassigned 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D keep the C1 control of the same number.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> spellings) {
  for (std::string_view spelling : spellings) {
    if (name == spelling) return true;
  }
  return false;
}

}  // namespace

Encoding encoding_of_code_page(const char* code_page) {
  if (code_page == nullptr) return Encoding::Windows1252;
  // Trimming before lowering lets text such as " UTF-8 " or "Latin1" match the lowercase spellings
  // below.
  const std::string name = text::ascii_lower(text::trim(code_page));
  if (is_one_of(name, {"utf-8", "utf8", "65001"})) return Encoding::Utf8;
  if (is_one_of(name, {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso88591", "8859-1", "88591", "latin1", "latin-1",
                       "28591"})) {
    return Encoding::Latin1;
  }
  // Any text that matches neither list falls through to Windows-1252.
  return Encoding::Windows1252;  // "1252", "cp1252", "windows-1252", "ansi 1252", "LDID/87", ...
}

std::string to_utf8(std::string_view bytes, Encoding encoding) {
  std::string out;
  // The input size is only a lower bound, since bytes of 0x80 and up grow to two or three UTF-8
  // bytes.
  out.reserve(bytes.size());
  if (encoding == Encoding::Utf8) {
    for (std::size_t i = 0; i < bytes.size();) {
      // The loop moves i itself only on failure, so on success decode_utf8 moves i past the whole
      // sequence.
      if (const auto code_point = text::decode_utf8(bytes, i)) {
        text::append_utf8(out, *code_point);
      } else {
        text::append_utf8(out, U'\uFFFD');
        // Skipping a single byte restarts decoding at the next one, so a lone invalid byte yields
        // exactly one U+FFFD.
        ++i;
      }
    }
    return out;
  }
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else if (encoding == Encoding::Windows1252 && byte < 0xA0) {
      // byte is in [0x80, 0xA0) here, so the index stays within the table's 32 entries.
      text::append_utf8(out, kWindows1252High[byte - 0x80]);
    } else {
      // Latin-1 bytes and Windows-1252 bytes from 0xA0 up are their own code points; 0xE9, for
      // example, becomes U+00E9, written as two bytes.
      text::append_utf8(out, static_cast<char32_t>(byte));
    }
  }
  return out;
}

}  // namespace velmora_presentation::dbf_text
