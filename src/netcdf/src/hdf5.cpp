/*
 * Wraps the HDF5 C library for reading: files opened by path or over an in-memory image, datasets
 * opened from them, their shape, type and attributes, and reads of whole datasets or hyperslabs.
 * Reads return doubles or the dataset's own element type. FileImpl and DatasetImpl own HDF5
 * identifiers and close them under the library lock when the last shared pointer goes. Each
 * DatasetImpl holds its FileImpl, so a file stays open while any of its datasets is. A read runs
 * shape, then plan_slab, then a type check, then a checked element count, then read_slab.
 * read_hdf5_dataset_as_f64 tries native types in turn until one matches the stored type.
 */
#include "hollin/hdf5.hpp"

#include <hdf5.h>

#include <array>
#include <cstring>

#include "checked_size.hpp"
#include "hdf5_errors.hpp"
#include "library_lock.hpp"
#include "messages.hpp"

namespace hollin::h5 {

using detail::read_text;
using detail::ReadMessage;

struct FileImpl {
  // This is H5I_INVALID_HID until an open succeeds. The destructor closes only a valid id.
  hid_t id = H5I_INVALID_HID;
  std::shared_ptr<const void> keep;   // owner of an in-memory image
  std::shared_ptr<void> image_udata;  // image callbacks' data, released after the close
  // These are stored so that dataset() can give every dataset opened from this file the same chunk
  // cache.
  std::size_t cache_bytes = 0;
  std::size_t cache_slots = 0;
  // The destructor body runs before members are destroyed. The file is therefore closed before
  // image_udata and keep release the callback data and the image bytes it reads.
  ~FileImpl() {
    detail::LibraryLock lock;
    if (id >= 0) H5Fclose(id);
  }
};

struct DatasetImpl {
  hid_t id = H5I_INVALID_HID;
  // Keeps the file open while this dataset is. H5Dclose in the destructor runs before this
  // reference is dropped.
  std::shared_ptr<FileImpl> file;
  std::string name;
  ~DatasetImpl() {
    detail::LibraryLock lock;
    if (id >= 0) H5Dclose(id);
  }
};

namespace {

// label is used only in mismatch messages. cls, size and is_signed are compared with the dataset's
// TypeInfo in read().
struct NativeInfo {
  std::string_view label;
  TypeInfo::Class cls;
  std::size_t size;
  bool is_signed;
};

NativeInfo native_info(Native as) {
  switch (as) {
    // Floats are marked signed, but read() ignores signedness for floats.
    case Native::F64: return {"64-bit float", TypeInfo::Class::Float, 8, true};
    case Native::F32: return {"32-bit float", TypeInfo::Class::Float, 4, true};
    case Native::I32: return {"32-bit signed integer", TypeInfo::Class::Integer, 4, true};
    case Native::I16: return {"16-bit signed integer", TypeInfo::Class::Integer, 2, true};
    case Native::U32: return {"32-bit unsigned integer", TypeInfo::Class::Integer, 4, false};
    case Native::U16: return {"16-bit unsigned integer", TypeInfo::Class::Integer, 2, false};
    case Native::U8: return {"8-bit unsigned integer", TypeInfo::Class::Integer, 1, false};
    case Native::I8: return {"8-bit signed integer", TypeInfo::Class::Integer, 1, true};
  }
  // Reached only for a value outside the enumerators. The Other class with size 0 never matches a
  // dataset type.
  return {"?", TypeInfo::Class::Other, 0, false};
}

// This is the memory type for H5Dread. Byte order is not compared in read(), so a big-endian
// dataset still matches, and HDF5 converts it to native order while reading.
hid_t native_type(Native as) {
  switch (as) {
    case Native::F64: return H5T_NATIVE_DOUBLE;
    case Native::F32: return H5T_NATIVE_FLOAT;
    case Native::I32: return H5T_NATIVE_INT32;
    case Native::I16: return H5T_NATIVE_INT16;
    case Native::U32: return H5T_NATIVE_UINT32;
    case Native::U16: return H5T_NATIVE_UINT16;
    case Native::U8: return H5T_NATIVE_UINT8;
    case Native::I8: return H5T_NATIVE_INT8;
  }
  return H5T_NATIVE_DOUBLE;
}

template <typename T>
void widen(const std::vector<unsigned char>& raw, std::size_t count, std::vector<double>& out) {
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, raw.data() + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(v);
  }
}

// Only names non-numeric classes for messages. Float and integer are described by type().
std::string class_name(H5T_class_t cls) {
  switch (cls) {
    case H5T_STRING: return "string";
    case H5T_BITFIELD: return "bit field";
    case H5T_OPAQUE: return "opaque";
    case H5T_COMPOUND: return "compound";
    case H5T_REFERENCE: return "reference";
    case H5T_ENUM: return "enumeration";
    case H5T_VLEN: return "variable-length";
    case H5T_ARRAY: return "array";
    case H5T_TIME: return "time";
    default: return "unknown";
  }
}

}  // namespace

