// Surface and pressure-level sets of an archive file, for the model-field volumes.

#include "archive_internal.hpp"
#include "humidity.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace velmora_io::earth2_archive {

namespace {

using detail::Earth2DataFile;
using detail::Earth2Grid;
using detail::Res;

// Builds the surface set from one file: the grid first, then sp and d2m, from which 2 m specific
// humidity is derived, then t2m, u10m and v10m. The first failed read ends the decode with that
// error, so there is never a partial result.
Res<Earth2SurfaceFields> surface_from_file(const Earth2DataFile& file) {
  auto grid = detail::grid_from_data_file(file);
  if (!grid) return tl::unexpected(grid.error());
  auto sp = detail::read_2d(file, *grid, "sp");
  if (!sp) return tl::unexpected(sp.error());
  auto d2m = detail::read_2d(file, *grid, "d2m");
  if (!d2m) return tl::unexpected(d2m.error());
  Earth2SurfaceFields out;
  // Taking the shorter length keeps the loop inside both arrays if sp and d2m differ in size; for
  // example, 100 and 98 values give 98 humidities, and the extra pressure values get none.
  const std::size_t n = std::min(sp->size(), d2m->size());
  out.specific_humidity_2m.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.specific_humidity_2m[i] = humidity::specific_humidity_from_dewpoint((*sp)[i], (*d2m)[i]);
  }
  // Orography is not read from the file; it is nx*ny zeros, one for each grid cell.
  out.orography.assign(grid->nx * grid->ny, 0.0);
  auto t2m = detail::read_2d(file, *grid, "t2m");
  if (!t2m) return tl::unexpected(t2m.error());
  auto u10 = detail::read_2d(file, *grid, "u10m");
  if (!u10) return tl::unexpected(u10.error());
  auto v10 = detail::read_2d(file, *grid, "v10m");
  if (!v10) return tl::unexpected(v10.error());
  // sp is moved only here, after its last use in the humidity loop above.
  out.surface_pressure = std::move(*sp);
  out.temperature_2m = std::move(*t2m);
  out.wind_u_10m = std::move(*u10);
  out.wind_v_10m = std::move(*v10);
  out.lat = grid->lat;
  out.lon = grid->lon;
  out.nx = grid->nx;
  out.ny = grid->ny;
  return out;
}

// Walks kPressureLevelsHpa in table order and keeps only the levels where all of t, q, u, v and z
// exist (for level 500: "t500" to "z500"). Incomplete levels are skipped without an error. Each
// kept level's 2-D values are appended, so every volume is level-major, with one level's nx*ny
// values stored together.
Res<Earth2PressureFields> pressure_from_file(const Earth2DataFile& file, const Earth2Grid& grid) {
  Earth2PressureFields out;
  std::vector<double> w;
  bool w_complete = true;
  // Reads one variable, stores v*scale+offset for each value and appends it to the volume; a read
  // error is returned to the caller.
  auto append = [&](std::vector<double>& volume, const std::string& name, double scale, double offset) -> Res<bool> {
    auto values = detail::read_2d(file, grid, name);
    if (!values) return tl::unexpected(values.error());
    volume.reserve(volume.size() + values->size());
    for (double v : *values) volume.push_back(v * scale + offset);
    return true;
  };
  for (std::uint16_t level : kPressureLevelsHpa) {
    const std::string l = std::to_string(level);
    bool complete = true;
    // All five are checked before any is read, so a level lacking z adds nothing to any volume,
    // and the volumes stay aligned with levels_hpa.
    for (const char* prefix : {"t", "q", "u", "v", "z"}) {
      auto exists = detail::has_variable(file, prefix + l);
      if (!exists) return tl::unexpected(exists.error());
      if (!*exists) {
        complete = false;
        break;
      }
    }
    if (!complete) continue;
    out.levels_hpa.push_back(level);
    // Subtracting kZeroCelsiusK puts the temperature volume in degrees Celsius.
    if (auto r = append(out.temperature_c, "t" + l, 1.0, -velmora_core::physics::kZeroCelsiusK); !r)
      return tl::unexpected(r.error());
    if (auto r = append(out.specific_humidity, "q" + l, 1.0, 0.0); !r) return tl::unexpected(r.error());
    if (auto r = append(out.u, "u" + l, 1.0, 0.0); !r) return tl::unexpected(r.error());
    if (auto r = append(out.v, "v" + l, 1.0, 0.0); !r) return tl::unexpected(r.error());
    // Geopotential is scaled by 1/g0 into geopotential metres.
    if (auto r = append(out.height_gpm, "z" + l, detail::kGeopotentialToGpm, 0.0); !r) {
      return tl::unexpected(r.error());
    }
    // Vertical velocity is optional. A kept level without w marks the whole w volume incomplete;
    // the w read from other levels is then dropped at the end.
    auto w_exists = detail::has_variable(file, "w" + l);
    if (!w_exists) return tl::unexpected(w_exists.error());
    if (!*w_exists) {
      w_complete = false;
    } else if (auto r = append(w, "w" + l, 1.0, 0.0); !r) {
      return tl::unexpected(r.error());
    }
  }
  if (out.levels_hpa.empty()) {
    // No level had all five variables.
    return detail::fail<detail::ArchiveMessage::NoCompletePressureLevels>();
  }
  // For example, 3 kept levels on a 721 x 1440 grid expect 3 x 1,038,240 = 3,114,720 values in
  // each volume. Any other size fails the whole decode.
  const std::size_t expected = out.levels_hpa.size() * grid.nx * grid.ny;
  const std::size_t count = out.temperature_c.size();
  if (count != expected || out.specific_humidity.size() != count || out.u.size() != count || out.v.size() != count ||
      out.height_gpm.size() != count) {
    return detail::fail<detail::ArchiveMessage::InconsistentPressureVolume>();
  }
  // w is attached only when every kept level had it and its length matches the other volumes;
  // otherwise vertical_velocity keeps its default.
  if (w_complete && w.size() == out.height_gpm.size()) out.vertical_velocity = std::move(w);
  out.nx = grid.nx;
  out.ny = grid.ny;
  return out;
}

