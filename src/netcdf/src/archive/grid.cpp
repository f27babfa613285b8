// The archive grid: "lat" and "lon" axes, longitudes wrapped into (-180, 180] and
// columns in increasing longitude order.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "archive_internal.hpp"
#include "velmora_core/geo.hpp"

namespace velmora_io::earth2_archive::detail {

namespace {

// Reads a whole one-dimensional coordinate variable from either kind of opened file. For a mapped
// HDF5 handle it first checks that the file has not shrunk under the mapping, because reading
// mapped pages past a file's new end would fault.
Res<std::vector<double>> read_axis(const Earth2DataFile& file, const std::string& name) {
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    return read_hdf5_named_values_f64((*h)->file, name);
  }
  auto data = std::get<hollin::File>(file).read_array_f64(name);
  if (!data) return fail<ArchiveMessage::ReadFailed>(name, data.error().to_string());
  return std::move(data->values);
}

// IEEE-754 total order key of a double (-0.0 before +0.0), as an unsigned integer.
std::uint64_t total_order_key(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Negative values have every bit inverted, so a larger magnitude gives a smaller key.
  // Non-negative values get the sign bit set, so they sit above every negative. Example: -0.0
  // (bits 0x8000...) gives 0x7FFF..., and +0.0 (bits 0) gives 0x8000..., so -0.0 sorts first.
  return (bits >> 63) != 0 ? ~bits : (bits | (std::uint64_t{1} << 63));
}

}  // namespace

Res<Earth2Grid> grid_from_data_file(const Earth2DataFile& file) {
  auto lat = read_axis(file, "lat");
  if (!lat) return tl::unexpected(lat.error());
  auto lon = read_axis(file, "lon");
  if (!lon) return tl::unexpected(lon.error());
  // Empty axes and non-finite values are rejected before wrapping and sorting. Each error carries
  // the index of the first bad value.
  if (lat->empty() || lon->empty()) return fail<ArchiveMessage::CoordinatesEmpty>();
  for (std::size_t i = 0; i < lat->size(); ++i) {
    if (!std::isfinite((*lat)[i])) {
      return fail<ArchiveMessage::LatNotFinite>(i);
    }
  }
  for (std::size_t i = 0; i < lon->size(); ++i) {
    if (!std::isfinite((*lon)[i])) {
      return fail<ArchiveMessage::LonNotFinite>(i);
    }
  }
  Earth2Grid grid;
  grid.nx = lon->size();
  grid.ny = lat->size();
  std::vector<double> wrapped(grid.nx);
  for (std::size_t i = 0; i < grid.nx; ++i) wrapped[i] = velmora_core::wrap_longitude((*lon)[i]);
  grid.lon_order.resize(grid.nx);
  // lon_order starts as the identity 0..nx-1 and is then sorted by wrapped longitude. The stable
  // sort keeps file order among equal longitudes. Example: lon {0, 90, 270} wraps to {0, 90, -90},
  // giving the order {2, 0, 1}.
  std::iota(grid.lon_order.begin(), grid.lon_order.end(), std::size_t{0});
  std::stable_sort(grid.lon_order.begin(), grid.lon_order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(wrapped[a]) < total_order_key(wrapped[b]);
  });
  // lat and lon are flattened row-major, ny rows by nx columns. Row j repeats lat[j], and column k
  // takes the k-th longitude in sorted order.
  grid.lat.reserve(grid.nx * grid.ny);
  grid.lon.reserve(grid.nx * grid.ny);
  for (std::size_t j = 0; j < grid.ny; ++j) {
    for (std::size_t k = 0; k < grid.nx; ++k) {
      grid.lat.push_back((*lat)[j]);
      grid.lon.push_back(wrapped[grid.lon_order[k]]);
    }
  }
  return grid;
}

// values must be row-major ny by nx, in the file's column order, holding at least nx*ny entries.
// Each row is permuted through lon_order, so column k lines up with grid.lon.
std::vector<double> reorder_lon(std::vector<double> values, const Earth2Grid& grid) {
  std::vector<double> out(grid.nx * grid.ny);
  for (std::size_t j = 0; j < grid.ny; ++j) {
    const double* row = values.data() + grid.nx * j;
    double* dst = out.data() + grid.nx * j;
    for (std::size_t k = 0; k < grid.nx; ++k) dst[k] = row[grid.lon_order[k]];
  }
  return out;
}

}  // namespace velmora_io::earth2_archive::detail
