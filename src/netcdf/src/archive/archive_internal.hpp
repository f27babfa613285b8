#pragma once
// The forecast-archive reader's inner layers: opening archive files, dataset reads,
// the grid, 2-D and member reads, ensemble statistics. Errors are plain messages
// (shown by IoError as "earth2 archive error: {}") or core errors.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "../messages.hpp"
#include "hollin/file.hpp"
#include "velmora_core/ensemble.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/physics.hpp"

namespace velmora_io::earth2_archive::detail {

// A failure of the archive reader: a message (its texts stand in src/netcdf/src/messages.hpp),
// or a core error from building grids and fields. (Kept a plain record: its readers, tests
// among them, use the message as a string.)
struct ArchiveError {
  std::string message;  // empty for a core error
  std::optional<velmora_core::VelmoraError> core;
};

template <typename T>
using Res = tl::expected<T, ArchiveError>;

// A message passed through from a lower layer.
inline tl::unexpected<ArchiveError> fail(std::string message) {
  return tl::unexpected(ArchiveError{std::move(message), std::nullopt});
}
// The message M of the table with its arguments.
template <ArchiveMessage M, class... Args>
tl::unexpected<ArchiveError> fail(const Args&... args) {
  return fail(archive_text<M>(args...));
}

// The public error of a reader failure: the core error when there is one, else
// IoError::Earth2Archive with the message.
IoError to_io_error(const ArchiveError& e);

// Geopotential (m^2/s^2) to geopotential metres: 1 / g0.
inline constexpr double kGeopotentialToGpm = velmora_core::physics::kGeopotentialToGpm;

// True for a non-empty text of ASCII digits only (file-name fields: dates, hours, members).
inline bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A memory-mapped HDF5 archive file. The identity of the file at mapping time is
// kept so that a cached mapping can be checked before it is used again.
struct MappedHdf5 {
  hollin::h5::File file;
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  timespec mtime{};
};
using Hdf5Handle = std::shared_ptr<MappedHdf5>;

// Fails when the mapped file has shrunk on disk since it was mapped: reading its
// lost pages would raise SIGBUS. Checked before every read of a mapped file.
Res<void> ensure_mapping_intact(const MappedHdf5& mapped);

// An open archive file: through the netCDF facade or as a mapped HDF5 file.
using Earth2DataFile = std::variant<hollin::File, Hdf5Handle>;

// Display text of a path: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);
std::string os_error_text(int err);
// A regular file, following links; paths that cannot be examined count as absent.
bool regular_file_exists(const std::filesystem::path& path);

// Opening and dataset reads.
hollin::OpenOptions standard_options();
Res<hollin::File> open_file(std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path);
Res<Hdf5Handle> open_hdf5_mmap(const std::filesystem::path& path);
Res<std::vector<std::size_t>> hdf5_dataset_shape(const hollin::h5::Dataset& dataset);
Res<std::vector<double>> read_hdf5_values_f64(const hollin::h5::Dataset& dataset);
Res<std::vector<double>> read_hdf5_values_f64_slice(const hollin::h5::Dataset& dataset,
                                                    const std::vector<hollin::Selector>& sel);
Res<std::vector<double>> read_hdf5_named_values_f64(const hollin::h5::File& file, const std::string& name);
std::vector<hollin::Selector> member_plane_selection(std::size_t member);
std::string shape_text(const std::vector<std::size_t>& shape);

// Whether a variable exists: a dataset of the mapped file, or a facade variable. A
// mapped file is checked first (a lookup reads its pages), so a file that shrank is
// an error here too.
Res<bool> has_variable(const Earth2DataFile& file, const std::string& name);

// The grid.
struct Earth2Grid {
  std::vector<double> lat;
  std::vector<double> lon;
  std::vector<std::size_t> lon_order;
  std::size_t nx = 0;
  std::size_t ny = 0;
};
Res<Earth2Grid> grid_from_data_file(const Earth2DataFile& file);
std::vector<double> reorder_lon(std::vector<double> values, const Earth2Grid& grid);

// 2-D and member reads.
Res<std::optional<std::vector<double>>> read_hdf5_2d(const hollin::h5::File& file, const Earth2Grid& grid,
                                                     const std::string& name, std::optional<std::size_t> member);
Res<std::optional<std::vector<double>>> read_hdf5_path_2d(const hollin::File& file, const Earth2Grid& grid,
                                                          const std::string& name, std::optional<std::size_t> member);
Res<std::vector<double>> read_2d(const Earth2DataFile& file, const Earth2Grid& grid, const std::string& name);
Res<std::vector<double>> read_member_2d_slice(const Earth2DataFile& file, const Earth2Grid& grid,
                                              const std::string& name, std::size_t member);
Res<std::vector<double>> member_values(const std::string& name, const std::vector<double>& values, std::size_t member,
                                       std::size_t cells, const Earth2Grid& grid);
Res<std::vector<double>> read_member_shaped_values(const std::string& name, std::vector<double> values,
                                                   std::size_t members, std::size_t cells, const Earth2Grid& grid,
                                                   const Earth2EnsembleSelector& selector);
// One statistic over a cell's members; only finite members count, none gives NaN.
double cell_statistic(Earth2EnsembleStat stat, std::span<const double> members, std::vector<double>& scratch);

// Number of mappings in this thread's path cache (for tests).
std::size_t path_cache_size();

}  // namespace velmora_io::earth2_archive::detail