// Derives the grid and delegates, which gives pressure_from_file the one-argument form that
// decode_with takes.
Res<Earth2PressureFields> pressure_with_grid(const Earth2DataFile& file) {
  auto grid = detail::grid_from_data_file(file);
  if (!grid) return tl::unexpected(grid.error());
  return pressure_from_file(file, *grid);
}

// The archive file at a path (memory-mapped) or in a buffer, opened for one decode.
Res<Earth2DataFile> data_file_at(const std::filesystem::path& path) {
  // There is no fallback to the netCDF facade here, so a path that cannot be memory-mapped fails
  // the decode.
  auto mapped = detail::open_hdf5_mmap(path);
  if (!mapped) return tl::unexpected(mapped.error());
  return Earth2DataFile{*mapped};
}

Res<Earth2DataFile> data_file_in(std::span<const std::uint8_t> bytes) {
  // Opened with no path, so only the bytes are read.
  auto opened = detail::open_file(bytes, std::nullopt);
  if (!opened) return tl::unexpected(opened.error());
  return Earth2DataFile{std::move(*opened)};
}

// `decode` over an opened file, failures as the public error.
template <typename T>
tl::expected<T, IoError> decode_with(Res<Earth2DataFile> file, Res<T> (*decode)(const Earth2DataFile&)) {
  // Open and decode failures both go through to_io_error, so a core error keeps its core kind.
  if (!file) return tl::unexpected(detail::to_io_error(file.error()));
  auto r = decode(*file);
  if (!r) return tl::unexpected(detail::to_io_error(r.error()));
  return std::move(*r);
}

}  // namespace

// Path entry points map the file; the byte entry points below read through the facade.
tl::expected<Earth2SurfaceFields, IoError> decode_surface_from_path(const std::filesystem::path& path) {
  return decode_with(data_file_at(path), surface_from_file);
}

tl::expected<Earth2SurfaceFields, IoError> decode_surface_from_bytes(std::span<const std::uint8_t> bytes) {
  return decode_with(data_file_in(bytes), surface_from_file);
}

tl::expected<Earth2PressureFields, IoError> decode_pressure_from_path(const std::filesystem::path& path) {
  return decode_with(data_file_at(path), pressure_with_grid);
}

tl::expected<Earth2PressureFields, IoError> decode_pressure_from_bytes(std::span<const std::uint8_t> bytes) {
  return decode_with(data_file_in(bytes), pressure_with_grid);
}

}  // namespace velmora_io::earth2_archive
