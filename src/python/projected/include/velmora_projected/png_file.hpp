#pragma once
// The PNG file of a projected map: the 8-bit RGBA image encoded whole in memory (signature,
// IHDR, IDAT, IEND and no other chunk; pixels, alpha included, as rendered) and written
// atomically at the path (missing folders created, a temporary file in the target's folder
// synced and renamed over the target), so that a failed write leaves any previous file whole
// and no temporary file behind.

#include <filesystem>

#include <tl/expected.hpp>

#include "velmora_projected/error.hpp"
#include "velmora_render/canvas/canvas.hpp"

namespace velmora_projected {

// A refused image is a Runtime error with the encoder's text ("PNG encoding failed"), a failed
// folder creation or write one naming the file: "cannot write '{path}': {system text}"; nothing
// is written then.
tl::expected<void, ProjectedError> write_png(const std::filesystem::path& path, const velmora_render::Canvas& image);

}  // namespace velmora_projected