const std::string& Dataset::name() const { return impl->name; }

// Rank 0, a scalar or null dataspace, gives an empty shape. Errors consume HDF5's error stack into
// the message via take_hdf5_error.
tl::expected<std::vector<std::size_t>, std::string> Dataset::shape() const {
  detail::LibraryLock lock;
  hid_t space = H5Dget_space(impl->id);
  if (space < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5Dataspace>()));
  int rank = H5Sget_simple_extent_ndims(space);
  if (rank < 0) {
    H5Sclose(space);
    return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5DataspaceRank>()));
  }
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  if (rank > 0) H5Sget_simple_extent_dims(space, dims.data(), nullptr);
  H5Sclose(space);
  std::vector<std::size_t> out(dims.begin(), dims.end());
  return out;
}

// Never fails. An unreadable datatype gives the Other class with a fixed description, and its
// error stack is cleared. A 4-byte big-endian float is described as "32-bit float, big-endian".
TypeInfo Dataset::type() const {
  detail::LibraryLock lock;
  TypeInfo info;
  hid_t type = H5Dget_type(impl->id);
  if (type < 0) {
    detail::take_hdf5_error("");
    info.description = "unreadable datatype";
    return info;
  }
  H5T_class_t cls = H5Tget_class(type);
  info.size = H5Tget_size(type);
  H5T_order_t order = H5Tget_order(type);
  info.big_endian = order == H5T_ORDER_BE;
  std::string order_text = info.big_endian ? "big-endian" : "little-endian";
  std::string bits = std::to_string(info.size * 8) + "-bit";
  if (cls == H5T_FLOAT) {
    info.cls = TypeInfo::Class::Float;
    info.is_signed = true;
    info.description = bits + " float, " + order_text;
  } else if (cls == H5T_INTEGER) {
    info.cls = TypeInfo::Class::Integer;
    info.is_signed = H5Tget_sign(type) == H5T_SGN_2;
    info.description = bits + (info.is_signed ? " signed" : " unsigned") + " integer, " + order_text;
  } else {
    info.cls = TypeInfo::Class::Other;
    info.description = class_name(cls) + " (" + std::to_string(info.size) + " bytes)";
  }
  H5Tclose(type);
  return info;
}

