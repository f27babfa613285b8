/*
 * Opens netCDF files, from a path or from bytes, into a File that pairs a netCDF-C reader with an
 * optional HDF5 view for netCDF-4 files. Each open sniffs the leading bytes to pick classic or
 * netCDF-4, opens through netCDF-C under the library lock, then passes the reader to `around`,
 * which infers dimension overrides and opens the view. Queries and reads go to the netCDF-C
 * reader. The two f64 array reads fall back to the HDF5 view when netCDF-C fails or lacks the
 * variable. In-memory bytes are shared by reader and view, and each keeps a reference to them.
 */
#include "hollin/file.hpp"

#include <fcntl.h>
#include <netcdf.h>
#include <netcdf_mem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "library_lock.hpp"
#include "messages.hpp"
#include "nc_reader.hpp"

namespace hollin {

namespace {

// Cache settings for the HDF5 view only. netCDF-C's chunk cache comes from OpenOptions instead.
constexpr std::size_t kViewCacheBytes = 67108864;
constexpr std::size_t kViewCacheSlots = 521;

ReaderError errno_error(int err) {
  return reader_error::Io{detail::read_text<detail::ReadMessage::OsError>(std::strerror(err), err)};
}

// What a path that is no regular file holds, for messages.
const char* non_file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something other than a file";
}

// *magic is written even when the check fails. Any kind other than BadVersion or Invalid is
// accepted, and the caller maps only Hdf5 to netCDF-4.
tl::expected<void, ReaderError> check_magic(std::span<const std::uint8_t> head, detail::Magic* magic) {
  std::uint8_t version = 0;
  *magic = detail::detect_magic(head, &version);
  if (*magic == detail::Magic::BadVersion) return tl::unexpected(reader_error::UnsupportedVersion{version});
  if (*magic == detail::Magic::Invalid) return tl::unexpected(reader_error::InvalidMagic{});
  return {};
}

// Failures of netCDF-4 files are reported as HDF5 errors, and classic failures as invalid data,
// both with netCDF-C's text.
ReaderError open_error(int status, FileKind kind) {
  if (kind == FileKind::Netcdf4) return reader_error::Hdf5{nc_strerror(status)};
  return reader_error::InvalidData{nc_strerror(status)};
}

}  // namespace

// The overrides are inferred before the reader is moved into the File. The view is opened only for
// netCDF-4. A failed view open is dropped silently, leaving hdf5_ empty, so the HDF5 fallbacks are
// simply unavailable.
template <class OpenView>
File File::around(std::shared_ptr<detail::NcFile> reader, OpenView open_view) {
  File file;
  file.overrides_ = std::make_shared<const DimensionOverrides>(detail::infer_dimension_overrides(*reader));
  const bool netcdf4 = reader->kind == FileKind::Netcdf4;
  file.reader_ = std::move(reader);
  if (netcdf4) {
    if (auto view = open_view()) file.hdf5_ = std::move(*view);
  }
  return file;
}

FileKind File::kind() const noexcept { return reader_->kind; }

