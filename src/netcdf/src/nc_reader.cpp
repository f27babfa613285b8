/*
 * Reads netCDF files through netCDF-C: looks up dimensions and variables by slash-separated paths,
 * reads numeric variables whole or through per-axis selectors, reads attributes and builds
 * Variable descriptions. Every entry point takes LibraryLock, and helpers called inside take it
 * again, which the recursive mutex permits. netCDF-C status codes become ReaderError kinds in
 * status_error. A name goes through resolve_name to a group id and leaf name, and then
 * find_variable yields the NcVarRef that the type, shape and read calls use.
 * infer_dimension_overrides supplies sizes for zero-length dimensions, which make_variable
 * substitutes into its Dimension list.
 */
#include "nc_reader.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cstring>

#include "checked_size.hpp"
#include "library_lock.hpp"
#include "messages.hpp"

namespace hollin::detail {

// Closing is a library call, so it holds the lock like every other. An ncid below zero is skipped,
// so an object that never received an id closes nothing.
NcFile::~NcFile() {
  LibraryLock lock;
  if (ncid >= 0) nc_close(ncid);
}

// Classifies the first bytes of a file. "CDF" followed by a version byte of 1, 2 or 5 is Classic.
// Any other version byte is BadVersion, and that byte is still stored through `version` when
// given. A head matching the eight bytes of kHdf5 is Hdf5, and anything else is Invalid. For
// example, C D F 3 gives BadVersion with *version = 3, and a head of three bytes is Invalid.
Magic detect_magic(std::span<const std::uint8_t> head, std::uint8_t* version) {
  static constexpr std::uint8_t kHdf5[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() >= 4 && head[0] == 'C' && head[1] == 'D' && head[2] == 'F') {
    if (version) *version = head[3];
    if (head[3] == 1 || head[3] == 2 || head[3] == 5) return Magic::Classic;
    return Magic::BadVersion;
  }
  if (head.size() >= 8 && std::memcmp(head.data(), kHdf5, 8) == 0) return Magic::Hdf5;
  return Magic::Invalid;
}

namespace {

// An InvalidData error with the text M of the message table.
template <ReadMessage M, class... Args>
ReaderError invalid_data(const Args&... args) {
  return reader_error::InvalidData{read_text<M>(args...)};
}

ReaderError too_large(std::string_view name, const std::vector<std::size_t>& shape) {
  return invalid_data<ReadMessage::VariableTooLarge>(name, shape_list(shape));
}

// Maps a netCDF-C status to a kind callers can act on. `name` fills the not-found kinds,
// NC_EHDFERR keeps netCDF-C's text under Hdf5, and every other code becomes InvalidData with
// nc_strerror's text. Callers with nothing to name pass an empty name.
ReaderError status_error(int status, std::string_view name) {
  switch (status) {
    case NC_ENOTVAR: return reader_error::VariableNotFound{std::string(name)};
    case NC_EBADDIM: return reader_error::DimensionNotFound{std::string(name)};
    case NC_ENOTATT: return reader_error::AttributeNotFound{std::string(name)};
    case NC_ENOGRP:
    case NC_EBADGRPID: return reader_error::GroupNotFound{std::string(name)};
    case NC_EHDFERR: return reader_error::Hdf5{nc_strerror(status)};
    default: return reader_error::InvalidData{nc_strerror(status)};
  }
}

// Atomic types map one to one. Otherwise the user-type class decides: an enum takes the kind of
// its base type through recursion. A type whose query fails, or whose class is not handled, is
// reported as Opaque.
DataType kind_of(int group, nc_type type) {
  switch (type) {
    case NC_BYTE: return DataType::Byte;
    case NC_CHAR: return DataType::Char;
    case NC_SHORT: return DataType::Short;
    case NC_INT: return DataType::Int;
    case NC_FLOAT: return DataType::Float;
    case NC_DOUBLE: return DataType::Double;
    case NC_UBYTE: return DataType::UByte;
    case NC_USHORT: return DataType::UShort;
    case NC_UINT: return DataType::UInt;
    case NC_INT64: return DataType::Int64;
    case NC_UINT64: return DataType::UInt64;
    case NC_STRING: return DataType::String;
    default: break;
  }
  int klass = 0;
  nc_type base = 0;
  if (nc_inq_user_type(group, type, nullptr, nullptr, &base, nullptr, &klass) == NC_NOERR) {
    switch (klass) {
      case NC_COMPOUND: return DataType::Compound;
      case NC_OPAQUE: return DataType::Opaque;
      case NC_VLEN: return DataType::Vlen;
      case NC_ENUM: return kind_of(group, base);
      default: break;
    }
  }
  return DataType::Opaque;
}

// Char, String, Compound, Opaque and Vlen are not numeric. An enum counts as numeric when its base
// type is, because kind_of has already resolved it.
bool is_numeric(DataType t) {
  switch (t) {
    case DataType::Byte:
    case DataType::Short:
    case DataType::Int:
    case DataType::Float:
    case DataType::Double:
    case DataType::UByte:
    case DataType::UShort:
    case DataType::UInt:
    case DataType::Int64:
    case DataType::UInt64: return true;
    default: return false;
  }
}

// Returns the dimension lengths in axis order. A scalar variable has no dimension ids and gives an
// empty shape. A failing length query stops the whole call with that status.
tl::expected<std::vector<std::size_t>, ReaderError> var_shape(NcVarRef ref) {
  int ndims = 0;
  int status = nc_inq_varndims(ref.group, ref.varid, &ndims);
  if (status != NC_NOERR) return tl::unexpected(status_error(status, ""));
  std::vector<int> dimids(static_cast<std::size_t>(ndims));
  if (ndims > 0) nc_inq_vardimid(ref.group, ref.varid, dimids.data());
  std::vector<std::size_t> shape;
  for (int id : dimids) {
    std::size_t len = 0;
    status = nc_inq_dimlen(ref.group, id, &len);
    if (status != NC_NOERR) return tl::unexpected(status_error(status, ""));
    shape.push_back(len);
  }
  return shape;
}

tl::expected<DataType, ReaderError> numeric_check(NcVarRef ref) {
  nc_type type = 0;
  int status = nc_inq_vartype(ref.group, ref.varid, &type);
  if (status != NC_NOERR) return tl::unexpected(status_error(status, ""));
  DataType kind = kind_of(ref.group, type);
  // A refused type becomes TypeMismatch with "numeric type" as expected and the kind's name as
  // found.
  if (!is_numeric(kind)) {
    return tl::unexpected(
        reader_error::TypeMismatch{read_text<ReadMessage::NumericTypeExpected>(), std::string(data_type_name(kind))});
  }
  return kind;
}

// Collects the unlimited dimension ids of the group and then of each ancestor. It stops when the
// parent query fails, as it does at the root, or after 64 levels. A dimension inherited from an
// outer group is therefore still marked unlimited.
std::vector<int> unlimited_dims(int group) {
  std::vector<int> out;
  int g = group;
  for (int depth = 0; depth < 64; ++depth) {
    int n = 0;
    // The first call only counts the ids, and the second fills the vector sized by that count.
    if (nc_inq_unlimdims(g, &n, nullptr) == NC_NOERR && n > 0) {
      std::vector<int> ids(static_cast<std::size_t>(n));
      nc_inq_unlimdims(g, &n, ids.data());
      out.insert(out.end(), ids.begin(), ids.end());
    }
    int parent = -1;
    if (nc_inq_grp_parent(g, &parent) != NC_NOERR) break;
    g = parent;
  }
  return out;
}

// The `len` values of a numeric attribute, read in its own type (T matches it).
template <typename T>
tl::expected<AttributeValue, ReaderError> get_list(int group, int varid, const char* name, std::size_t len) {
  std::vector<T> values(len);
  // A zero-length attribute yields an empty list without a read.
  if (len > 0) {
    int status = nc_get_att(group, varid, name, values.data());
    if (status != NC_NOERR) return tl::unexpected(status_error(status, ""));
  }
  return AttributeValue{std::move(values)};
}

// Dimension `id` of `group`, named and sized, unlimited when listed in `unlimited`.
tl::expected<Dimension, ReaderError> dimension_of(int group, int id, const std::vector<int>& unlimited,
                                                  std::string_view name) {
  // The buffer holds the longest name netCDF-C allows plus its terminator, and it starts zeroed.
  char dim_name[NC_MAX_NAME + 1] = {0};
  std::size_t len = 0;
  const int status = nc_inq_dim(group, id, dim_name, &len);
  if (status != NC_NOERR) return tl::unexpected(status_error(status, name));
  return Dimension{dim_name, len, std::find(unlimited.begin(), unlimited.end(), id) != unlimited.end()};
}

}  // namespace

// Splits "a/b/c" (outer slashes ignored) into groups a, b and the leaf c.
tl::expected<std::pair<int, std::string>, ReaderError> resolve_name(const NcFile& file, std::string_view name) {
  // Outer slashes are trimmed, then each part before a slash is entered as a subgroup. For
  // example, "/a/b/t/" becomes "a/b/t" and returns (id of group b, "t"). A name without slashes
  // stays in the root group, and an empty name returns the root with an empty leaf.
  LibraryLock lock;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  int group = file.ncid;
  std::size_t slash;
  while ((slash = name.find('/')) != std::string_view::npos) {
    std::string part(name.substr(0, slash));
    int sub = -1;
    // The kind is tested first, so classic files, which have no groups, report GroupNotFound for
    // any group part without asking the library.
    if (file.kind != FileKind::Netcdf4 || nc_inq_grp_ncid(group, part.c_str(), &sub) != NC_NOERR) {
      return tl::unexpected(reader_error::GroupNotFound{part});
    }
    group = sub;
    name.remove_prefix(slash + 1);
  }
  return std::make_pair(group, std::string(name));
}

tl::expected<Dimension, ReaderError> find_dimension(const NcFile& file, std::string_view name) {
  LibraryLock lock;
  auto where = resolve_name(file, name);
  if (!where) return tl::unexpected(where.error());
  int dimid = -1;
  // Any lookup failure is DimensionNotFound carrying the full path as given, not just the leaf.
  if (nc_inq_dimid(where->first, where->second.c_str(), &dimid) != NC_NOERR) {
    return tl::unexpected(reader_error::DimensionNotFound{std::string(name)});
  }
  return dimension_of(where->first, dimid, unlimited_dims(where->first), name);
}

tl::expected<NcVarRef, ReaderError> find_variable(const NcFile& file, std::string_view name) {
  LibraryLock lock;
  auto where = resolve_name(file, name);
  if (!where) return tl::unexpected(where.error());
  int varid = -1;
  int status = nc_inq_varid(where->first, where->second.c_str(), &varid);
  if (status != NC_NOERR) {
    // Bad or overlong names count as not found rather than as invalid data. Other failures go
    // through status_error.
    if (status == NC_ENOTVAR || status == NC_EBADNAME || status == NC_EMAXNAME) {
      return tl::unexpected(reader_error::VariableNotFound{std::string(name)});
    }
    return tl::unexpected(status_error(status, name));
  }
  return NcVarRef{where->first, varid};
}

namespace {

// A numeric variable's reference and shape; anything else is the reason it cannot be read.
tl::expected<std::pair<NcVarRef, std::vector<std::size_t>>, ReaderError> numeric_variable(const NcFile& file,
                                                                                          std::string_view name) {
  // The checks run in order: lookup, numeric type, then shape. The first failure is returned
  // unchanged.
  auto ref = find_variable(file, name);
  if (!ref) return tl::unexpected(ref.error());
  auto type = numeric_check(*ref);
  if (!type) return tl::unexpected(type.error());
  auto shape = var_shape(*ref);
  if (!shape) return tl::unexpected(shape.error());
  return std::make_pair(*ref, std::move(*shape));
}

}  // namespace

tl::expected<int, ReaderError> variable_rank(const NcFile& file, NcVarRef ref) {
  LibraryLock lock;
  int ndims = 0;
  int status = nc_inq_varndims(ref.group, ref.varid, &ndims);
  if (status != NC_NOERR) return tl::unexpected(status_error(status, ""));
  // For a scalar the rank is 0.
  return ndims;
}

tl::expected<DataArray, ReaderError> read_whole(const NcFile& file, std::string_view name) {
  LibraryLock lock;
  auto variable = numeric_variable(file, name);
  if (!variable) return tl::unexpected(variable.error());
  auto& [ref, shape] = *variable;
  // checked_element_count is given the size of a double. When it yields nothing, the variable is
  // reported as too large before any allocation.
  const auto count = checked_element_count(shape, sizeof(double));
  if (!count) return tl::unexpected(too_large(name, shape));
  const std::size_t total = *count;
  std::vector<double> values(total);
  // When there are zero elements, the library read is skipped and an empty array is returned.
  if (total > 0) {
    int status = nc_get_var_double(ref.group, ref.varid, values.data());
    // netCDF-C returns NC_ERANGE when some values cannot be represented as double. The read is
    // kept as a success.
    if (status != NC_NOERR && status != NC_ERANGE) {
      return tl::unexpected(status_error(status, name));
    }
  }
  return DataArray::from_ndarray(std::move(shape), std::move(values));
}

namespace {

// Where a hyperslab lies in the variable: netCDF-C's start, count and stride per axis and the
// shape of the result (index selectors drop their axis).
struct Slab {
  // start, count and stride hold one entry per variable axis. shape holds entries only for range
  // axes, because index selectors add nothing to it.
  std::vector<std::size_t> start, count;
  std::vector<std::ptrdiff_t> stride;
  std::vector<std::size_t> shape;
  // strided chooses nc_get_vars over nc_get_vara. It is set as soon as any range has a step other
  // than 1.
  bool strided = false;
};

// An index selector must lie below the axis length and reads count 1. A range needs a non-zero
// step and a start no greater than the axis length. Its end is clamped to the axis, and its count
// is the ceiling of (end − start) / step. For example, on an axis of 10 with start 2, end 9 and
// step 3, n = (9 − 2 + 3 − 1) / 3 = 3, which reads indices 2, 5 and 8.
tl::expected<Slab, ReaderError> plan_slab(std::string_view name, const std::vector<std::size_t>& dims,
                                          const std::vector<Selector>& selection) {
  if (selection.size() != dims.size()) {
    return tl::unexpected(invalid_data<ReadMessage::SelectionRank>(selection.size(), name, dims.size()));
  }
  Slab slab;
  slab.start.resize(dims.size());
  slab.count.resize(dims.size());
  slab.stride.assign(dims.size(), 1);
  for (std::size_t a = 0; a < dims.size(); ++a) {
    const Selector& s = selection[a];
    if (s.is_index) {
      if (s.index >= dims[a]) {
        return tl::unexpected(invalid_data<ReadMessage::IndexOutOfBounds>(s.index, a, dims[a]));
      }
      slab.start[a] = s.index;
      slab.count[a] = 1;
    } else {
      if (s.step == 0 || s.start > dims[a]) {
        return tl::unexpected(invalid_data<ReadMessage::InvalidRange>(a));
      }
      std::size_t end = s.end ? std::min(*s.end, dims[a]) : dims[a];
      std::size_t n = s.start < end ? (end - s.start + s.step - 1) / s.step : 0;
      // When nothing is selected, the start is set to 0 so it stays inside the axis, including
      // when start equals the axis length.
      slab.start[a] = n > 0 ? s.start : 0;
      slab.count[a] = n;
      slab.stride[a] = static_cast<std::ptrdiff_t>(s.step);
      if (s.step != 1) slab.strided = true;
      slab.shape.push_back(n);
    }
  }
  return slab;
}

// The kinds handled here are exactly the ten that is_numeric accepts. Any other kind gives
// nullopt.
std::optional<ElementType> element_type_of(DataType kind) {
  switch (kind) {
    case DataType::Byte: return ElementType::I8;
    case DataType::UByte: return ElementType::U8;
    case DataType::Short: return ElementType::I16;
    case DataType::UShort: return ElementType::U16;
    case DataType::Int: return ElementType::I32;
    case DataType::UInt: return ElementType::U32;
    case DataType::Int64: return ElementType::I64;
    case DataType::UInt64: return ElementType::U64;
    case DataType::Float: return ElementType::F32;
    case DataType::Double: return ElementType::F64;
    default: return std::nullopt;
  }
}

}  // namespace

// Same path as read_whole, but the region comes from plan_slab and the result takes the slab's
// shape. Index axes are therefore dropped from the returned array.
tl::expected<DataArray, ReaderError> read_selection(const NcFile& file, std::string_view name,
                                                    const std::vector<Selector>& selection) {
  LibraryLock lock;
  auto variable = numeric_variable(file, name);
  if (!variable) return tl::unexpected(variable.error());
  const NcVarRef ref = variable->first;
  auto slab = plan_slab(name, variable->second, selection);
  if (!slab) return tl::unexpected(slab.error());
  const auto checked = checked_element_count(slab->shape, sizeof(double));
  if (!checked) return tl::unexpected(too_large(name, slab->shape));
  const std::size_t total = *checked;
  std::vector<double> values(total);
  if (total > 0) {
    // A unit-stride slab uses nc_get_vara_double, and a strided slab passes the stride array as
    // well.
    int status = slab->strided
                     ? nc_get_vars_double(ref.group, ref.varid, slab->start.data(), slab->count.data(),
                                          slab->stride.data(), values.data())
                     : nc_get_vara_double(ref.group, ref.varid, slab->start.data(), slab->count.data(), values.data());
    if (status != NC_NOERR && status != NC_ERANGE) {
      return tl::unexpected(status_error(status, name));
    }
  }
  return DataArray::from_ndarray(std::move(slab->shape), std::move(values));
}

// Reads the raw values in their stored type instead of converting to double. A null selection
// reads the whole variable as one unit-stride slab that keeps every axis.
tl::expected<TypedArray, ReaderError> read_typed(const NcFile& file, std::string_view name,
                                                 const std::vector<Selector>* selection) {
  LibraryLock lock;
  auto ref = find_variable(file, name);
  if (!ref) return tl::unexpected(ref.error());
  auto kind = numeric_check(*ref);
  if (!kind) return tl::unexpected(kind.error());
  auto dims = var_shape(*ref);
  if (!dims) return tl::unexpected(dims.error());
  Slab slab;
  if (selection) {
    auto planned = plan_slab(name, *dims, *selection);
    if (!planned) return tl::unexpected(planned.error());
    slab = std::move(*planned);
  } else {
    slab.start.assign(dims->size(), 0);
    slab.count = *dims;
    slab.stride.assign(dims->size(), 1);
    slab.shape = *dims;
  }
  TypedArray out;
  // numeric_check has already accepted the kind, and element_type_of covers every kind it accepts,
  // so the optional is always engaged here.
  out.type = *element_type_of(*kind);
  const auto checked = checked_element_count(slab.shape, element_size(out.type));
  if (!checked) return tl::unexpected(too_large(name, slab.shape));
  out.shape = std::move(slab.shape);
  // The byte size is the element count times the element size. checked_element_count was given
  // that same element size.
  out.bytes.resize(*checked * element_size(out.type));
  if (*checked > 0) {
    const int status =
        slab.strided ? nc_get_vars(ref->group, ref->varid, slab.start.data(), slab.count.data(), slab.stride.data(),
                                   out.bytes.data())
                     : nc_get_vara(ref->group, ref->varid, slab.start.data(), slab.count.data(), out.bytes.data());
    // Unlike the double reads, any non-zero status fails here, including NC_ERANGE.
    if (status != NC_NOERR) return tl::unexpected(status_error(status, name));
  }
  return out;
}

// Looks up the type and length, then reads the values with that type. Text loses its trailing NUL
// bytes, NC_STRING values are copied out, and user-defined types are refused as
// UnsupportedAttributeType.
tl::expected<Attribute, ReaderError> read_attribute(const NcFile& file, int group, int varid, const std::string& name) {
  LibraryLock lock;
  nc_type type = 0;
  std::size_t len = 0;
  int status = nc_inq_att(group, varid, name.c_str(), &type, &len);
  if (status != NC_NOERR) {
    if (status == NC_ENOTATT) return tl::unexpected(reader_error::AttributeNotFound{name});
    return tl::unexpected(status_error(status, name));
  }
  const char* n = name.c_str();
  // This is only a starting value. Every case below either assigns `value` or returns.
  tl::expected<AttributeValue, ReaderError> value = tl::unexpected(ReaderError(reader_error::InvalidData{}));
  switch (type) {
    case NC_BYTE: value = get_list<std::int8_t>(group, varid, n, len); break;
    case NC_CHAR: {
      std::string text(len, '\0');
      if (len > 0) {
        status = nc_get_att_text(group, varid, n, text.data());
        if (status != NC_NOERR) return tl::unexpected(status_error(status, name));
      }
      while (!text.empty() && text.back() == '\0') text.pop_back();
      value = AttributeValue{std::move(text)};
      break;
    }
    case NC_SHORT: value = get_list<std::int16_t>(group, varid, n, len); break;
    case NC_INT: value = get_list<std::int32_t>(group, varid, n, len); break;
    case NC_FLOAT: value = get_list<float>(group, varid, n, len); break;
    case NC_DOUBLE: value = get_list<double>(group, varid, n, len); break;
    case NC_UBYTE: value = get_list<std::uint8_t>(group, varid, n, len); break;
    case NC_USHORT: value = get_list<std::uint16_t>(group, varid, n, len); break;
    case NC_UINT: value = get_list<std::uint32_t>(group, varid, n, len); break;
    case NC_INT64: value = get_list<std::int64_t>(group, varid, n, len); break;
    case NC_UINT64: value = get_list<std::uint64_t>(group, varid, n, len); break;
    case NC_STRING: {
      std::vector<char*> raw(len, nullptr);
      std::vector<std::string> texts;
      if (len > 0) {
        status = nc_get_att_string(group, varid, n, raw.data());
        if (status != NC_NOERR) return tl::unexpected(status_error(status, name));
        // A null entry becomes an empty string. The copies are taken before nc_free_string
        // releases the library's strings.
        for (char* s : raw) texts.emplace_back(s ? s : "");
        nc_free_string(len, raw.data());
      }
      value = AttributeValue{std::move(texts)};
      break;
    }
    default: return tl::unexpected(invalid_data<ReadMessage::UnsupportedAttributeType>(name));
  }
  if (!value) return tl::unexpected(value.error());
  return Attribute{name, std::move(*value)};
}

// Builds a Variable from netCDF-C's own name, type, dimensions and attributes. `lookup_name` is
// kept alongside, as the caller passed it.
tl::expected<Variable, Error> make_variable(const std::shared_ptr<const NcFile>& file,
                                            const DimensionOverrides& overrides, NcVarRef ref,
                                            std::string lookup_name) {
  LibraryLock lock;
  char name[NC_MAX_NAME + 1] = {0};
  nc_type type = 0;
  int ndims = 0, natts = 0;
  int status = nc_inq_var(ref.group, ref.varid, name, &type, &ndims, nullptr, &natts);
  if (status != NC_NOERR) return tl::unexpected(Error::netcdf(status_error(status, "")));
  std::vector<int> dimids(static_cast<std::size_t>(ndims));
  if (ndims > 0) nc_inq_vardimid(ref.group, ref.varid, dimids.data());
  std::vector<int> unlimited = unlimited_dims(ref.group);

  Variable var;
  var.name = name;
  var.data_type = kind_of(ref.group, type);
  var.lookup_name = std::move(lookup_name);
  for (int id : dimids) {
    auto found = dimension_of(ref.group, id, unlimited, "");
    if (!found) return tl::unexpected(Error::netcdf(found.error()));
    Dimension dim = std::move(*found);
    // An override matched by dimension name replaces the stored size. For example, a "time"
    // dimension of length 0 with override 12 is reported as 12.
    if (auto it = overrides.find(dim.name); it != overrides.end()) dim.size = it->second;
    var.dimensions.push_back(std::move(dim));
  }
  for (int i = 0; i < natts; ++i) {
    char att_name[NC_MAX_NAME + 1] = {0};
    // An attribute whose name cannot be queried is skipped.
    if (nc_inq_attname(ref.group, ref.varid, i, att_name) != NC_NOERR) continue;
    auto att = read_attribute(*file, ref.group, ref.varid, att_name);
    if (!att) {
      // With lenient_attributes set, an unreadable attribute is dropped. Otherwise it fails the
      // whole Variable.
      if (file->lenient_attributes) continue;
      return tl::unexpected(Error::netcdf(att.error()));
    }
    var.attributes.push_back(std::move(*att));
  }
  // var.file shares ownership of the NcFile, so the file stays open for as long as the Variable
  // holds it.
  var.file = file;
  return var;
}

// For each root-group dimension of length zero, it tries to learn a size from data. It first looks
// for a non-text coordinate variable of the same name with that single axis. Failing that, it
// tries the variables that use the dimension, cheapest first. Any failed query or read leaves that
// dimension out of the map instead of failing.
DimensionOverrides infer_dimension_overrides(const NcFile& file) {
  LibraryLock lock;
  DimensionOverrides out;
  int ndims = 0;
  if (nc_inq_ndims(file.ncid, &ndims) != NC_NOERR) return out;
  std::vector<int> dimids(static_cast<std::size_t>(ndims));
  if (file.kind == FileKind::Netcdf4) {
    // On netCDF-4 files only the root group's own ids are listed, excluding parents. Classic files
    // number dimensions and variables 0 to n − 1.
    if (nc_inq_dimids(file.ncid, &ndims, dimids.data(), 0) != NC_NOERR) return out;
    dimids.resize(static_cast<std::size_t>(ndims));
  } else {
    for (int i = 0; i < ndims; ++i) dimids[static_cast<std::size_t>(i)] = i;
  }
  std::vector<std::pair<int, std::string>> zero;
  for (int id : dimids) {
    char name[NC_MAX_NAME + 1] = {0};
    std::size_t len = 0;
    if (nc_inq_dim(file.ncid, id, name, &len) != NC_NOERR) continue;
    if (len == 0) zero.emplace_back(id, name);
  }
  if (zero.empty()) return out;

  int nvars = 0;
  if (nc_inq_nvars(file.ncid, &nvars) != NC_NOERR) return out;
  std::vector<int> varids(static_cast<std::size_t>(nvars));
  if (file.kind == FileKind::Netcdf4) {
    if (nc_inq_varids(file.ncid, &nvars, varids.data()) != NC_NOERR) return out;
    varids.resize(static_cast<std::size_t>(nvars));
  } else {
    for (int i = 0; i < nvars; ++i) varids[static_cast<std::size_t>(i)] = i;
  }
  struct VarMeta {
    std::string name;
    DataType type;
    std::vector<std::string> dim_names;
    std::vector<std::size_t> dim_sizes;
  };
  std::vector<VarMeta> vars;
  for (int id : varids) {
    char name[NC_MAX_NAME + 1] = {0};
    nc_type type = 0;
    int nd = 0;
    if (nc_inq_var(file.ncid, id, name, &type, &nd, nullptr, nullptr) != NC_NOERR) continue;
    std::vector<int> ids(static_cast<std::size_t>(nd));
    if (nd > 0) nc_inq_vardimid(file.ncid, id, ids.data());
    VarMeta meta{name, kind_of(file.ncid, type), {}, {}};
    for (int d : ids) {
      char dn[NC_MAX_NAME + 1] = {0};
      std::size_t len = 0;
      nc_inq_dim(file.ncid, d, dn, &len);
      meta.dim_names.emplace_back(dn);
      meta.dim_sizes.push_back(len);
    }
    vars.push_back(std::move(meta));
  }
  auto text_kind = [](DataType t) { return t == DataType::Char || t == DataType::String; };
  for (const auto& [id, dim] : zero) {
    bool found = false;
    // A coordinate variable of the same name.
    for (const VarMeta& v : vars) {
      if (v.name == dim && v.dim_names.size() == 1 && v.dim_names[0] == dim && !text_kind(v.type)) {
        auto data = read_whole(file, v.name);
        if (data && !data->shape.empty() && data->shape[0] != 0) {
          out[dim] = data->shape[0];
          found = true;
        }
        // The loop stops at the first name match even if its read failed. In that case found stays
        // false and the candidate search below runs.
        break;
      }
    }
    if (found) continue;
    // The cheapest variable that uses the dimension.
    struct Candidate {
      const VarMeta* var;
      std::size_t position;
      std::size_t cost;
    };
    std::vector<Candidate> candidates;
    for (const VarMeta& v : vars) {
      if (v.name == dim || text_kind(v.type)) continue;
      auto it = std::find(v.dim_names.begin(), v.dim_names.end(), dim);
      if (it == v.dim_names.end()) continue;
      std::size_t j = static_cast<std::size_t>(it - v.dim_names.begin());
      // The cost is the product of the other axes' lengths, with zero counted as 1. For example, a
      // variable on [time, lat = 180, lon = 360] has cost 64800, and a variable on [time] alone
      // has cost 1 and is tried first.
      std::size_t cost = 1;
      for (std::size_t k = 0; k < v.dim_sizes.size(); ++k) {
        if (k != j) cost *= std::max<std::size_t>(v.dim_sizes[k], 1);
      }
      candidates.push_back({&v, j, cost});
    }
    // stable_sort keeps file order among candidates of equal cost.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    for (const Candidate& c : candidates) {
      auto data = read_whole(file, c.var->name);
      // A candidate whose read fails, or whose axis for this dimension comes back as 0, is passed
      // over for the next one.
      if (!data || c.position >= data->shape.size() || data->shape[c.position] == 0) continue;
      out[dim] = data->shape[c.position];
      break;
    }
  }
  return out;
}

}  // namespace hollin::detail