namespace {

// A hyperslab of a dataset of extents `dims`: HDF5's start, stride and count per axis and the
// result's shape (index selectors drop their axis).
struct Slab {
  // start, stride and count always have one entry per dataset axis. shape has one only per range
  // axis.
  std::vector<hsize_t> start, stride, count;
  std::vector<std::size_t> shape;
};

// A null selection means the whole dataset: shape equals dims, and the zeroed start, stride and
// count are not used. A range's end is clamped to the extent, and its count is ceil((end - start)
// / step). With extent 10, start 2, no end and step 3, the count is (8 + 2) / 3 = 3, which picks
// indices 2, 5 and 8.
tl::expected<Slab, std::string> plan_slab(const std::string& name, const std::vector<std::size_t>& dims,
                                          const std::vector<Selector>* selection) {
  Slab slab;
  slab.start.resize(dims.size());
  slab.stride.resize(dims.size());
  slab.count.resize(dims.size());
  if (!selection) {
    slab.shape = dims;
    return slab;
  }
  if (selection->size() != dims.size()) {
    return tl::unexpected(read_text<ReadMessage::Hdf5SelectionRank>(selection->size(), name, dims.size()));
  }
  for (std::size_t a = 0; a < dims.size(); ++a) {
    const Selector& s = (*selection)[a];
    if (s.is_index) {
      if (s.index >= dims[a]) {
        return tl::unexpected(read_text<ReadMessage::Hdf5IndexOutOfBounds>(s.index, a, dims[a]));
      }
      slab.start[a] = s.index;
      slab.stride[a] = 1;
      slab.count[a] = 1;
    } else {
      if (s.step == 0) return tl::unexpected(read_text<ReadMessage::Hdf5ZeroStep>(a));
      // A start equal to the extent is allowed and gives an empty axis of count 0. Only a start
      // beyond it is refused.
      if (s.start > dims[a]) return tl::unexpected(read_text<ReadMessage::Hdf5RangeStart>(s.start, a, dims[a]));
      std::size_t end = s.end ? std::min(*s.end, dims[a]) : dims[a];
      std::size_t n = s.start < end ? (end - s.start + s.step - 1) / s.step : 0;
      slab.start[a] = s.start;
      slab.stride[a] = s.step;
      slab.count[a] = n;
      slab.shape.push_back(n);
    }
  }
  return slab;
}

// Reads the slab (all of the dataset when `selection` is null) into `target` as `mem_type`.
tl::expected<void, std::string> read_slab(hid_t dataset, const Slab& slab, bool selected, std::size_t total,
                                          hid_t mem_type, void* target) {
  hid_t file_space = H5Dget_space(dataset);
  if (file_space < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5Dataspace>()));
  hid_t mem_space = H5S_ALL;
  // A selected read chooses the hyperslab in the file space and gives memory a flat 1-D space of
  // `total` elements. The result is packed in HDF5's row-major order of the selection. A rank-0
  // dataset has no axes to select and is read whole.
  if (selected && !slab.start.empty()) {
    if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, slab.start.data(), slab.stride.data(), slab.count.data(),
                            nullptr) < 0) {
      H5Sclose(file_space);
      return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5SelectHyperslab>()));
    }
    hsize_t n = total;
    mem_space = H5Screate_simple(1, &n, nullptr);
  }
  herr_t status =
      H5Dread(dataset, mem_type, mem_space, mem_space == H5S_ALL ? H5S_ALL : file_space, H5P_DEFAULT, target);
  if (mem_space != H5S_ALL) H5Sclose(mem_space);
  // Both spaces are closed before the status is checked, so a failed read leaks neither.
  H5Sclose(file_space);
  if (status < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5ReadDataset>()));
  return {};
}

hid_t memory_type(ElementType type) {
  switch (type) {
    case ElementType::I8: return H5T_NATIVE_INT8;
    case ElementType::U8: return H5T_NATIVE_UINT8;
    case ElementType::I16: return H5T_NATIVE_INT16;
    case ElementType::U16: return H5T_NATIVE_UINT16;
    case ElementType::I32: return H5T_NATIVE_INT32;
    case ElementType::U32: return H5T_NATIVE_UINT32;
    case ElementType::I64: return H5T_NATIVE_INT64;
    case ElementType::U64: return H5T_NATIVE_UINT64;
    case ElementType::F32: return H5T_NATIVE_FLOAT;
    case ElementType::F64: return H5T_NATIVE_DOUBLE;
  }
  return H5T_NATIVE_DOUBLE;
}

}  // namespace

// Floats map only for sizes 4 and 8. Integers map for sizes 1, 2, 4 and 8 by sign. Anything else,
// such as a 2-byte float, gives nullopt.
std::optional<ElementType> TypeInfo::element() const noexcept {
  if (cls == Class::Float) {
    if (size == 4) return ElementType::F32;
    if (size == 8) return ElementType::F64;
    return std::nullopt;
  }
  if (cls != Class::Integer) return std::nullopt;
  switch (size) {
    case 1: return is_signed ? ElementType::I8 : ElementType::U8;
    case 2: return is_signed ? ElementType::I16 : ElementType::U16;
    case 4: return is_signed ? ElementType::I32 : ElementType::U32;
    case 8: return is_signed ? ElementType::I64 : ElementType::U64;
    default: return std::nullopt;
  }
}

