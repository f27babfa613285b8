/*
 * Cuts a rectangular window out of row-major grid values: flat lists of doubles or floats, stacks
 * of such levels, and a lat/lon grid's coordinate arrays, and it names the file a cropped result
 * is cached under. Every cut goes through crop_rows, which clips the window to the rows the list
 * really holds and copies each row's part in order. crop_3d_values cuts each level the same way
 * and joins the parts, and crop_latlon_grid rejects a cut that does not fill the window.
 */
#include "velmora_volumes/crop.hpp"

#include <algorithm>

#include "velmora_volumes/pressure.hpp"

namespace velmora_volumes {

namespace {

// The part of a window that lies on a grid of nx columns and `rows` rows: columns and rows
// past the grid are dropped, so sizes computed from it never exceed the grid's.
struct Clipped {
  std::size_t x_start = 0, x_end = 0, y_start = 0, y_end = 0;
  std::size_t count() const { return (x_end - x_start) * (y_end - y_start); }
};

Clipped clip(const GridCropWindow& w, std::size_t nx, std::size_t rows) {
  Clipped c{w.x_start, std::min(w.x_end, nx), w.y_start, std::min(w.y_end, rows)};
  // A window that starts at or past the grid's edge, or is empty, becomes all zeros with count 0.
  // For example, nx = 4 and columns 2 to 10 clip to columns 2 to 4.
  if (c.x_start >= c.x_end || c.y_start >= c.y_end) return {};
  return c;
}

template <class T>
std::vector<T> crop_rows(std::span<const T> values, std::size_t nx, const GridCropWindow& w) {
  std::vector<T> out;
  if (nx == 0) return out;
  // Rows the list holds, the last one possibly short.
  const Clipped c = clip(w, nx, values.size() / nx + (values.size() % nx != 0 ? 1 : 0));
  if (c.count() == 0) return out;
  out.reserve(c.count());
  for (std::size_t y = c.y_start; y < c.y_end; ++y) {
    const std::size_t from = y * nx + c.x_start;
    // A short last row can hold fewer values than the window asks for. With 10 values, nx = 4 and
    // columns 1 to 4 of row 2, from = 9 and to = min(12, 10) = 10, so one value is copied.
    if (from >= values.size()) break;
    const std::size_t to = std::min(y * nx + c.x_end, values.size());
    out.insert(out.end(), values.begin() + static_cast<std::ptrdiff_t>(from),
               values.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return out;
}

}  // namespace

std::vector<double> crop_2d_values(std::span<const double> values, std::size_t nx, const GridCropWindow& w) {
  return crop_rows(values, nx, w);
}

std::vector<float> crop_values_f32(std::span<const float> values, std::size_t nx, const GridCropWindow& w) {
  return crop_rows(values, nx, w);
}

std::vector<double> crop_3d_values(std::span<const double> values, std::size_t nx, std::size_t ny, std::size_t nz,
                                   const GridCropWindow& w) {
  std::vector<double> out;
  if (nx == 0 || ny == 0 || values.empty()) return out;
  const auto ceil_div = [](std::size_t a, std::size_t b) { return a / b + (a % b != 0 ? 1 : 0); };
  // A slab larger than the list (nx * ny past any size) makes the list one short level.
  const std::size_t slab = std::min(ny, ceil_div(values.size(), nx)) < ny ? values.size() : nx * ny;
  // Levels the list holds, the last one possibly short.
  const std::size_t levels = std::min(nz, ceil_div(values.size(), slab));
  // The reservation assumes full levels, so short levels only leave room unused.
  out.reserve(levels * clip(w, nx, std::min(ny, ceil_div(values.size(), nx))).count());
  for (std::size_t k = 0; k < levels; ++k) {
    const auto level = values.subspan(k * slab, std::min(slab, values.size() - k * slab));
    const std::vector<double> part = crop_rows(level, nx, w);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> crop_latlon_grid(
    const velmora_core::LatLonGrid& grid, const GridCropWindow& w) {
  const std::size_t width = w.width(), height = w.height();
  const auto bad = [&] { return tl::make_unexpected(velmora_core::VelmoraError::invalid_grid_shape(width, height)); };
  if (width == 0 || height == 0) return bad();
  std::vector<float> lat = crop_values_f32(grid.lat(), grid.nx(), w);
  std::vector<float> lon = crop_values_f32(grid.lon(), grid.nx(), w);
  // A window reaching past the grid yields fewer values than width times height, and it is refused
  // here rather than made into a smaller grid.
  if (lat.size() != width * height || lon.size() != width * height) return bad();
  auto g = velmora_core::LatLonGrid::make(width, height, std::move(lat), std::move(lon));
  if (!g) return bad();
  return std::move(*g);
}

std::filesystem::path cropped_cache_path(const std::filesystem::path& full_path, std::string_view kind,
                                         const GridCropWindow& w) {
  // The window's four bounds in the name give each window its own file beside the full one.
  std::string name = kind == "pressure" ? pressure_cache_kind() : std::string(kind);
  name += "_crop_" + std::to_string(w.x_start) + "_" + std::to_string(w.x_end) + "_" + std::to_string(w.y_start) + "_" +
          std::to_string(w.y_end) + ".bin";
  return full_path.parent_path() / name;
}

}  // namespace velmora_volumes
