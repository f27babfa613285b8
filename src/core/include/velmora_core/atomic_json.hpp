#pragma once
// A record written as pretty JSON through the one atomic write (cache_files.hpp): two spaces of
// indentation, one member or element per line, ": " between key and value, [] and {} when empty,
// members in the record's declared order, and no newline after the closing bracket or brace.
#include <filesystem>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json.hpp"

namespace velmora_io {

// Why atomic_write_json failed: the JSON writer (nothing was written) or the atomic write.
struct AtomicJsonError {
  std::variant<velmora_core::json::Error, IoError> cause;
  bool operator==(const AtomicJsonError&) const = default;
};
// The writer's or the atomic write's own text.
std::string to_string(const AtomicJsonError& error);

template <class T>
tl::expected<void, AtomicJsonError> atomic_write_json(const std::filesystem::path& target, const T& record) {
  auto text = velmora_core::json::write_text(record, velmora_core::json::Writer::Style::Pretty);
  if (!text) return tl::unexpected(AtomicJsonError{std::move(text.error())});
  auto written = atomic_write_bytes(target, std::string_view(*text));
  if (!written) return tl::unexpected(AtomicJsonError{std::move(written.error())});
  return {};
}

}  // namespace velmora_io
