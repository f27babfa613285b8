#pragma once
// Rendering one satellite product of one downloaded ABI scan to "{slug}.png" in the output
// folder, and the artifact record the batch report lists. Three ways of drawing:
//   - an RGB composite through the map renderer (rgb_composite.hpp);
//   - a single band through the map renderer (band_map.hpp);
//   - a single band of a full-disk or mesoscale scan drawn straight on its native fixed grid
//     (no projection), when the batch asks for automatic bounds: a square of side
//     min(width, height) centred on an opaque black canvas, sampled by nearest index, grey for
//     C01-C06 and the native infrared ramp for the others (pixel_recipes.hpp).
//
// Automatic bounds (render_bounds_for_path) come from the scene: the approximate bounds of 96
// samples per axis (the smallest longitude arc, west east of east across 180 degrees), widened
// by 2 % of each span (at least 0.1 degree) on every side; longitudes wrap (a box that would
// reach 360 degrees becomes -180..180), latitudes are clamped to [-90, 90].

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>

#include <tl/expected.hpp>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/object_store.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/records.hpp"
#include "velmora_satellite/rgb_composite.hpp"

namespace velmora_satellite {

// The composite kind of a named product (GeoColor for GLM FED+GeoColor); none for a band.
std::optional<rgb::GoesRgbCompositeKind> composite_kind_for(const GoesSatelliteProduct& product) noexcept;
// The channel whose file fixes the artifact's bounds: 2, 2, 8, 13, 13, 7, 13, or the band.
std::uint8_t resolution_channel(const GoesSatelliteProduct& product) noexcept;
// "{} km ABI native" (1 for C01, C03, C05; 0.5 for C02; 2 otherwise) or "mixed ABI native channels".
std::string product_resolution(const GoesSatelliteProduct& product);
// Whether a band of this object key is drawn on its native grid: its file name parses and its
// upper-cased product id ends in F or M, or in M1 or M2.
bool draws_natively(std::string_view object_key);

// The bounds a product is drawn with: the request's own, or with auto_bounds those of the file's
// scene with the margin above ("could not infer GOES scene bounds from {}" when no sampled pixel
// sees the Earth).
tl::expected<std::array<double, 4>, SatelliteError> render_bounds_for_path(const GoesSatelliteBatchRequest& request,
                                                                           const std::filesystem::path& path);
// The margin step alone, on west, east, south, north.
std::array<double, 4> widen_scene_bounds(const std::array<double, 4>& bounds) noexcept;

// A band on its native grid as a W x H image (W, H = max(width, 1), max(height, 1)); refused by
// the renderer's canvas budget (velmora_render::check_canvas_budget) before anything is
// allocated. Rows in parallel on the current TBB arena.
tl::expected<velmora_render::Canvas, SatelliteError> draw_native_band(std::span<const float> values, std::size_t nx,
                                                                      std::size_t ny, std::uint8_t channel,
                                                                      std::uint32_t width, std::uint32_t height);

// One product of one scan. `glm` (borrowed, may be null) is the GLM fetch's collection; only the
// GLM FED+GeoColor product draws it.
tl::expected<GoesSatelliteArtifact, SatelliteError> render_product(
    const GoesSatelliteProduct& product, const GoesSatelliteBatchRequest& request, const std::filesystem::path& out_dir,
    const std::map<std::uint8_t, DownloadedObject>& downloads, const rgb::GlmCollection* glm,
    const goes::GoesSatellite& satellite, const AbiScan& scan);

}  // namespace velmora_satellite
