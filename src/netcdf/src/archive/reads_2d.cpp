// 2-D field reads of archive variables on the archive grid: whole 2-D variables,
// the first plane of a record or member axis, or one chosen member plane; with the
// per-thread cache of memory-mapped files for facade files opened by path.

#include <sys/stat.h>

#include <map>

#include "archive_internal.hpp"

namespace velmora_io::earth2_archive::detail {

namespace {

// Paths compared component by component: repeated separators, a trailing separator
// and "." components do not make a different key. No link resolution.
std::string path_key(const std::filesystem::path& path) {
  // Builds the key by walking the path's elements, skipping empty ones and any "." after the
  // first, and joining the rest with '/'. For example, "/data//x/./f.nc/" iterates as "/", "data",
  // "x", ".", "f.nc", "" and gives "/data/x/f.nc". A leading "." is kept, so "./f.nc" and "f.nc"
  // are different keys.
  std::string key;
  bool first = true;
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || (s == "." && !first)) continue;
    // No separator is added after a root "/" element, because it already ends in one.
    if (!key.empty() && key.back() != '/') key.push_back('/');
    key += s;
    first = false;
  }
  return key;
}

// Maps path keys to open mappings. An entry stays until cached_handle finds its file changed, or
// until the thread ends.
struct PathCache {
  std::map<std::string, Hdf5Handle> entries;
};

PathCache& path_cache() {
  // thread_local gives each thread its own map, so lookups need no lock and one thread never
  // receives a mapping another thread's cache opened.
  thread_local PathCache cache;
  return cache;
}

// A cached mapping is used again only while the file on disk is the one mapped; a
// file that shrank under its mapping is refused (its pages would fault on access).
Res<Hdf5Handle> cached_handle(const std::filesystem::path& path) {
  PathCache& cache = path_cache();
  const std::string key = path_key(path);
  auto it = cache.entries.find(key);
  if (it != cache.entries.end()) {
    const MappedHdf5& m = *it->second;
    struct stat st {};
    // The cached mapping is reused only when device, inode, size and modification time, to the
    // nanosecond, all equal what was recorded when the file was mapped. A failed stat counts as a
    // mismatch.
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == m.device && st.st_ino == m.inode &&
        static_cast<std::uint64_t>(st.st_size) == m.size && st.st_mtim.tv_sec == m.mtime.tv_sec &&
        st.st_mtim.tv_nsec == m.mtime.tv_nsec) {
      return it->second;
    }
    // The stale entry is erased in either case. If its mapping is no longer intact, that error is
    // returned instead of remapping the path.
    auto intact = ensure_mapping_intact(m);
    cache.entries.erase(it);
    if (!intact) return tl::unexpected(intact.error());
  }
  auto opened = open_hdf5_mmap(path);
  // A failed open is neither cached nor reported, so the next read of the same path tries to map
  // it again.
  if (!opened) return Hdf5Handle{};  // absent: the caller reads through the facade
  cache.entries.emplace(key, *opened);
  return *opened;
}

// The shape rules shared by the mapped-file and path routes.
Res<std::optional<std::vector<double>>> read_by_shape(const hollin::h5::Dataset& dataset, const Earth2Grid& grid,
                                                      const std::string& name, std::optional<std::size_t> member) {
  auto shape = hdf5_dataset_shape(dataset);
  if (!shape) return tl::unexpected(shape.error());
  const std::size_t n = grid.nx * grid.ny;
  const auto& s = *shape;
  // plane3 means rank 3 with trailing axes (ny, nx). The leading axis is the record or member
  // axis, and the member must lie below its extent.
  const bool plane3 = s.size() == 3 && s[1] == grid.ny && s[2] == grid.nx;
  Res<std::vector<double>> values = std::vector<double>{};
  if (!member) {
    // Without a member, a flat vector of nx*ny values or a (ny, nx) matrix is read whole. For nx=4
    // and ny=3 that is [12] or [3, 4]. A [k, 3, 4] variable with k ≥ 1 yields plane 0, and [0, 3,
    // 4] is an error.
    if ((s.size() == 1 && s[0] == n) || (s.size() == 2 && s[0] == grid.ny && s[1] == grid.nx)) {
      values = read_hdf5_values_f64(dataset);
    } else if (plane3 && s[0] >= 1) {
      values = read_hdf5_values_f64_slice(dataset, member_plane_selection(0));
    } else if (plane3) {
      return fail<ArchiveMessage::EmptyMemberDimension>(name);
    } else {
      // Any other shape gives an empty optional, which callers treat like a missing dataset rather
      // than an error.
      return std::optional<std::vector<double>>{};
    }
  } else {
    const std::size_t m = *member;
    if (!plane3) {
      return fail<ArchiveMessage::MemberSelectorShape>(m, name, shape_text(s), grid.ny, grid.nx);
    }
    if (m >= s[0]) {
      return fail<ArchiveMessage::MemberBeyondVariable>(m, name, s[0]);
    }
    values = read_hdf5_values_f64_slice(dataset, member_plane_selection(m));
  }
  if (!values) return tl::unexpected(values.error());
  // The count is checked after the read as well, and before reorder_lon, which therefore sees
  // exactly nx*ny values.
  if (values->size() != n) {
    return fail<ArchiveMessage::ValueCount>(name, values->size(), n);
  }
  return std::optional<std::vector<double>>(reorder_lon(std::move(*values), grid));
}

}  // namespace