// Reads in the dataset's own element type without converting it. The buffer is count times element
// size bytes. A zero-element result returns its shape without calling into HDF5, since an empty
// hyperslab is never selected.
tl::expected<TypedArray, std::string> Dataset::read_typed(const std::vector<Selector>* selection) const {
  detail::LibraryLock lock;
  auto dims = shape();
  if (!dims) return tl::unexpected(dims.error());
  auto slab = plan_slab(impl->name, *dims, selection);
  if (!slab) return tl::unexpected(slab.error());
  const TypeInfo info = type();
  const auto element = info.element();
  if (!element) return tl::unexpected(read_text<ReadMessage::Hdf5TypeMismatch>(info.description, impl->name, "number"));
  const auto checked = detail::checked_element_count(slab->shape, element_size(*element));
  if (!checked) {
    return tl::unexpected(read_text<ReadMessage::Hdf5DatasetTooLarge>(impl->name, detail::shape_list(slab->shape)));
  }
  TypedArray out;
  out.type = *element;
  out.shape = slab->shape;
  out.bytes.resize(*checked * element_size(*element));
  if (*checked == 0) return out;
  auto read = read_slab(impl->id, *slab, selection != nullptr, *checked, memory_type(*element), out.bytes.data());
  if (!read) return tl::unexpected(read.error());
  return out;
}

// Proceeds only on an exact match of class, size and, for integers, signedness. For example, an
// unsigned 16-bit dataset asked for as I16 is refused, and the caller must try another type.
tl::expected<DataArray, std::string> Dataset::read(Native as, const std::vector<Selector>* selection) const {
  detail::LibraryLock lock;
  auto dims_or = shape();
  if (!dims_or) return tl::unexpected(dims_or.error());
  auto slab = plan_slab(impl->name, *dims_or, selection);
  if (!slab) return tl::unexpected(slab.error());
  std::vector<std::size_t> result_shape = slab->shape;

  TypeInfo info = type();
  NativeInfo want = native_info(as);
  bool matches = info.cls == want.cls && info.size == want.size &&
                 (info.cls == TypeInfo::Class::Float || info.is_signed == want.is_signed);
  if (!matches) {
    return tl::unexpected(read_text<ReadMessage::Hdf5TypeMismatch>(info.description, impl->name, want.label));
  }

  // Extents whose product (or byte size) wraps around would make the reader fill a
  // short buffer: such a dataset is refused.
  const auto checked = detail::checked_element_count(result_shape, sizeof(double));
  if (!checked) {
    return tl::unexpected(read_text<ReadMessage::Hdf5DatasetTooLarge>(impl->name, detail::shape_list(result_shape)));
  }
  const std::size_t total = *checked;
  DataArray out;
  out.shape = result_shape;
  // An empty selection returns its shape with no values and without touching HDF5.
  if (total == 0) return out;

  // 64-bit floats are read straight into the result; narrower types through a raw buffer
  // that is then widened.
  std::vector<unsigned char> raw;
  void* target = nullptr;
  if (as == Native::F64) {
    out.values.resize(total);
    target = out.values.data();
  } else {
    raw.resize(total * want.size);
    target = raw.data();
  }
  auto read = read_slab(impl->id, *slab, selection != nullptr, total, native_type(as), target);
  if (!read) return tl::unexpected(read.error());

  switch (as) {
    case Native::F64: break;
    case Native::F32: widen<float>(raw, total, out.values); break;
    case Native::I32: widen<std::int32_t>(raw, total, out.values); break;
    case Native::I16: widen<std::int16_t>(raw, total, out.values); break;
    case Native::U32: widen<std::uint32_t>(raw, total, out.values); break;
    case Native::U16: widen<std::uint16_t>(raw, total, out.values); break;
    case Native::U8: widen<std::uint8_t>(raw, total, out.values); break;
    case Native::I8: widen<std::int8_t>(raw, total, out.values); break;
  }
  return out;
}

