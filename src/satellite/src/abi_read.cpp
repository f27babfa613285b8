/*
 * Reads ABI variables from netCDF/HDF5 files as float arrays, whole or as a 2-D window, with
 * scale, offset, fill value and valid range applied. Each read first asks the hollin netCDF facade
 * for the variable. When the facade lacks the variable, or a windowed read through it fails, the
 * read opens the dataset directly through hollin's HDF5 reader. Both paths open the file from a
 * download held in memory when hold_file_in_memory has registered a live one for its path, and
 * from disk otherwise. A test hook can hide one variable name from the facade to force the
 * fallback path.
 */
#include "velmora_satellite/abi_read.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"

namespace velmora_satellite::abi {
namespace {

using detail::message_error;
using detail::message_text;
using detail::SatelliteMessage;

// Guards the hidden name, which test code may set while reads are running.
std::mutex& hidden_mutex() {
  static std::mutex m;
  return m;
}
// The one variable name that facade_variable reports as absent; it starts empty, so no name is
// hidden.
std::optional<std::string>& hidden_name() {
  static std::optional<std::string> name;
  return name;
}

// The files held in memory: weak references per path, so that a file is read from memory only
// while a download of it is held. Two runs of one process may hold the same path at once (one
// scan asked for twice on a cache that cannot keep it): each holder's bytes stay readable until
// the last of them ends, whichever ends first. Allocated once and kept.
struct HeldFiles {
  std::mutex mutex;
  std::map<std::filesystem::path, std::vector<std::weak_ptr<const std::vector<std::uint8_t>>>> files;
};
HeldFiles& held_files() {
  static auto* held = new HeldFiles;
  return *held;
}

// Returns nothing for the hidden name, and whatever the facade returns otherwise; callers treat
// nothing as a signal to use the HDF5 fallback.
std::optional<hollin::Variable> facade_variable(const hollin::File& file, const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(hidden_mutex());
    if (hidden_name() && *hidden_name() == name) return std::nullopt;
  }
  return file.variable(name);
}

// For example, {3, 5424} gives "[3, 5424]" and an empty shape gives "[]".
std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

std::uint64_t saturating_end(std::uint64_t start, std::uint64_t count) {
  return velmora_core::numeric::saturating_add(start, count);
}

// One selector per dimension, y (rows) first, each running from start to start + count. The end
// comes from velmora_core's saturating_add.
std::vector<hollin::Selector> window_selection(std::uint64_t y_start, std::uint64_t y_count, std::uint64_t x_start,
                                               std::uint64_t x_count) {
  return {hollin::Selector::range(y_start, saturating_end(y_start, y_count)),
          hollin::Selector::range(x_start, saturating_end(x_start, x_count))};
}

// The checks run on the raw stored value, before scaling. A non-finite value, one within 0.5 of
// the fill (so an integer stored value matches only the fill itself), or one outside valid_range
// (bounds inclusive) gives NaN. Otherwise the result is r * scale + offset in double, narrowed to
// float; for example, r = 1000, scale 0.1 and offset -5 give 95.
float unpack_one(double r, const hollin::Packing& p) noexcept {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  if (!std::isfinite(r)) return kNaN;
  if (p.fill && std::fabs(r - *p.fill) < 0.5) return kNaN;
  if (p.valid_range && (r > p.valid_range->second || r < p.valid_range->first)) return kNaN;
  return static_cast<float>(r * p.scale + p.offset);
}

// Only the first attribute named units counts: if it is not a string, the result is empty even
// when a later one is.
std::optional<std::string> units_of(const std::vector<hollin::Attribute>& attributes) {
  for (const hollin::Attribute& a : attributes) {
    if (a.name != "units") continue;
    const auto text = a.as_string();
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
  }
  return std::nullopt;
}

// The attributes of an HDF5 dataset that the unpacking reads, in that order.
std::vector<hollin::Attribute> packing_attributes(const hollin::h5::Dataset& dataset) {
  std::vector<hollin::Attribute> out;
  for (const char* name : {"_Unsigned", "scale_factor", "add_offset", "_FillValue", "valid_range", "units"}) {
    if (auto a = dataset.attribute(name)) out.push_back(std::move(*a));
  }
  return out;
}

// Fails with UnsupportedHdf5Type, giving the dataset name and the type description, when hollin
// reports no element type.
tl::expected<hollin::ElementType, SatelliteError> supported_type(const hollin::h5::Dataset& dataset) {
  const hollin::h5::TypeInfo info = dataset.type();
  if (const auto element = info.element()) return *element;
  return message_error<SatelliteMessage::UnsupportedHdf5Type>(dataset.name(), info.description);
}

tl::expected<hollin::h5::Dataset, SatelliteError> dataset_of(const hollin::h5::File& file, const std::string& name) {
  auto dataset = file.dataset(name);
  if (!dataset) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(dataset.error())));
  return std::move(*dataset);
}

