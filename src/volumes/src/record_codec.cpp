/*
 * Reads typed values from a byte buffer by building on the reader's u8, u64, raw and remaining
 * primitives: strict 0/1 booleans, option tags, u64-count-prefixed double lists and byte spans,
 * and UTF-8 text, each returning false on malformed input.
 */
#include "velmora_volumes/record_codec.hpp"

#include "velmora_core/text.hpp"

namespace velmora_volumes {

bool RecordReader::boolean(bool& v) {
  std::uint8_t b = 0;
  // Any byte other than 0 or 1, such as 2, is rejected rather than read as true.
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
  // The optional is engaged before the list is read, so a failed read leaves it engaged.
  v.emplace();
  return f64_list(*v);
}

bool RecordReader::bytes(std::span<const std::uint8_t>& v) {
  std::uint64_t n = 0;
  if (!u64(n) || n > remaining()) return false;
  // The span points into the input without copying, so it lives only as long as the input buffer.
  v = in_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return true;
}

bool RecordReader::text(std::string_view& v) {
  std::span<const std::uint8_t> b;
  if (!bytes(b)) return false;
  // The view is set before validation, so an invalid string still leaves v pointing at its bytes.
  v = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  return is_valid_utf8(v);
}

bool is_valid_utf8(std::string_view text) noexcept { return velmora_core::text::is_valid_utf8(text); }

}  // namespace velmora_volumes