namespace {

// Closes an HDF5 identifier with its close function at the end of a scope.
struct Closer {
  // The close function matches the kind of identifier, such as H5Tclose or H5Sclose. Closers in
  // one scope close in reverse order of declaration.
  hid_t id;
  herr_t (*close)(hid_t);
  ~Closer() {
    if (id >= 0) close(id);
  }
};

template <class T>
std::optional<AttributeValue> read_numbers(hid_t attr, hid_t mem_type, std::size_t n) {
  std::vector<T> values(n);
  if (n > 0 && H5Aread(attr, mem_type, values.data()) < 0) return std::nullopt;
  return AttributeValue{std::move(values)};
}

std::optional<AttributeValue> read_strings(hid_t attr, hid_t file_type, std::size_t n) {
  std::vector<std::string> texts;
  // For variable-length strings, the memory type is a variable C string in the file's character
  // set. HDF5 allocates each string. The strings are copied (null becomes "") and then freed with
  // H5Dvlen_reclaim.
  if (H5Tis_variable_str(file_type) > 0) {
    Closer mem{H5Tcopy(H5T_C_S1), H5Tclose};
    if (mem.id < 0 || H5Tset_size(mem.id, H5T_VARIABLE) < 0) return std::nullopt;
    H5Tset_cset(mem.id, H5Tget_cset(file_type));
    std::vector<char*> raw(n, nullptr);
    if (n > 0 && H5Aread(attr, mem.id, raw.data()) < 0) return std::nullopt;
    for (char* p : raw) texts.emplace_back(p ? p : "");
    Closer space{H5Aget_space(attr), H5Sclose};
    if (n > 0) H5Dvlen_reclaim(mem.id, space.id, H5P_DEFAULT, raw.data());
  } else {
    // For fixed-length strings, the memory type is a copy of the file type, so the bytes arrive
    // unconverted. Each string is cut at its first NUL, and trailing blanks are dropped only for
    // space-padded types. With size 8, "abc" followed by five NULs gives "abc".
    const std::size_t size = H5Tget_size(file_type);
    std::vector<char> raw(size * n);
    Closer mem{H5Tcopy(file_type), H5Tclose};
    if (mem.id < 0 || (n > 0 && H5Aread(attr, mem.id, raw.data()) < 0)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      std::string text(raw.data() + i * size, size);
      // Fixed-length strings are padded with NULs (or blanks for space-padded types).
      const auto pad = H5Tget_strpad(file_type);
      const std::size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      if (pad == H5T_STR_SPACEPAD) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
      }
      texts.push_back(std::move(text));
    }
  }
  // A single string becomes a scalar text value. Zero or several strings become a list.
  if (texts.size() == 1) return AttributeValue{std::move(texts.front())};
  return AttributeValue{std::move(texts)};
}

}  // namespace

