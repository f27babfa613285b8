#include "velmora_volumes/record_codec.hpp"

namespace velmora_volumes {

bool RecordReader::boolean(bool& v) {
  std::uint8_t b = 0;
  if (!u8(b) || b > 1) return false;
  v = b == 1;
  return true;
}

bool RecordReader::option_tag(bool& present) { return boolean(present); }

bool RecordReader::f64_list(std::vector<double>& v) {
  std::uint64_t n = 0;
  if (!u64(n)) return false;
  // Checked before allocating, so a corrupt count cannot ask for more than the input holds.
  if (n > remaining() / 8) return false;
  v.resize(static_cast<std::size_t>(n));
  return raw(v.data(), v.size() * 8);
}

bool RecordReader::optional_f64_list(std::optional<std::vector<double>>& v) {
  bool present = false;
  if (!option_tag(present)) return false;
  if (!present) {
    v.reset();
    return true;
  }
  v.emplace();
  return f64_list(*v);
}

bool RecordReader::bytes(std::span<const std::uint8_t>& v) {
  std::uint64_t n = 0;
  if (!u64(n) || n > remaining()) return false;
  v = in_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return true;
}

bool RecordReader::text(std::string_view& v) {
  std::span<const std::uint8_t> b;
  if (!bytes(b)) return false;
  v = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  return is_valid_utf8(v);
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace velmora_volumes