// Counts only the calling thread's entries, since the cache is per thread.
std::size_t path_cache_size() { return path_cache().entries.size(); }

Res<std::optional<std::vector<double>>> read_hdf5_2d(const hollin::h5::File& file, const Earth2Grid& grid,
                                                     const std::string& name, std::optional<std::size_t> member) {
  auto dataset = file.dataset(name);
  if (!dataset) return std::optional<std::vector<double>>{};
  return read_by_shape(*dataset, grid, name, member);
}

// This is the fast route for facade files opened by path. A file without a path, or one that
// cannot be mapped, gives an empty optional so the caller reads through the facade. A mapping that
// is no longer intact is an error.
Res<std::optional<std::vector<double>>> read_hdf5_path_2d(const hollin::File& file, const Earth2Grid& grid,
                                                          const std::string& name, std::optional<std::size_t> member) {
  if (!file.path()) return std::optional<std::vector<double>>{};
  auto handle = cached_handle(*file.path());
  if (!handle) return tl::unexpected(handle.error());
  if (!*handle) return std::optional<std::vector<double>>{};
  Hdf5Handle keep = *handle;  // keeps the mapping alive for this read
  auto dataset = keep->file.dataset(name);
  if (!dataset) return std::optional<std::vector<double>>{};
  return read_by_shape(*dataset, grid, name, member);
}

// An HDF5 handle is checked for an intact mapping before every read, and a missing or unusable
// variable is an error there. A facade file tries the mapped route first and reads through the
// facade only when that route gives nothing.
Res<std::vector<double>> read_2d(const Earth2DataFile& file, const Earth2Grid& grid, const std::string& name) {
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    auto values = read_hdf5_2d((*h)->file, grid, name, std::nullopt);
    if (!values) return tl::unexpected(values.error());
    if (!*values) return fail<ArchiveMessage::VariableNotInHdf5>(name);
    return std::move(**values);
  }
  const hollin::File& nc = std::get<hollin::File>(file);
  auto fast = read_hdf5_path_2d(nc, grid, name, std::nullopt);
  if (!fast) return tl::unexpected(fast.error());
  if (*fast) return std::move(**fast);
  // For the facade route, the count is checked before the shape, and only flat or (ny, nx) results
  // are accepted.
  auto data = nc.read_array_f64_first_record_or_all(name);
  if (!data) return fail<ArchiveMessage::ReadFailed>(name, data.error().to_string());
  const std::size_t n = grid.nx * grid.ny;
  if (data->values.size() != n) {
    return fail<ArchiveMessage::ValueCount>(name, data->values.size(), n);
  }
  const auto& s = data->shape;
  if (!((s.size() == 1 && s[0] == n) || (s.size() == 2 && s[0] == grid.ny && s[1] == grid.nx))) {
    return fail<ArchiveMessage::UnsupportedShape>(name, shape_text(s), grid.ny, grid.nx);
  }
  return reorder_lon(std::move(data->values), grid);
}

// Follows read_2d, except that a member plane is chosen. On the facade route,
// member_plane_selection(member) is read and the member number is carried as text in each error.
Res<std::vector<double>> read_member_2d_slice(const Earth2DataFile& file, const Earth2Grid& grid,
                                              const std::string& name, std::size_t member) {
  if (const auto* h = std::get_if<Hdf5Handle>(&file)) {
    if (auto intact = ensure_mapping_intact(**h); !intact) return tl::unexpected(intact.error());
    auto values = read_hdf5_2d((*h)->file, grid, name, member);
    if (!values) return tl::unexpected(values.error());
    if (!*values) return fail<ArchiveMessage::VariableNotInHdf5>(name);
    return std::move(**values);
  }
  const hollin::File& nc = std::get<hollin::File>(file);
  auto fast = read_hdf5_path_2d(nc, grid, name, member);
  if (!fast) return tl::unexpected(fast.error());
  if (*fast) return std::move(**fast);
  const std::string m = std::to_string(member);
  auto data = nc.read_selection_f64(name, member_plane_selection(member));
  if (!data) {
    return fail<ArchiveMessage::MemberSliceReadFailed>(m, name, data.error().to_string());
  }
  const std::size_t n = grid.nx * grid.ny;
  if (data->values.size() != n) {
    return fail<ArchiveMessage::MemberSliceValueCount>(m, name, data->values.size(), n);
  }
  const auto& s = data->shape;
  if (!((s.size() == 1 && s[0] == n) || (s.size() == 2 && s[0] == grid.ny && s[1] == grid.nx))) {
    return fail<ArchiveMessage::MemberSliceShape>(m, name, shape_text(s), grid.ny, grid.nx);
  }
  return reorder_lon(std::move(data->values), grid);
}

}  // namespace velmora_io::earth2_archive::detail
