#include "cli_options.hpp"

namespace velmora_python::cli::detail {

tl::expected<std::string, std::string> read_request_file(const std::string& path) {
  auto bytes = velmora_core::files::read_file_bytes_or_error(path);
  if (!bytes) return tl::unexpected("failed to read request file '" + path + "': " + bytes.error().message());
  std::string text(bytes->begin(), bytes->end());
  if (!velmora_core::text::is_valid_utf8(text))
    return tl::unexpected("failed to read request file '" + path + "': stream did not contain valid UTF-8");
  return text;
}

}  // namespace velmora_python::cli::detail
