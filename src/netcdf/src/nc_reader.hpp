#pragma once
// The netCDF reader underneath hollin::File: netCDF-C behind the library lock,
// with errors turned into ReaderError values.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "hollin/file.hpp"
#include "hollin/typed.hpp"
#include "hollin/types.hpp"

namespace hollin::detail {

struct NcFile {
  int ncid = -1;
  FileKind kind = FileKind::Classic;
  bool lenient_attributes = true;
  // Bytes of a memory open; netCDF-C reads them in place for the file's lifetime.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  ~NcFile();
};

// What the leading bytes say.
enum class Magic : std::uint8_t { Classic, Hdf5, BadVersion, Invalid };
Magic detect_magic(std::span<const std::uint8_t> head, std::uint8_t* version);

// A variable located in its group.
struct NcVarRef {
  int group = -1;
  int varid = -1;
};

// A name or a slash-separated group path (outer slashes ignored): the group it is in
// and the last component.
tl::expected<std::pair<int, std::string>, ReaderError> resolve_name(const NcFile& file, std::string_view name);
tl::expected<NcVarRef, ReaderError> find_variable(const NcFile& file, std::string_view name);
// The dimension of that name (or group path), with its recorded size.
tl::expected<Dimension, ReaderError> find_dimension(const NcFile& file, std::string_view name);
tl::expected<int, ReaderError> variable_rank(const NcFile& file, NcVarRef ref);
tl::expected<DataArray, ReaderError> read_whole(const NcFile& file, std::string_view name);
tl::expected<DataArray, ReaderError> read_selection(const NcFile& file, std::string_view name,
                                                    const std::vector<Selector>& selection);
// The whole variable (no selection) or a hyperslab in its stored element type.
tl::expected<TypedArray, ReaderError> read_typed(const NcFile& file, std::string_view name,
                                                 const std::vector<Selector>* selection);
tl::expected<Variable, Error> make_variable(const std::shared_ptr<const NcFile>& file,
                                            const DimensionOverrides& overrides, NcVarRef ref, std::string lookup_name);
tl::expected<Attribute, ReaderError> read_attribute(const NcFile& file, int group, int varid, const std::string& name);
DimensionOverrides infer_dimension_overrides(const NcFile& file);

}  // namespace hollin::detail