// Opens from the held download's shared bytes when one is live for the path, and from disk
// otherwise, both with the GOES chunk cache settings. The opened file is moved into keep, which
// the caller holds for as long as it uses the returned dataset.
tl::expected<hollin::h5::Dataset, SatelliteError> open_dataset(const std::filesystem::path& path,
                                                               const std::string& name, hollin::h5::File& keep) {
  const HeldBytes held = file_held_in_memory(path);
  auto file =
      held ? hollin::h5::File::open_image(held, held->data(), held->size(), kGoesChunkCacheBytes, kGoesChunkCacheSlots)
           : hollin::h5::File::open_path(path, kGoesChunkCacheBytes, kGoesChunkCacheSlots);
  if (!file) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(file.error())));
  keep = std::move(*file);
  return dataset_of(keep, name);
}

// The HDF5 dataset behind a variable of `file` that the facade could not serve: through its own
// open of the file's path, else through the file's HDF5 view (a file read from memory).
tl::expected<hollin::h5::Dataset, SatelliteError> fallback_dataset(const hollin::File& file, const std::string& name,
                                                                   hollin::h5::File& keep) {
  if (file.path()) return open_dataset(*file.path(), name, keep);
  const auto not_found = [&] {
    return tl::unexpected(SatelliteError::netcdf(hollin::Error::variable_not_found(name)));
  };
  if (!file.hdf5()) return not_found();
  keep = *file.hdf5();
  // A file read from memory has no other view: a dataset its HDF5 view lacks is a variable the
  // file does not hold.
  auto dataset = keep.dataset(name);
  if (!dataset) return not_found();
  return std::move(*dataset);
}

// A window of a dataset read straight through the HDF5 reader.
tl::expected<ScaledVariable, SatelliteError> read_hdf5_window(const hollin::h5::Dataset& dataset,
                                                              const std::string& name, std::uint64_t y_start,
                                                              std::uint64_t y_count, std::uint64_t x_start,
                                                              std::uint64_t x_count) {
  auto shape = dataset.shape();
  if (!shape) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(shape.error())));
  if (shape->size() != 2) return message_error<SatelliteMessage::WindowNot2dHdf5>(name, shape_text(*shape));
  const auto attributes = packing_attributes(dataset);
  if (auto ok = supported_type(dataset); !ok) return tl::unexpected(ok.error());
  const auto selection = window_selection(y_start, y_count, x_start, x_count);
  auto raw = dataset.read_typed(&selection);
  if (!raw) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(raw.error())));
  return ScaledVariable{name,
                        {static_cast<std::size_t>(y_count), static_cast<std::size_t>(x_count)},
                        units_of(attributes),
                        unpack_typed(*raw, hollin::packing_of(attributes))};
}

// keep lives in this frame until the window has been read and unpacked.
tl::expected<ScaledVariable, SatelliteError> read_fallback_window(const hollin::File& file, const std::string& name,
                                                                  std::uint64_t y_start, std::uint64_t y_count,
                                                                  std::uint64_t x_start, std::uint64_t x_count) {
  hollin::h5::File keep;
  auto dataset = fallback_dataset(file, name, keep);
  if (!dataset) return tl::unexpected(dataset.error());
  return read_hdf5_window(*dataset, name, y_start, y_count, x_start, x_count);
}

