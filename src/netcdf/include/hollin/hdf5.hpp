#pragma once
// A thin owned view of HDF5 files and datasets on the HDF5 C library. Every call
// into the library happens under the process-wide netCDF/HDF5 lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "hollin/typed.hpp"
#include "hollin/types.hpp"

namespace hollin::h5 {

struct FileImpl;
struct DatasetImpl;

// Element types of typed reads, in the facade's ladder order.
enum class Native : std::uint8_t { F64, F32, I32, I16, U32, U16, U8, I8 };

struct TypeInfo {
  enum class Class : std::uint8_t { Float, Integer, Other };
  Class cls = Class::Other;
  std::size_t size = 0;
  bool is_signed = false;
  bool big_endian = false;
  std::string description;  // e.g. "16-bit signed integer, little-endian"
  // The element type of a typed read: integers of 1, 2, 4 or 8 bytes and floats of 4 or 8
  // bytes, in either byte order; none for anything else.
  std::optional<ElementType> element() const noexcept;
};

class Dataset {
 public:
  const std::string& name() const;
  tl::expected<std::vector<std::size_t>, std::string> shape() const;
  TypeInfo type() const;
  // A typed read as one element type, widened to f64. Fails when the stored element
  // type differs in class, size or sign from `as`, or when the selection (one
  // selector per axis) does not fit the dataset.
  tl::expected<DataArray, std::string> read(Native as, const std::vector<Selector>* selection) const;
  // The whole dataset (selection null) or a hyperslab in its stored element type, converted to
  // the machine's byte order. Fails for types without an element type (TypeInfo::element).
  tl::expected<TypedArray, std::string> read_typed(const std::vector<Selector>* selection) const;
  // The attribute of exactly that name: integers and floats of any size and byte order as
  // numbers, strings (fixed or variable length) as text (one element) or a text list; none
  // when absent or of another kind.
  std::optional<Attribute> attribute(const std::string& name) const;

  std::shared_ptr<DatasetImpl> impl;
};

class File {
 public:
  // Opens a file on disk read-only with the given dataset chunk cache.
  static tl::expected<File, std::string> open_path(const std::filesystem::path& path, std::size_t cache_bytes,
                                                   std::size_t cache_slots);
  // Opens an HDF5 file image in memory without copying it; `keep` owns the bytes
  // and is held as long as the file.
  static tl::expected<File, std::string> open_image(std::shared_ptr<const void> keep, const void* data,
                                                    std::size_t size, std::size_t cache_bytes, std::size_t cache_slots);

  tl::expected<Dataset, std::string> dataset(const std::string& name) const;
  bool has_dataset(const std::string& name) const;

  std::shared_ptr<FileImpl> impl;
};

}  // namespace hollin::h5

namespace hollin {

// Reads a dataset as 64-bit floats, trying f64, f32, i32, i16, u32, u16, u8, i8
// typed reads in that order; no attribute (scale, offset, fill) is applied.
tl::expected<DataArray, Error> read_hdf5_dataset_as_f64(const h5::Dataset& dataset,
                                                        const std::optional<std::vector<Selector>>& selection);

}  // namespace hollin
