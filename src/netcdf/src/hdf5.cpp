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
  hid_t id = H5I_INVALID_HID;
  std::shared_ptr<const void> keep;   // owner of an in-memory image
  std::shared_ptr<void> image_udata;  // image callbacks' data, released after the close
  std::size_t cache_bytes = 0;
  std::size_t cache_slots = 0;
  ~FileImpl() {
    detail::LibraryLock lock;
    if (id >= 0) H5Fclose(id);
  }
};

struct DatasetImpl {
  hid_t id = H5I_INVALID_HID;
  std::shared_ptr<FileImpl> file;
  std::string name;
  ~DatasetImpl() {
    detail::LibraryLock lock;
    if (id >= 0) H5Dclose(id);
  }
};

namespace {

struct NativeInfo {
  std::string_view label;
  TypeInfo::Class cls;
  std::size_t size;
  bool is_signed;
};

NativeInfo native_info(Native as) {
  switch (as) {
    case Native::F64: return {"64-bit float", TypeInfo::Class::Float, 8, true};
    case Native::F32: return {"32-bit float", TypeInfo::Class::Float, 4, true};
    case Native::I32: return {"32-bit signed integer", TypeInfo::Class::Integer, 4, true};
    case Native::I16: return {"16-bit signed integer", TypeInfo::Class::Integer, 2, true};
    case Native::U32: return {"32-bit unsigned integer", TypeInfo::Class::Integer, 4, false};
    case Native::U16: return {"16-bit unsigned integer", TypeInfo::Class::Integer, 2, false};
    case Native::U8: return {"8-bit unsigned integer", TypeInfo::Class::Integer, 1, false};
    case Native::I8: return {"8-bit signed integer", TypeInfo::Class::Integer, 1, true};
  }
  return {"?", TypeInfo::Class::Other, 0, false};
}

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
  std::string order_text = order == H5T_ORDER_BE ? "big-endian" : "little-endian";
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

tl::expected<DataArray, std::string> Dataset::read(Native as, const std::vector<Selector>* selection) const {
  detail::LibraryLock lock;
  auto dims_or = shape();
  if (!dims_or) return tl::unexpected(dims_or.error());
  const std::vector<std::size_t>& dims = *dims_or;

  std::vector<std::size_t> result_shape;
  std::vector<hsize_t> start(dims.size()), stride(dims.size()), count(dims.size());
  if (selection) {
    if (selection->size() != dims.size()) {
      return tl::unexpected(read_text<ReadMessage::Hdf5SelectionRank>(selection->size(), impl->name, dims.size()));
    }
    for (std::size_t a = 0; a < dims.size(); ++a) {
      const Selector& s = (*selection)[a];
      if (s.is_index) {
        if (s.index >= dims[a]) {
          return tl::unexpected(read_text<ReadMessage::Hdf5IndexOutOfBounds>(s.index, a, dims[a]));
        }
        start[a] = s.index;
        stride[a] = 1;
        count[a] = 1;
      } else {
        if (s.step == 0) {
          return tl::unexpected(read_text<ReadMessage::Hdf5ZeroStep>(a));
        }
        if (s.start > dims[a]) {
          return tl::unexpected(read_text<ReadMessage::Hdf5RangeStart>(s.start, a, dims[a]));
        }
        std::size_t end = s.end ? std::min(*s.end, dims[a]) : dims[a];
        std::size_t n = s.start < end ? (end - s.start + s.step - 1) / s.step : 0;
        start[a] = s.start;
        stride[a] = s.step;
        count[a] = n;
        result_shape.push_back(n);
      }
    }
  } else {
    result_shape = dims;
  }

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
  hid_t file_space = H5Dget_space(impl->id);
  if (file_space < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5Dataspace>()));
  hid_t mem_space = H5S_ALL;
  if (selection && !dims.empty()) {
    if (H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start.data(), stride.data(), count.data(), nullptr) < 0) {
      H5Sclose(file_space);
      return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5SelectHyperslab>()));
    }
    hsize_t n = total;
    mem_space = H5Screate_simple(1, &n, nullptr);
  }
  herr_t status =
      H5Dread(impl->id, native_type(as), mem_space, mem_space == H5S_ALL ? H5S_ALL : file_space, H5P_DEFAULT, target);
  if (mem_space != H5S_ALL) H5Sclose(mem_space);
  H5Sclose(file_space);
  if (status < 0) return tl::unexpected(detail::take_hdf5_error(read_text<ReadMessage::Hdf5ReadDataset>()));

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

tl::expected<File, std::string> File::open_path(const std::filesystem::path& path, std::size_t cache_bytes,
                                                std::size_t cache_slots) {
  detail::LibraryLock lock;
  hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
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
  const void* image = nullptr;
  std::size_t size = 0;
};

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

void* image_realloc(void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }

// The bytes belong to the caller; the user data belongs to the open file record.
herr_t image_free(void*, H5FD_file_image_op_t, void*) { return 0; }
void* udata_copy(void* udata) { return udata; }
herr_t udata_free(void*) { return 0; }

}  // namespace

tl::expected<File, std::string> File::open_image(std::shared_ptr<const void> keep, const void* data, std::size_t size,
                                                 std::size_t cache_bytes, std::size_t cache_slots) {
  detail::LibraryLock lock;
  if (size == 0 || data == nullptr) {
    return tl::unexpected(read_text<ReadMessage::Hdf5EmptyImage>());
  }
  static unsigned long counter = 0;  // guarded by the library lock
  const std::string name = "velmora_image_" + std::to_string(++counter);
  auto udata = std::make_shared<ImageUdata>(ImageUdata{data, size});
  H5FD_file_image_callbacks_t callbacks = {image_malloc, image_memcpy, image_realloc, image_free,
                                           udata_copy,   udata_free,   udata.get()};
  hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  bool ok =
      fapl >= 0 && H5Pset_fapl_core(fapl, size, 0) >= 0 && H5Pset_cache(fapl, 0, cache_slots, cache_bytes, 0.75) >= 0 &&
      H5Pset_file_image_callbacks(fapl, &callbacks) >= 0 && H5Pset_file_image(fapl, const_cast<void*>(data), size) >= 0;
  hid_t id = ok ? H5Fopen(name.c_str(), H5F_ACC_RDONLY, fapl) : H5I_INVALID_HID;
  if (fapl >= 0) H5Pclose(fapl);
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

bool File::has_dataset(const std::string& name) const { return dataset(name).has_value(); }

}  // namespace hollin::h5

namespace hollin {

tl::expected<DataArray, Error> read_hdf5_dataset_as_f64(const h5::Dataset& dataset,
                                                        const std::optional<std::vector<Selector>>& selection) {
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