tl::expected<File, Error> File::open_with_options(const std::filesystem::path& path, const OpenOptions& options) {
  const std::string& native = path.native();
  // A NUL would cut the name short in the C string handed to open and nc_open, so such a path is
  // refused.
  if (native.find('\0') != std::string::npos) {
    return tl::unexpected(Error::netcdf(reader_error::Io{detail::read_text<detail::ReadMessage::NulInFileName>()}));
  }
  // The leading bytes decide the kind before netCDF-C sees the path. The open never waits (a FIFO
  // without a writer, a device), and only a regular file is read at all.
  std::uint8_t head[8] = {0};
  std::size_t got = 0;
  {
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return tl::unexpected(Error::netcdf(errno_error(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return tl::unexpected(Error::netcdf(errno_error(err)));
    }
    // A directory gets the EISDIR errno text. FIFOs, sockets and devices get NotRegularFile naming
    // their kind.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      if (S_ISDIR(st.st_mode)) return tl::unexpected(Error::netcdf(errno_error(EISDIR)));
      return tl::unexpected(Error::netcdf(
          reader_error::Io{detail::read_text<detail::ReadMessage::NotRegularFile>(non_file_kind(st.st_mode))}));
    }
    // Reads up to 8 bytes and retries on EINTR. At end of file it stops, so a shorter file passes
    // only `got` bytes to check_magic.
    while (got < sizeof head) {
      ssize_t n = ::read(fd, head + got, sizeof head - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return tl::unexpected(Error::netcdf(errno_error(err)));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  detail::Magic magic;
  if (auto ok = check_magic(std::span<const std::uint8_t>(head, got), &magic); !ok) {
    return tl::unexpected(Error::netcdf(ok.error()));
  }
  FileKind kind = magic == detail::Magic::Hdf5 ? FileKind::Netcdf4 : FileKind::Classic;

  auto reader = std::make_shared<detail::NcFile>();
  reader->kind = kind;
  reader->lenient_attributes = options.lenient_attributes;
  {
    // nc_set_chunk_cache sets netCDF-C's default for files opened afterwards. It and nc_open sit
    // under one lock hold, so another thread's setting cannot come between them.
    detail::LibraryLock lock;
    if (kind == FileKind::Netcdf4) {
      nc_set_chunk_cache(options.chunk_cache_bytes, options.chunk_cache_slots, 0.75f);
    }
    int ncid = -1;
    // netCDF-C opens the path itself. The descriptor used for sniffing is already closed.
    int status = nc_open(native.c_str(), NC_NOWRITE, &ncid);
    if (status != NC_NOERR) {
      return tl::unexpected(Error::netcdf(open_error(status, kind)));
    }
    reader->ncid = ncid;
  }

  // The view is opened from the same path independently of netCDF-C, and only path_ is recorded
  // afterwards.
  File file = around(std::move(reader), [&] { return h5::File::open_path(path, kViewCacheBytes, kViewCacheSlots); });
  file.path_ = path;
  return file;
}

namespace {

// netCDF-C reads classic headers in whole blocks and may ask for bytes past the end of a short
// file; a file read from disk yields zeros there, so a classic file is read from a copy padded
// with zeros (the header's own counts say where the data ends).
std::shared_ptr<const std::vector<std::uint8_t>> padded_copy(std::span<const std::uint8_t> bytes) {
  // Reserving first lets assign and resize share one allocation. A 100-byte input becomes a
  // 65636-byte buffer whose last 65536 bytes are zero.
  auto padded = std::make_shared<std::vector<std::uint8_t>>();
  padded->reserve(bytes.size() + 65536);
  padded->assign(bytes.begin(), bytes.end());
  padded->resize(bytes.size() + 65536, 0);
  return padded;
}

}  // namespace

// The bytes are always copied, padded for classic or plainly for netCDF-4, so the caller's span
// need not outlive the File.
tl::expected<File, Error> File::from_bytes_with_options(std::span<const std::uint8_t> bytes,
                                                        const OpenOptions& options) {
  detail::Magic magic;
  if (auto ok = check_magic(bytes, &magic); !ok) return tl::unexpected(Error::netcdf(ok.error()));
  const FileKind kind = magic == detail::Magic::Hdf5 ? FileKind::Netcdf4 : FileKind::Classic;
  return open_memory(kind == FileKind::Classic
                         ? padded_copy(bytes)
                         : std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()),
                     kind, options);
}

tl::expected<File, Error> File::from_shared_bytes_with_options(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                               const OpenOptions& options) {
  // A null pointer is treated like empty bytes and goes through the same magic check. netCDF-4
  // bytes are then used without a copy.
  if (!bytes) bytes = std::make_shared<const std::vector<std::uint8_t>>();
  detail::Magic magic;
  if (auto ok = check_magic(*bytes, &magic); !ok) return tl::unexpected(Error::netcdf(ok.error()));
  const FileKind kind = magic == detail::Magic::Hdf5 ? FileKind::Netcdf4 : FileKind::Classic;
  if (kind == FileKind::Classic) bytes = padded_copy(*bytes);
  return open_memory(std::move(bytes), kind, options);
}

tl::expected<File, Error> File::open_memory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, FileKind kind,
                                            const OpenOptions& options) {
  // For classic files this size includes the zero padding, so netCDF-C may read into it.
  const std::size_t data_size = bytes->size();
  auto reader = std::make_shared<detail::NcFile>();
  reader->kind = kind;
  reader->lenient_attributes = options.lenient_attributes;
  reader->bytes = bytes;
  {
    detail::LibraryLock lock;
    if (kind == FileKind::Netcdf4) {
      nc_set_chunk_cache(options.chunk_cache_bytes, options.chunk_cache_slots, 0.75f);
    }
    // HDF5 tells open files apart by name: every in-memory file gets its own.
    static std::atomic<unsigned long> counter{0};
    // The counter is atomic and static, so names stay unique across threads and across every open
    // in the process.
    const std::string name = "<memory " + std::to_string(++counter) + ">";
    int ncid = -1;
    // Opened read-only: netCDF-C reads the bytes in place and never writes them.
    int status = nc_open_mem(name.c_str(), NC_NOWRITE, data_size, const_cast<std::uint8_t*>(bytes->data()), &ncid);
    if (status != NC_NOERR) return tl::unexpected(Error::netcdf(open_error(status, kind)));
    reader->ncid = ncid;
  }

  // The view reads the same immutable bytes; it holds a reference to them.
  File file = around(std::move(reader), [&] {
    // The shared_ptr to the bytes becomes the view's keep reference, so the buffer lives as long
    // as either reader or view.
    return h5::File::open_image(bytes, bytes->data(), bytes->size(), kViewCacheBytes, kViewCacheSlots);
  });
  return file;
}

// A name that is not found and a variable that cannot be built both give nullopt. The cause is not
// reported.
std::optional<Variable> File::variable(std::string_view name) const {
  auto ref = detail::find_variable(*reader_, name);
  if (!ref) return std::nullopt;
  auto var = detail::make_variable(reader_, *overrides_, *ref, std::string(name));
  if (!var) return std::nullopt;
  return std::move(*var);
}

std::optional<Attribute> File::attribute(std::string_view name) const {
  auto where = detail::resolve_name(*reader_, name);
  if (!where) return std::nullopt;
  // The name resolves to a location and an attribute name. The attribute is read with NC_GLOBAL,
  // so it is a location-level attribute, not a variable's.
  auto att = detail::read_attribute(*reader_, where->first, NC_GLOBAL, where->second);
  if (!att) return std::nullopt;
  return std::move(*att);
}

std::optional<Dimension> File::dimension(std::string_view name) const {
  auto dim = detail::find_dimension(*reader_, name);
  if (!dim) return std::nullopt;
  // An inferred override replaces the size netCDF-C reports for that dimension.
  if (auto it = overrides_->find(dim->name); it != overrides_->end()) dim->size = it->second;
  return std::move(*dim);
}

// netCDF-C is tried first. If the view has a dataset of that name, it is tried next. When both
// fail, the netCDF-C error is returned and the HDF5 one is discarded.
tl::expected<DataArray, Error> File::read_array_f64(std::string_view name) const {
  auto data = detail::read_whole(*reader_, name);
  if (data) return std::move(*data);
  if (hdf5_) {
    if (auto ds = hdf5_->dataset(std::string(name))) {
      if (auto fallback = read_hdf5_dataset_as_f64(*ds, std::nullopt)) return std::move(*fallback);
    }
  }
  return tl::unexpected(Error::netcdf(std::move(data.error())));
}

// Rank 2 or lower is read whole, and higher ranks read only their first record. A variable unknown
// to netCDF-C is looked up in the view with the same rank rule, and that fallback's own error is
// returned.
tl::expected<DataArray, Error> File::read_array_f64_first_record_or_all(std::string_view name) const {
  auto ref = detail::find_variable(*reader_, name);
  if (ref) {
    auto rank = detail::variable_rank(*reader_, *ref);
    if (!rank) return tl::unexpected(Error::netcdf(rank.error()));
    if (*rank <= 2) return read_array_f64(name);
    auto data = detail::read_selection(*reader_, name, first_record_selection(static_cast<std::size_t>(*rank)));
    if (!data) return tl::unexpected(Error::netcdf(std::move(data.error())));
    return std::move(*data);
  }
  if (hdf5_) {
    if (auto ds = hdf5_->dataset(std::string(name))) {
      auto shape = ds->shape();
      if (!shape) return tl::unexpected(Error::hdf5(shape.error()));
      std::optional<std::vector<Selector>> selection;
      if (shape->size() > 2) selection = first_record_selection(shape->size());
      return read_hdf5_dataset_as_f64(*ds, selection);
    }
  }
  return tl::unexpected(Error::variable_not_found(std::string(name)));
}

// Unlike the two f64 reads above, these selection and typed reads have no HDF5 fallback.
tl::expected<DataArray, Error> File::read_selection_f64(std::string_view name,
                                                        const std::vector<Selector>& selection) const {
  auto data = detail::read_selection(*reader_, name, selection);
  if (!data) return tl::unexpected(Error::netcdf(std::move(data.error())));
  return std::move(*data);
}

tl::expected<TypedArray, Error> File::read_typed(std::string_view name, const std::vector<Selector>* selection) const {
  auto data = detail::read_typed(*reader_, name, selection);
  if (!data) return tl::unexpected(Error::netcdf(std::move(data.error())));
  return std::move(*data);
}

// A linear search that returns the first attribute with the name. The pointer stays valid only
// while `attributes` is unchanged.
const Attribute* Variable::attribute(std::string_view attr_name) const {
  for (const Attribute& a : attributes) {
    if (a.name == attr_name) return &a;
  }
  return nullptr;
}

tl::expected<std::vector<double>, Error> Variable::values_f64() const {
  // lookup_name, when set, is the name used in the file. Otherwise the variable's own name is
  // used.
  auto data = detail::read_whole(*file, lookup_name.empty() ? name : lookup_name);
  if (!data) return tl::unexpected(Error::netcdf(std::move(data.error())));
  return std::move(data->values);
}

tl::expected<TypedArray, Error> Variable::values_typed() const {
  auto data = detail::read_typed(*file, lookup_name.empty() ? name : lookup_name, nullptr);
  if (!data) return tl::unexpected(Error::netcdf(std::move(data.error())));
  return std::move(*data);
}

}  // namespace hollin
