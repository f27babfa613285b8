#pragma once
// Crop windows: the index window of a grid that covers a domain, the copies of 2-D grids,
// level-major volumes and coordinate grids cut to it, and the surface decode that keeps only
// the window of every field.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_volumes {

// Columns x_start..x_end-1 of rows y_start..y_end-1 (end bounds exclusive).
struct GridCropWindow {
  std::size_t x_start = 0;
  std::size_t x_end = 0;
  std::size_t y_start = 0;
  std::size_t y_end = 0;

  std::size_t width() const { return x_end > x_start ? x_end - x_start : 0; }
  std::size_t height() const { return y_end > y_start ? y_end - y_start : 0; }
  friend bool operator==(const GridCropWindow&, const GridCropWindow&) = default;
};

// The window's values, row by row. Parts of the window outside the grid or the list are
// left out (a window reaching past the grid gives fewer values), never read.
std::vector<double> crop_2d_values(std::span<const double> values, std::size_t nx, const GridCropWindow& w);
std::vector<float> crop_values_f32(std::span<const float> values, std::size_t nx, const GridCropWindow& w);
// nz slabs of nx * ny values, each cropped, in level order.
std::vector<double> crop_3d_values(std::span<const double> values, std::size_t nx, std::size_t ny, std::size_t nz,
                                   const GridCropWindow& w);
// InvalidGridShape (width, height) for an empty window or coordinates too short for it.
tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> crop_latlon_grid(
    const velmora_core::LatLonGrid& grid, const GridCropWindow& w);

// The cache file of a window: the surface (or pressure) cache path with its file name
// replaced by "{kind}_crop_{x_start}_{x_end}_{y_start}_{y_end}.bin".
std::filesystem::path cropped_cache_path(const std::filesystem::path& full_path, std::string_view kind,
                                         const GridCropWindow& w);

// The surface decode cut to a window (decoded with the full grid's decode in surface.cpp):
// every field and the coordinates hold the window's part, nx and ny are its width and height.
// `missing` as for load_or_decode_surface.
tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode_surface_cropped(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const GridCropWindow& window, const std::optional<velmora_io::RunHour>& requested,
    MissingSurfaceField missing = MissingSurfaceField::Fail);

tl::expected<std::vector<double>, VolumeError> decode_surface_mixing_ratio_cropped(
    Messages messages, std::span<const double> psfc_pa_cropped, std::span<const double> t2_k_cropped, std::size_t nx,
    const GridCropWindow& window);

}  // namespace velmora_volumes
