#pragma once
// hollin::File: classic (CDF-1, CDF-2, CDF-5) and netCDF-4 files opened by path or
// from bytes, with lookups of variables, global attributes and dimensions and reads
// of variables as 64-bit floats.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "hollin/hdf5.hpp"
#include "hollin/typed.hpp"
#include "hollin/types.hpp"

namespace hollin {

namespace detail {
struct NcFile;  // the netCDF reader's open file (shared handle)
}

enum class FileKind : std::uint8_t { Classic, Netcdf4 };

using DimensionOverrides = std::map<std::string, std::size_t, std::less<>>;

class Variable {
 public:
  std::string name;
  std::vector<Dimension> dimensions;
  std::vector<Attribute> attributes;
  DataType data_type = DataType::Double;
  std::shared_ptr<const detail::NcFile> file;
  // The name the variable was looked up by (a group path for grouped variables).
  std::string lookup_name;

  // The first attribute of that name.
  const Attribute* attribute(std::string_view attr_name) const;
  // The whole variable as f64 through the netCDF reader (no HDF5 fallback).
  tl::expected<std::vector<double>, Error> values_f64() const;
  // The whole variable in its stored element type through the netCDF reader.
  tl::expected<TypedArray, Error> values_typed() const;
};

class File {
 public:
  static tl::expected<File, Error> open_with_options(const std::filesystem::path& path, const OpenOptions& options);
  static tl::expected<File, Error> from_bytes_with_options(std::span<const std::uint8_t> bytes,
                                                           const OpenOptions& options);
  // The same for bytes the caller shares: a netCDF-4 file is read from them in place (the file
  // keeps them alive while it lives), never copied; a classic file from a padded copy.
  static tl::expected<File, Error> from_shared_bytes_with_options(
      std::shared_ptr<const std::vector<std::uint8_t>> bytes, const OpenOptions& options);

  std::optional<Variable> variable(std::string_view name) const;
  std::optional<Attribute> attribute(std::string_view name) const;
  std::optional<Dimension> dimension(std::string_view name) const;

  // The whole variable; variables the netCDF reader cannot read are taken from the
  // HDF5 view when it holds them, but a failure reports the netCDF reader's reason.
  tl::expected<DataArray, Error> read_array_f64(std::string_view name) const;
  // Rank 3 or more: index 0 of the first axis; otherwise the whole variable.
  tl::expected<DataArray, Error> read_array_f64_first_record_or_all(std::string_view name) const;
  // A hyperslab of the variable through the netCDF reader; failures are `Netcdf`.
  tl::expected<DataArray, Error> read_selection_f64(std::string_view name,
                                                    const std::vector<Selector>& selection) const;

  // The whole variable (no selection) or a hyperslab in its stored element type through the
  // netCDF reader; failures are `Netcdf`.
  tl::expected<TypedArray, Error> read_typed(std::string_view name,
                                             const std::vector<Selector>* selection = nullptr) const;

  const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
  FileKind kind() const noexcept;
  // The direct HDF5 view; present for netCDF-4 files.
  const std::optional<h5::File>& hdf5() const noexcept { return hdf5_; }
  const DimensionOverrides& dimension_overrides() const noexcept { return *overrides_; }
  const std::shared_ptr<const detail::NcFile>& reader() const noexcept { return reader_; }

 private:
  // A file around an opened reader and, for netCDF-4, the HDF5 view `open_view` gives.
  template <class OpenView>
  static File around(std::shared_ptr<detail::NcFile> reader, OpenView open_view);
  // A file read from `bytes` in place (padded already for a classic file).
  static tl::expected<File, Error> open_memory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, FileKind kind,
                                               const OpenOptions& options);

  std::optional<std::filesystem::path> path_;
  std::shared_ptr<const detail::NcFile> reader_;
  std::shared_ptr<const DimensionOverrides> overrides_;
  std::optional<h5::File> hdf5_;
};

}  // namespace hollin