// A whole variable the facade could not present, read straight through the HDF5 reader.
tl::expected<ScaledVariable, SatelliteError> read_hdf5_whole(const hollin::File& source, const std::string& name) {
  hollin::h5::File file;
  auto dataset = fallback_dataset(source, name, file);
  if (!dataset) return tl::unexpected(dataset.error());
  const auto attributes = packing_attributes(*dataset);
  auto shape = dataset->shape();
  if (!shape) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(shape.error())));
  if (auto ok = supported_type(*dataset); !ok) return tl::unexpected(ok.error());
  auto raw = dataset->read_typed(nullptr);
  if (!raw) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(raw.error())));
  return ScaledVariable{name, std::move(*shape), units_of(attributes),
                        unpack_typed(*raw, hollin::packing_of(attributes))};
}

}  // namespace

namespace testing {
// Passing nothing clears the hidden name.
void hide_variable_from_facade(std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(hidden_mutex());
  hidden_name() = std::move(name);
}
}  // namespace testing

// Each call first drops the expired holders of every path and erases paths left with none, so
// entries of finished downloads do not pile up. It then appends the new holder and keeps any
// earlier holders of the same path. Only weak references are stored, so registering does not
// prolong the bytes.
void hold_file_in_memory(const std::filesystem::path& path, const HeldBytes& bytes) {
  HeldFiles& held = held_files();
  const std::lock_guard<std::mutex> lock(held.mutex);
  for (auto it = held.files.begin(); it != held.files.end();) {
    std::erase_if(it->second, [](const auto& holder) { return holder.expired(); });
    it = it->second.empty() ? held.files.erase(it) : std::next(it);
  }
  held.files[path].push_back(bytes);
}

// Returns nullptr when the path was never registered or when every holder of it has ended.
HeldBytes file_held_in_memory(const std::filesystem::path& path) {
  HeldFiles& held = held_files();
  const std::lock_guard<std::mutex> lock(held.mutex);
  const auto it = held.files.find(path);
  if (it == held.files.end()) return nullptr;
  // The newest download still held.
  for (auto holder = it->second.rbegin(); holder != it->second.rend(); ++holder) {
    if (HeldBytes bytes = holder->lock()) return bytes;
  }
  return nullptr;
}

// Opens with lenient attribute parsing and the GOES chunk cache, from the held shared bytes when a
// download is live and from the path otherwise.
tl::expected<hollin::File, SatelliteError> open_goes_netcdf_lossy(const std::filesystem::path& path) {
  hollin::OpenOptions options;
  options.chunk_cache_bytes = kGoesChunkCacheBytes;
  options.chunk_cache_slots = kGoesChunkCacheSlots;
  options.lenient_attributes = true;
  const HeldBytes held = file_held_in_memory(path);
  auto file = held ? hollin::File::from_shared_bytes_with_options(held, options)
                   : hollin::File::open_with_options(path, options);
  if (!file) return tl::unexpected(SatelliteError::netcdf(std::move(file.error())));
  return std::move(*file);
}

// Runs unpack_one over plain doubles with the given fill, range, scale and offset, leaving
// is_unsigned at its default. raw is taken by value, and its buffer is released before the result
// is returned.
std::vector<float> scale_values(std::vector<double> raw, std::optional<double> fill,
                                std::optional<std::pair<double, double>> valid_range, double scale_factor,
                                double add_offset) {
  hollin::Packing p;
  p.scale = scale_factor;
  p.offset = add_offset;
  p.fill = fill;
  p.valid_range = valid_range;
  std::vector<float> out(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) out[i] = unpack_one(raw[i], p);
  std::vector<double>().swap(raw);
  return out;
}

// for_each_f64 hands over each stored element as a double, passing the packing's _Unsigned flag,
// and unpack_one writes the scaled value at the same index.
std::vector<float> unpack_typed(const hollin::TypedArray& raw, const hollin::Packing& packing) {
  std::vector<float> out(raw.size());
  raw.for_each_f64(packing.is_unsigned, [&](std::size_t i, double r) { out[i] = unpack_one(r, packing); });
  return out;
}

// Returns nothing when the attribute is missing.
std::optional<double> hdf5_attr_f64(const hollin::h5::Dataset& dataset, const std::string& name) {
  const auto attribute = dataset.attribute(name);
  if (!attribute) return std::nullopt;
  return hollin::first_f64(attribute->value, false);
}