std::optional<Attribute> Dataset::attribute(const std::string& name) const {
  detail::LibraryLock lock;
  // A result of 0 or below covers both an absent attribute and a failed query. Either way the
  // stack is cleared and nullopt returned.
  if (H5Aexists(impl->id, name.c_str()) <= 0) {
    detail::take_hdf5_error("");
    return std::nullopt;
  }
  Closer attr{H5Aopen(impl->id, name.c_str(), H5P_DEFAULT), H5Aclose};
  if (attr.id < 0) {
    detail::take_hdf5_error("");
    return std::nullopt;
  }
  Closer type{H5Aget_type(attr.id), H5Tclose};
  Closer space{H5Aget_space(attr.id), H5Sclose};
  const hssize_t points = space.id >= 0 ? H5Sget_simple_extent_npoints(space.id) : -1;
  if (type.id < 0 || points < 0) {
    detail::take_hdf5_error("");
    return std::nullopt;
  }
  const auto n = static_cast<std::size_t>(points);
  const std::size_t size = H5Tget_size(type.id);
  std::optional<AttributeValue> value;
  // Integer sizes other than 1, 2, 4 and 8, float sizes other than 4 and 8, and any class besides
  // integer, float and string leave value empty, so the result is nullopt.
  switch (H5Tget_class(type.id)) {
    case H5T_INTEGER: {
      const bool is_signed = H5Tget_sign(type.id) == H5T_SGN_2;
      if (size == 1) {
        value = is_signed ? read_numbers<std::int8_t>(attr.id, H5T_NATIVE_INT8, n)
                          : read_numbers<std::uint8_t>(attr.id, H5T_NATIVE_UINT8, n);
      } else if (size == 2) {
        value = is_signed ? read_numbers<std::int16_t>(attr.id, H5T_NATIVE_INT16, n)
                          : read_numbers<std::uint16_t>(attr.id, H5T_NATIVE_UINT16, n);
      } else if (size == 4) {
        value = is_signed ? read_numbers<std::int32_t>(attr.id, H5T_NATIVE_INT32, n)
                          : read_numbers<std::uint32_t>(attr.id, H5T_NATIVE_UINT32, n);
      } else if (size == 8) {
        value = is_signed ? read_numbers<std::int64_t>(attr.id, H5T_NATIVE_INT64, n)
                          : read_numbers<std::uint64_t>(attr.id, H5T_NATIVE_UINT64, n);
      }
      break;
    }
    case H5T_FLOAT:
      if (size == 4) value = read_numbers<float>(attr.id, H5T_NATIVE_FLOAT, n);
      if (size == 8) value = read_numbers<double>(attr.id, H5T_NATIVE_DOUBLE, n);
      break;
    case H5T_STRING: value = read_strings(attr.id, type.id, n); break;
    default: break;
  }
  // Clears whatever a failed H5Aread left on the stack, so it does not surface in a later error
  // message.
  detail::take_hdf5_error("");
  if (!value) return std::nullopt;
  return Attribute{name, std::move(*value)};
}

tl::expected<File, std::string> File::open_path(const std::filesystem::path& path, std::size_t cache_bytes,
                                                std::size_t cache_slots) {
  detail::LibraryLock lock;
  hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  // Sets the raw-data chunk cache of every dataset in this file to the given slots and bytes, with
  // preemption weight 0.75. The file is opened read-only.
  H5Pset_cache(fapl, 0, cache_slots, cache_bytes, 0.75);
  hid_t id = H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl);
  H5Pclose(fapl);
  if (id < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5OpenFile>()));
  auto impl = std::make_shared<FileImpl>();
  impl->id = id;
  impl->cache_bytes = cache_bytes;
  impl->cache_slots = cache_slots;
  return File{impl};
}

namespace {

// An HDF5 file image read in place: the core driver is handed the caller's bytes
// through image callbacks that never copy, grow or free them. Each image gets its
// own name, since HDF5 tells open in-memory files apart by name.
struct ImageUdata {
  // The caller's bytes and their size, handed to the callbacks below.
  const void* image = nullptr;
  std::size_t size = 0;
};

// HDF5 asks for a buffer on these operations. It gets the caller's bytes themselves, but only when
// the requested size equals the image size. Any other operation or size gets nullptr, which HDF5
// takes as an allocation failure.
void* image_malloc(std::size_t size, H5FD_file_image_op_t op, void* udata) {
  auto* u = static_cast<ImageUdata*>(udata);
  switch (op) {
    case H5FD_FILE_IMAGE_OP_PROPERTY_LIST_SET:
    case H5FD_FILE_IMAGE_OP_PROPERTY_LIST_COPY:
    case H5FD_FILE_IMAGE_OP_PROPERTY_LIST_GET:
    case H5FD_FILE_IMAGE_OP_FILE_OPEN:
      if (size != u->size) return nullptr;
      return const_cast<void*>(u->image);
    default: return nullptr;
  }
}

void* image_memcpy(void* dest, const void* src, std::size_t, H5FD_file_image_op_t, void*) {
  // Source and destination are the same caller bytes: nothing to copy.
  return dest == src ? dest : nullptr;
}

// Refusing to reallocate means the image can never grow.
void* image_realloc(void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }

// The bytes belong to the caller; the user data belongs to the open file record.
herr_t image_free(void*, H5FD_file_image_op_t, void*) { return 0; }
// Property-list copies share one ImageUdata, so freeing it is left to the shared_ptr in FileImpl.
void* udata_copy(void* udata) { return udata; }
herr_t udata_free(void*) { return 0; }

}  // namespace

