// Opening archive files (through the facade or as memory-mapped HDF5) and reading
// their float datasets as 64-bit values.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_internal.hpp"

namespace velmora_io::earth2_archive::detail {

namespace {
// Both values go to hollin::h5::File::open_image for every mapped file; 67108864 bytes is 64 MiB.
constexpr std::size_t kCacheBytes = 67108864;
constexpr std::size_t kCacheSlots = 521;
}  // namespace

// Example: errno 2 gives the strerror text followed by " (os error 2)".
std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string display(const std::filesystem::path& path) {
  // Invalid sequences become U+FFFD, one per maximal invalid subpart (Unicode 3-7).
  const std::string& raw = path.native();
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    // ASCII bytes are copied as they are. Each lead byte sets the sequence length and, through lo
    // and hi, a narrower range for the second byte. These ranges reject overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // len stays 0 for stray continuation bytes and for C0, C1 and F5-FF, so each of these becomes
    // one U+FFFD.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c == 0xE0) {
      len = 3;
      lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
      len = 3;
    else if (c == 0xED) {
      len = 3;
      hi = 0x9F;
    } else if (c == 0xF0) {
      len = 4;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
      len = 4;
    else if (c == 0xF4) {
      len = 4;
      hi = 0x8F;
    }
    // k counts the bytes used. The loop stops at the first out-of-range byte or at the end of
    // input, and that byte is left to start the next round. Example: E2 82 41 gives k=2, one
    // U+FFFD, then "A".
    std::size_t k = 1;
    if (len > 0) {
      for (; k < len && i + k < n; ++k) {
        const unsigned char b = s[i + k];
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
      }
    }
    if (len > 0 && k == len) {
      out.append(raw, i, len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
  return out;
}

// stat follows symbolic links; any stat failure counts as no file.
bool regular_file_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

hollin::OpenOptions standard_options() { return hollin::OpenOptions::standard(); }

Res<hollin::File> open_file(std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path) {
  // When path names an existing regular file, bytes is ignored and the file is opened from disk.
  auto opened = (path && regular_file_exists(*path)) ? hollin::File::open_with_options(*path, standard_options())
                                                     : hollin::File::from_bytes_with_options(bytes, standard_options());
  if (!opened) return fail(opened.error().to_string());
  return std::move(*opened);
}

// The whole file is mapped read-only and shared. The descriptor is closed once open_image returns,
// because a mapping stays valid after its descriptor is closed. A zero-size file is not mapped,
// since mmap rejects length 0; open_image then gets null data and size 0.
Res<Hdf5Handle> open_hdf5_mmap(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail<ArchiveMessage::OpenForMmap>(display(path), os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail<ArchiveMessage::MmapFailed>(display(path), os_error_text(err));
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::shared_ptr<const void> mapping;
  const void* data = nullptr;
  if (size > 0) {
    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      return fail<ArchiveMessage::MmapFailed>(display(path), os_error_text(err));
    }
    data = addr;
    // The deleter unmaps with the captured size once the last owner of mapping, including the one
    // passed to open_image, releases it.
    mapping = std::shared_ptr<const void>(addr, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  }
  auto file = hollin::h5::File::open_image(mapping, data, size, kCacheBytes, kCacheSlots);
  ::close(fd);
  if (!file) {
    return fail<ArchiveMessage::OpenHdf5Path>(display(path), file.error());
  }
  auto handle = std::make_shared<MappedHdf5>();
  handle->file = std::move(*file);
  handle->path = path;
  // Device, inode and size are kept for ensure_mapping_intact, which compares them with a fresh
  // stat.
  handle->device = st.st_dev;
  handle->inode = st.st_ino;
  handle->size = static_cast<std::uint64_t>(st.st_size);
  handle->mtime = st.st_mtim;
  return handle;
}

Res<void> ensure_mapping_intact(const MappedHdf5& mapped) {
  struct stat st {};
  // Only a file with the same device and inode whose size dropped is an error. A file replaced
  // under the same path has a new inode, so it passes.
  if (::stat(mapped.path.c_str(), &st) != 0) return {};  // replaced or removed: the pages stay
  if (st.st_dev == mapped.device && st.st_ino == mapped.inode && static_cast<std::uint64_t>(st.st_size) < mapped.size) {
    return fail<ArchiveMessage::FileShrank>(display(mapped.path), mapped.size, st.st_size);
  }
  return {};
}

Res<std::vector<std::size_t>> hdf5_dataset_shape(const hollin::h5::Dataset& dataset) {
  auto shape = dataset.shape();
  if (!shape) return fail(shape.error());
  return std::move(*shape);
}

namespace {

Res<std::vector<double>> read_values(const hollin::h5::Dataset& dataset,
                                     const std::vector<hollin::Selector>* selection) {
  hollin::h5::TypeInfo type = dataset.type();
  hollin::h5::Native as;
  // Only 8-byte and 4-byte float datasets are accepted; both are returned as doubles.
  if (type.cls == hollin::h5::TypeInfo::Class::Float && type.size == 8) {
    as = hollin::h5::Native::F64;
  } else if (type.cls == hollin::h5::TypeInfo::Class::Float && type.size == 4) {
    as = hollin::h5::Native::F32;
  } else {
    return fail<ArchiveMessage::UnsupportedDtype>(dataset.name(), type.description);
  }
  auto data = dataset.read(as, selection);
  if (!data) {
    // Whole-dataset read errors get the dataset name added; slice read errors are passed on as
    // they are.
    if (selection == nullptr) return fail<ArchiveMessage::DatasetRead>(dataset.name(), data.error());
    return fail(data.error());
  }
  return std::move(data->values);
}

}  // namespace

Res<std::vector<double>> read_hdf5_values_f64(const hollin::h5::Dataset& dataset) {
  return read_values(dataset, nullptr);
}

Res<std::vector<double>> read_hdf5_values_f64_slice(const hollin::h5::Dataset& dataset,
                                                    const std::vector<hollin::Selector>& sel) {
  return read_values(dataset, &sel);
}

Res<std::vector<double>> read_hdf5_named_values_f64(const hollin::h5::File& file, const std::string& name) {
  auto dataset = file.dataset(name);
  if (!dataset) return fail<ArchiveMessage::OpenFailed>(name, dataset.error());
  return read_hdf5_values_f64(*dataset);
}

std::vector<hollin::Selector> member_plane_selection(std::size_t member) {
  return {hollin::Selector::at(member), hollin::Selector::range(0), hollin::Selector::range(0)};
}

// Example: {2, 721, 1440} gives "[2, 721, 1440]"; an empty shape gives "[]".
std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

Res<bool> has_variable(const Earth2DataFile& file, const std::string& name) {
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    // A shrunken mapped file returns an error instead of an answer about the dataset.
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    return (*h)->file.has_dataset(name);
  }
  return std::get<hollin::File>(file).variable(name).has_value();
}

}  // namespace velmora_io::earth2_archive::detail
