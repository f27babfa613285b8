// Encoding, then one atomic write.
#include "velmora_projected/png_file.hpp"

#include <string>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_render/canvas/png.hpp"

namespace velmora_projected {

tl::expected<void, ProjectedError> write_png(const std::filesystem::path& path, const velmora_render::Canvas& image) {
  auto encoded = velmora_render::encode_rgba_png_profile_with_options(image, velmora_render::PngOptions{});
  if (!encoded) return tl::unexpected(ProjectedError::runtime(std::string(encoded.error().message())));
  if (auto written = velmora_io::atomic_write_bytes(path, encoded->bytes); !written) {
    const std::string* message = written.error().message();
    return detail::runtime_error<detail::ProjectedMessage::CannotWrite>(
        path.native(), message ? *message : velmora_io::to_string(written.error()));
  }
  return {};
}

}  // namespace velmora_projected
