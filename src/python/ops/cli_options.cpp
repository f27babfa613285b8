/*
 * Loads a request file for the --request option, returning the file's text or the same failure
 * message for an unreadable file or for bytes that are not valid UTF-8.
 */
#include "cli_options.hpp"

#include "messages.hpp"

namespace velmora_python::cli::detail {

tl::expected<std::string, std::string> read_request_file(const std::string& path) {
  auto bytes = velmora_core::files::read_file_bytes_or_error(path);
  if (!bytes)
    return tl::unexpected(ops_message<OpsMessage::CliRequestFileUnreadable>(path, bytes.error().message()).text);
  std::string text(bytes->begin(), bytes->end());
  // Only the reason differs from the read failure above; both refusals name the path.
  if (!velmora_core::text::is_valid_utf8(text))
    return tl::unexpected(
        ops_message<OpsMessage::CliRequestFileUnreadable>(path, "stream did not contain valid UTF-8").text);
  return text;
}

}  // namespace velmora_python::cli::detail