// Always reads the valid_range attribute and returns every value it holds as a double.
std::optional<std::vector<double>> hdf5_attr_f64_vec(const hollin::h5::Dataset& dataset) {
  const auto attribute = dataset.attribute("valid_range");
  if (!attribute) return std::nullopt;
  return hollin::all_f64(attribute->value, false);
}

// The stored values as doubles, with no scale, offset, fill or range applied; an unsupported
// element type fails before any read.
tl::expected<std::vector<double>, SatelliteError> hdf5_dataset_values_f64(const hollin::h5::Dataset& dataset) {
  if (auto ok = supported_type(dataset); !ok) return tl::unexpected(ok.error());
  auto raw = dataset.read_typed(nullptr);
  if (!raw) return tl::unexpected(SatelliteError::netcdf(hollin::Error::hdf5(raw.error())));
  std::vector<double> out(raw->size());
  raw->for_each_f64(false, [&](std::size_t i, double v) { out[i] = v; });
  return out;
}

// Shape and attributes come from the facade. A variable the facade does not present is read whole
// through the HDF5 fallback.
tl::expected<ScaledVariable, SatelliteError> read_scaled_f32(const hollin::File& file, const std::string& name) {
  const auto variable = facade_variable(file, name);
  if (!variable) return read_hdf5_whole(file, name);
  auto raw = variable->values_typed();
  if (!raw) return tl::unexpected(SatelliteError::netcdf(std::move(raw.error())));
  return ScaledVariable{name, raw->shape, units_of(variable->attributes),
                        unpack_typed(*raw, hollin::packing_of(variable->attributes))};
}

// An empty window fails first with EmptyWindow. A variable the facade lacks goes straight to the
// HDF5 fallback, and one it has must be 2-D. When the facade's read fails, the fallback runs if
// the file has a path or an HDF5 view, and SliceNoPath is returned otherwise. If the fallback
// fails too, the error carries both reasons.
tl::expected<ScaledVariable, SatelliteError> read_scaled_f32_window(const hollin::File& file, const std::string& name,
                                                                    std::uint64_t y_start, std::uint64_t y_count,
                                                                    std::uint64_t x_start, std::uint64_t x_count) {
  if (y_count == 0 || x_count == 0) return message_error<SatelliteMessage::EmptyWindow>(name, y_count, x_count);
  const auto variable = facade_variable(file, name);
  if (!variable) return read_fallback_window(file, name, y_start, y_count, x_start, x_count);
  if (variable->dimensions.size() != 2) {
    std::vector<std::size_t> shape;
    for (const auto& d : variable->dimensions) shape.push_back(d.size);
    return message_error<SatelliteMessage::WindowNot2d>(name, shape_text(shape));
  }
  const auto selection = window_selection(y_start, y_count, x_start, x_count);
  auto raw = file.read_typed(name, &selection);
  if (!raw) {
    if (!file.path() && !file.hdf5()) return message_error<SatelliteMessage::SliceNoPath>(name);
    auto fallback = read_fallback_window(file, name, y_start, y_count, x_start, x_count);
    if (fallback) return fallback;
    return message_error<SatelliteMessage::SliceFallbackFailed>(name, raw.error().to_string(),
                                                                to_string(fallback.error()));
  }
  return ScaledVariable{name, raw->shape, units_of(variable->attributes),
                        unpack_typed(*raw, hollin::packing_of(variable->attributes))};
}

// Bypasses the facade entirely, but open_dataset still reads a held download from memory.
tl::expected<ScaledVariable, SatelliteError> read_scaled_f32_hdf5_window(const std::filesystem::path& path,
                                                                         const std::string& name, std::uint64_t y_start,
                                                                         std::uint64_t y_count, std::uint64_t x_start,
                                                                         std::uint64_t x_count) {
  hollin::h5::File file;
  auto dataset = open_dataset(path, name, file);
  if (!dataset) return tl::unexpected(dataset.error());
  return read_hdf5_window(*dataset, name, y_start, y_count, x_start, x_count);
}

}  // namespace velmora_satellite::abi
