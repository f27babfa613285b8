#include "velmora_volumes/crop.hpp"

#include <algorithm>

#include "velmora_volumes/decode_cache.hpp"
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
  if (lat.size() != width * height || lon.size() != width * height) return bad();
  auto g = velmora_core::LatLonGrid::make(width, height, std::move(lat), std::move(lon));
  if (!g) return bad();
  return std::move(*g);
}

std::filesystem::path cropped_cache_path(const std::filesystem::path& full_path, std::string_view kind,
                                         const GridCropWindow& w) {
  std::string name = kind == "pressure" ? pressure_cache_kind() : std::string(kind);
  name += "_crop_" + std::to_string(w.x_start) + "_" + std::to_string(w.x_end) + "_" + std::to_string(w.y_start) +
          "_" + std::to_string(w.y_end) + ".bin";
  return full_path.parent_path() / name;
}

namespace {

constexpr MessageCandidate kQ2[] = {{0, 1, 0, 103, 2.0}};
constexpr MessageCandidate kTd2[] = {{0, 0, 6, 103, 2.0}};
constexpr MessageCandidate kRh2[] = {{0, 1, 1, 103, 2.0}};
constexpr MessageCandidate kPsfc[] = {{0, 3, 0, 1, 0.0}, {0, 3, 0, 1, std::nullopt}};
constexpr MessageCandidate kT2[] = {{0, 0, 0, 103, 2.0}};
constexpr MessageCandidate kU10[] = {{0, 2, 2, 103, 10.0}};
constexpr MessageCandidate kV10[] = {{0, 2, 3, 103, 10.0}};

tl::expected<std::vector<double>, VolumeError> unpack_cropped(const kelvor::Grib2Message& m, std::size_t nx,
                                                              const GridCropWindow& w) {
  auto v = unpack_message_normalized(m);
  if (!v) return v;
  return crop_2d_values(*v, nx, w);
}

tl::expected<std::vector<double>, VolumeError> required_cropped(Messages messages,
                                                                std::span<const MessageCandidate> candidates,
                                                                std::size_t nx, const GridCropWindow& w) {
  auto m = find_first_candidate(messages, candidates);
  if (!m) return tl::make_unexpected(std::move(m.error()));
  return unpack_cropped(**m, nx, w);
}

tl::expected<std::optional<std::vector<double>>, VolumeError> optional_cropped(
    tl::expected<std::optional<std::vector<double>>, VolumeError> full, std::size_t nx, const GridCropWindow& w) {
  if (!full || !*full) return full;
  return std::optional<std::vector<double>>{crop_2d_values(**full, nx, w)};
}

}  // namespace

tl::expected<std::vector<double>, VolumeError> decode_surface_mixing_ratio_cropped(
    Messages messages, std::span<const double> psfc, std::span<const double> t2, std::size_t nx,
    const GridCropWindow& w) {
  if (auto m = find_first_candidate(messages, kQ2)) {
    auto q = unpack_cropped(**m, nx, w);
    if (!q) return q;
    for (double& x : *q) x = mixing_ratio_from_specific_humidity(x);
    return q;
  }
  if (auto m = find_first_candidate(messages, kTd2)) {
    auto td = unpack_cropped(**m, nx, w);
    if (!td) return td;
    const std::size_t n = std::min(td->size(), psfc.size());
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = mixing_ratio_from_dewpoint((*td)[i], psfc[i] / 100.0);
    return out;
  }
  if (auto m = find_first_candidate(messages, kRh2)) {
    auto rh = unpack_cropped(**m, nx, w);
    if (!rh) return rh;
    const std::size_t n = std::min({rh->size(), psfc.size(), t2.size()});
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = mixing_ratio_from_rh((*rh)[i], t2[i], psfc[i] / 100.0);
    return out;
  }
  return tl::make_unexpected(VolumeError::message(kMissingSurfaceMoisture));
}

tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode_surface_cropped(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const GridCropWindow& w) {
  if (use_cache) {
    auto cached = load_cached_record<SurfaceFields>(cache_path);
    if (!cached) return tl::make_unexpected(VolumeError::io(std::move(cached.error())));
    if (*cached) return CachedDecode<SurfaceFields>{std::move(**cached), cache_path, true};
  }
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::make_unexpected(VolumeError::grib(std::move(file.error())));
  const Messages messages(file->messages);
  if (messages.empty()) return tl::make_unexpected(VolumeError::message(kNoSurfaceMessages));

  SurfaceGrid grid = decode_surface_grid_from_sample(messages.front());
  const std::size_t nx = static_cast<std::size_t>(grid.nx);
  SurfaceFields s;
  s.projection = grid.projection;

  auto psfc = required_cropped(messages, kPsfc, nx, w);
  if (!psfc) return tl::make_unexpected(std::move(psfc.error()));
  s.psfc_pa = std::move(*psfc);
  if (auto orog = decode_orography(messages)) {
    s.orog_m = crop_2d_values(*orog, nx, w);
  } else {
    s.orog_m.assign(w.width() * w.height(), 0.0);
    s.orog_missing = true;
  }
  auto t2 = required_cropped(messages, kT2, nx, w);
  if (!t2) return tl::make_unexpected(std::move(t2.error()));
  s.t2_k = std::move(*t2);
  auto q2 = decode_surface_mixing_ratio_cropped(messages, s.psfc_pa, s.t2_k, nx, w);
  if (!q2) return tl::make_unexpected(std::move(q2.error()));
  s.q2_kgkg = std::move(*q2);
  auto u10 = required_cropped(messages, kU10, nx, w);
  if (!u10) return tl::make_unexpected(std::move(u10.error()));
  s.u10_ms = std::move(*u10);
  auto v10 = required_cropped(messages, kV10, nx, w);
  if (!v10) return tl::make_unexpected(std::move(v10.error()));
  s.v10_ms = std::move(*v10);

  std::optional<std::vector<double>>* natives[] = {&s.native_sbcape_jkg, &s.native_mlcape_jkg,
                                                    &s.native_mucape_jkg};
  for (int kind = 0; kind < 3; ++kind) {
    auto cape = optional_cropped(decode_optional_native_cape(messages, kind), nx, w);
    if (!cape) return tl::make_unexpected(std::move(cape.error()));
    *natives[kind] = std::move(*cape);
  }
  auto pblh = optional_cropped(decode_optional_native_pblh(messages), nx, w);
  if (!pblh) return tl::make_unexpected(std::move(pblh.error()));
  s.native_pblh_m = std::move(*pblh);

  s.lat_deg = crop_2d_values(grid.lat_deg, nx, w);
  s.lon_deg = crop_2d_values(grid.lon_deg, nx, w);
  s.nx = w.width();
  s.ny = w.height();

  if (use_cache && estimated_surface_record_bytes(s) < kDecodeCacheStoreLimitBytes) {
    auto stored = store_cached_record(cache_path, s);
    if (!stored) return tl::make_unexpected(VolumeError::io(std::move(stored.error())));
  }
  return CachedDecode<SurfaceFields>{std::move(s), cache_path, false};
}

}  // namespace velmora_volumes