tl::expected<File, std::string> File::open_image(std::shared_ptr<const void> keep, const void* data, std::size_t size,
                                                 std::size_t cache_bytes, std::size_t cache_slots) {
  detail::LibraryLock lock;
  // Empty or null images are refused before HDF5 is involved.
  if (size == 0 || data == nullptr) {
    return tl::unexpected(read_text<ReadMessage::Hdf5EmptyImage>());
  }
  static unsigned long counter = 0;  // guarded by the library lock
  const std::string name = "velmora_image_" + std::to_string(++counter);
  auto udata = std::make_shared<ImageUdata>(ImageUdata{data, size});
  // The callbacks point at udata.get(). After a successful open, FileImpl::image_udata keeps it
  // alive.
  H5FD_file_image_callbacks_t callbacks = {image_malloc, image_memcpy, image_realloc, image_free,
                                           udata_copy,   udata_free,   udata.get()};
  hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  bool ok =
      fapl >= 0 && H5Pset_fapl_core(fapl, size, 0) >= 0 && H5Pset_cache(fapl, 0, cache_slots, cache_bytes, 0.75) >= 0 &&
      H5Pset_file_image_callbacks(fapl, &callbacks) >= 0 && H5Pset_file_image(fapl, const_cast<void*>(data), size) >= 0;
  // With the core driver and a file image, the name only labels the open file. No file of that
  // name is read from disk.
  hid_t id = ok ? H5Fopen(name.c_str(), H5F_ACC_RDONLY, fapl) : H5I_INVALID_HID;
  if (fapl >= 0) H5Pclose(fapl);
  // On failure, udata and keep are released when this function returns. Nothing refers to them any
  // longer.
  if (id < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5OpenImage>()));
  auto impl = std::make_shared<FileImpl>();
  impl->id = id;
  impl->keep = std::move(keep);
  impl->image_udata = std::move(udata);
  impl->cache_bytes = cache_bytes;
  impl->cache_slots = cache_slots;
  return File{impl};
}

tl::expected<Dataset, std::string> File::dataset(const std::string& name) const {
  detail::LibraryLock lock;
  hid_t dapl = H5Pcreate(H5P_DATASET_ACCESS);
  // Each dataset gets the chunk cache stored on its file. The preemption weight is left at HDF5's
  // default here.
  H5Pset_chunk_cache(dapl, impl->cache_slots, impl->cache_bytes, H5D_CHUNK_CACHE_W0_DEFAULT);
  hid_t id = H5Dopen2(impl->id, name.c_str(), dapl);
  H5Pclose(dapl);
  if (id < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5OpenDataset>(name)));
  auto ds = std::make_shared<DatasetImpl>();
  ds->id = id;
  ds->file = impl;
  ds->name = name;
  return Dataset{ds};
}

// Opens the dataset and discards it. A failed open's error text is consumed and dropped.
bool File::has_dataset(const std::string& name) const { return dataset(name).has_value(); }

}  // namespace hollin::h5

namespace hollin {

tl::expected<DataArray, Error> read_hdf5_dataset_as_f64(const h5::Dataset& dataset,
                                                        const std::optional<std::vector<Selector>>& selection) {
  // Because read() accepts only an exact type match, trying these in order finds the type the
  // dataset is stored in, and the first success is returned. A 16-bit unsigned dataset fails F64,
  // F32, I32, I16 and U32 and succeeds at U16. 64-bit integer datasets match no rung.
  static constexpr std::array<h5::Native, 8> kLadder = {h5::Native::F64, h5::Native::F32, h5::Native::I32,
                                                        h5::Native::I16, h5::Native::U32, h5::Native::U16,
                                                        h5::Native::U8,  h5::Native::I8};
  std::string retained;
  for (std::size_t rung = 0; rung < kLadder.size(); ++rung) {
    auto result = dataset.read(kLadder[rung], selection ? &*selection : nullptr);
    if (result) return std::move(*result);
    // The last rung's own error is dropped: the unsigned 8-bit rung's text stays.
    if (rung + 1 < kLadder.size()) retained = std::move(result.error());
  }
  return tl::unexpected(Error::hdf5(std::move(retained)));
}

}  // namespace hollin
