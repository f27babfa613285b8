#pragma once
// Scaled ABI variable reads: one variable of a GOES ABI Level-2 netCDF-4 file, whole or as a
// two-dimensional window, unpacked into 32-bit floats with NaN for every missing value.
//
// Unpacking (scale_values and the typed reads below), first rule that applies per raw value r:
//   r not finite                                   -> NaN
//   _FillValue f present and |r - f| < 0.5          -> NaN
//   valid_range (lo, hi) present and r < lo or r > hi -> NaN
//   otherwise r * scale_factor + add_offset in f64, then rounded to f32
// Fill and range are tested on the stored numbers. With _Unsigned "true" the stored integers, the
// fill and the range are read as the unsigned type of the same width first (hollin/typed.hpp).
//
// Reads go through the netCDF facade (hollin) first. A variable the facade cannot present, or a
// window the facade fails to read, is read straight through the HDF5 reader: by its own open of
// the file's path, or through the file's HDF5 view for a file read from memory. Every GOES file is
// opened with a 64 MiB, 521-slot chunk cache and the facade's lossy metadata mode. Values are read
// in their stored type and unpacked one by one, so no 64-bit copy of a whole variable is ever
// made.
//
// A file held in memory (hold_file_in_memory: a download that the cache could not keep, on a
// read-only or full disk) is read from its bytes wherever its path is opened here, for as long as
// a holder of the bytes lives; the disk is not read for that path then.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "hollin/file.hpp"
#include "hollin/hdf5.hpp"
#include "hollin/typed.hpp"
#include "velmora_satellite/error.hpp"

namespace velmora_satellite::abi {

struct ScaledVariable {
  std::string name;                  // the name asked for
  std::vector<std::size_t> shape;    // outermost first; [rows, columns] for a 2-D variable
  std::optional<std::string> units;  // the "units" attribute when it is text
  std::vector<float> values;         // row-major, NaN where missing
};

inline constexpr std::size_t kGoesChunkCacheBytes = 67108864;
inline constexpr std::size_t kGoesChunkCacheSlots = 521;

// The bytes of a file read from memory in place of its path.
using HeldBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
// Reads `path` from `bytes` while they live (the process keeps only a weak reference). Holders of
// one path add up: the path is read from memory while any of them lives.
void hold_file_in_memory(const std::filesystem::path& path, const HeldBytes& bytes);
// The bytes of the newest holder of `path` still alive, or none.
HeldBytes file_held_in_memory(const std::filesystem::path& path);

tl::expected<hollin::File, SatelliteError> open_goes_netcdf_lossy(const std::filesystem::path& path);

tl::expected<ScaledVariable, SatelliteError> read_scaled_f32(const hollin::File& file, const std::string& name);
// Rows y_start .. y_start + y_count and columns x_start .. x_start + x_count (ends saturating) of
// a 2-D variable. The shape is what the facade delivered, or [y_count, x_count] when the HDF5
// reader served the window.
tl::expected<ScaledVariable, SatelliteError> read_scaled_f32_window(const hollin::File& file, const std::string& name,
                                                                    std::uint64_t y_start, std::uint64_t y_count,
                                                                    std::uint64_t x_start, std::uint64_t x_count);

// The unpacking of raw numbers already read as f64 (the list is released).
std::vector<float> scale_values(std::vector<double> raw, std::optional<double> fill,
                                std::optional<std::pair<double, double>> valid_range, double scale_factor,
                                double add_offset);
// The same for values in their stored type, with the packing's _Unsigned reading.
std::vector<float> unpack_typed(const hollin::TypedArray& raw, const hollin::Packing& packing);

// A numeric attribute of an HDF5 dataset, first element (none when absent or not numeric).
std::optional<double> hdf5_attr_f64(const hollin::h5::Dataset& dataset, const std::string& name);
// The dataset's valid_range, every element (none when absent or not numeric).
std::optional<std::vector<double>> hdf5_attr_f64_vec(const hollin::h5::Dataset& dataset);

// Every element of a dataset of a supported numeric type (integers of 1, 2, 4, 8 bytes and floats
// of 4 and 8 bytes, either byte order) as f64, stored numbers unchanged; any other type fails with
// "unsupported HDF5 numeric dataset type for {}: {}" before any data is read.
tl::expected<std::vector<double>, SatelliteError> hdf5_dataset_values_f64(const hollin::h5::Dataset& dataset);

// A window read straight through the HDF5 reader (its own file open, 64 MiB / 521 slots).
tl::expected<ScaledVariable, SatelliteError> read_scaled_f32_hdf5_window(const std::filesystem::path& path,
                                                                         const std::string& name, std::uint64_t y_start,
                                                                         std::uint64_t y_count, std::uint64_t x_start,
                                                                         std::uint64_t x_count);

namespace testing {
// While set, the facade lookups of these reads do not find a variable of that name (as for a
// variable the facade cannot present), so the HDF5 reading runs on real files. Process-wide.
void hide_variable_from_facade(std::optional<std::string> name);
}  // namespace testing

}  // namespace velmora_satellite::abi
