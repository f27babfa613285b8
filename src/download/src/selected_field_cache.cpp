#include "velmora_io/selected_field_cache.hpp"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "velmora_core/bounded_memo.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/fnv.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/fetch_cache.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::GridProjection;
using velmora_core::LatLonGrid;
using velmora_core::SelectedField2D;
using velmora_core::VerticalSelector;
namespace gp = velmora_core::grid_projection;

namespace {

// ---- little-endian record encoding ---------------------------------------------------------

class Out {
 public:
  template <class T>
  void le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  void f32(float v) { le(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { le(std::bit_cast<std::uint64_t>(v)); }
  void text(std::string_view s) {
    le<std::uint64_t>(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void f32_list(const std::vector<float>& v) {
    le<std::uint64_t>(v.size());
    for (float x : v) f32(x);
  }
  std::vector<std::uint8_t> bytes;
};

class In {
 public:
  explicit In(std::span<const std::uint8_t> b) : b_(b) {}
  template <class T>
  bool le(T& out) {
    if (b_.size() - pos_ < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(b_[pos_ + i]) << (8 * i);
    out = static_cast<T>(v);
    pos_ += sizeof(T);
    return true;
  }
  bool f32(float& out) {
    std::uint32_t v;
    if (!le(v)) return false;
    out = std::bit_cast<float>(v);
    return true;
  }
  bool f64(double& out) {
    std::uint64_t v;
    if (!le(v)) return false;
    out = std::bit_cast<double>(v);
    return true;
  }
  bool flag(bool& out) {
    std::uint8_t v;
    if (!le(v) || v > 1) return false;
    out = v == 1;
    return true;
  }
  bool text(std::string& out) {
    std::uint64_t n;
    if (!le(n) || n > b_.size() - pos_) return false;
    out.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return velmora_core::text::is_valid_utf8(out);
  }
  bool f32_list(std::vector<float>& out) {
    std::uint64_t n;
    if (!le(n) || n > (b_.size() - pos_) / 4) return false;
    out.resize(n);
    for (auto& x : out)
      if (!f32(x)) return false;
    return true;
  }
  template <class T>
  bool optional(std::optional<T>& out) {
    bool present;
    if (!flag(present)) return false;
    if (!present) {
      out.reset();
      return true;
    }
    T v{};
    if (!le(v)) return false;
    out = v;
    return true;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

void put_vertical(Out& o, const VerticalSelector& v) {
  o.le<std::uint32_t>(static_cast<std::uint32_t>(v.kind()));
  switch (v.kind()) {
    case VerticalSelector::Kind::HeightAboveGroundMeters:
    case VerticalSelector::Kind::HybridLevel:
    case VerticalSelector::Kind::IsobaricHpa: o.le<std::uint16_t>(v.value()); break;
    case VerticalSelector::Kind::HeightAboveGroundLayerMeters:
      o.le<std::uint16_t>(v.bottom_m());
      o.le<std::uint16_t>(v.top_m());
      break;
    default: break;
  }
}

bool get_vertical(In& in, VerticalSelector& out) {
  std::uint32_t kind;
  if (!in.le(kind)) return false;
  std::uint16_t a = 0, b = 0;
  switch (kind) {
    case 0: out = VerticalSelector::surface(); return true;
    case 1: out = VerticalSelector::mean_sea_level(); return true;
    case 2:
      if (!in.le(a)) return false;
      out = VerticalSelector::height_above_ground_m(a);
      return true;
    case 3:
      if (!in.le(a) || !in.le(b)) return false;
      out = VerticalSelector::height_above_ground_layer_m(a, b);
      return true;
    case 4:
      if (!in.le(a)) return false;
      out = VerticalSelector::hybrid_level(a);
      return true;
    case 5:
      if (!in.le(a)) return false;
      out = VerticalSelector::isobaric_hpa(a);
      return true;
    case 6: out = VerticalSelector::entire_atmosphere(); return true;
    case 7: out = VerticalSelector::nominal_top(); return true;
    default: return false;
  }
}

void put_product(Out& o, const FieldProduct& p) {
  o.le<std::uint32_t>(static_cast<std::uint32_t>(p.kind()));
  if (p.kind() == FieldProduct::Kind::Percentile) {
    o.le<std::uint8_t>(p.percentile_value());
  } else if (p.kind() == FieldProduct::Kind::Probability) {
    const auto& s = p.probability_selection();
    o.le<std::uint8_t>(s.probability_type ? 1 : 0);
    if (s.probability_type) o.le<std::uint8_t>(*s.probability_type);
    o.le<std::uint8_t>(s.lower_limit_milli ? 1 : 0);
    if (s.lower_limit_milli) o.le<std::int64_t>(*s.lower_limit_milli);
    o.le<std::uint8_t>(s.upper_limit_milli ? 1 : 0);
    if (s.upper_limit_milli) o.le<std::int64_t>(*s.upper_limit_milli);
  }
}

bool get_product(In& in, FieldProduct& out) {
  std::uint32_t kind;
  if (!in.le(kind) || kind >= FieldProduct::kKindCount) return false;
  const auto k = static_cast<FieldProduct::Kind>(kind);
  if (k == FieldProduct::Kind::Percentile) {
    std::uint8_t v;
    if (!in.le(v)) return false;
    out = FieldProduct::percentile(v);
    return true;
  }
  if (k == FieldProduct::Kind::Probability) {
    velmora_core::ProbabilitySelection s;
    if (!in.optional(s.probability_type) || !in.optional(s.lower_limit_milli) || !in.optional(s.upper_limit_milli))
      return false;
    out = FieldProduct::probability(s);
    return true;
  }
  auto plain = FieldProduct::from_plain_kind(k);
  if (!plain) return false;
  out = *plain;
  return true;
}

void put_projection(Out& o, const std::optional<GridProjection>& p) {
  o.le<std::uint8_t>(p ? 1 : 0);
  if (!p) return;
  o.le<std::uint32_t>(static_cast<std::uint32_t>(p->index()));
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, gp::LambertConformal>) {
          o.f64(v.standard_parallel_1);
          o.f64(v.standard_parallel_2);
          o.f64(v.orientation_lon);
        } else if constexpr (std::is_same_v<T, gp::PolarStereographic>) {
          o.f64(v.standard_lat);
          o.f64(v.orientation_lon);
          o.le<std::uint8_t>(v.south_pole ? 1 : 0);
        } else if constexpr (std::is_same_v<T, gp::Mercator>) {
          o.f64(v.standard_lat);
          o.f64(v.central_lon);
        } else if constexpr (std::is_same_v<T, gp::Other>) {
          o.le<std::uint16_t>(v.template_number);
        }
      },
      *p);
}

bool get_projection(In& in, std::optional<GridProjection>& out) {
  bool present;
  if (!in.flag(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  std::uint32_t kind;
  if (!in.le(kind)) return false;
  switch (kind) {
    case 0: out = gp::LatitudeLongitude{}; return true;
    case 1: {
      gp::LambertConformal v;
      if (!in.f64(v.standard_parallel_1) || !in.f64(v.standard_parallel_2) || !in.f64(v.orientation_lon)) return false;
      out = v;
      return true;
    }
    case 2: {
      gp::PolarStereographic v;
      if (!in.f64(v.standard_lat) || !in.f64(v.orientation_lon) || !in.flag(v.south_pole)) return false;
      out = v;
      return true;
    }
    case 3: {
      gp::Mercator v;
      if (!in.f64(v.standard_lat) || !in.f64(v.central_lon)) return false;
      out = v;
      return true;
    }
    case 4: {
      gp::Other v;
      if (!in.le(v.template_number)) return false;
      out = v;
      return true;
    }
    default: return false;
  }
}

bool is_key(std::string_view k) {
  if (k.size() != 16) return false;
  for (char c : k)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether every row of the grid runs along one parallel, as a regular latitude/longitude grid's
// rows do (a rotated or projected grid's rows cross the parallels).
bool rows_are_parallels(std::size_t nx, std::size_t ny, const std::vector<float>& lat) {
  if (lat.size() != nx * ny) return false;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 1; i < nx; ++i)
      if (lat[j * nx + i] != lat[j * nx]) return false;
  return true;
}

// The form the decoder gives a grid: finite coordinates, longitudes within +-180 and, on a grid
// whose rows are parallels (`rows_parallel`, rows_are_parallels), rising along each row. A rotated
// or projected grid's rows may cross 180 degrees, where the longitude falls back by a turn.
bool canonical(std::size_t nx, std::size_t ny, const std::vector<float>& lat, const std::vector<float>& lon,
               bool rows_parallel) {
  if (nx == 0 || ny == 0 || lat.size() != nx * ny || lon.size() != nx * ny) return false;
  for (std::size_t k = 0; k < nx * ny; ++k)
    if (!std::isfinite(lat[k]) || !std::isfinite(lon[k]) || std::fabs(lon[k]) > 180.0f) return false;
  if (!rows_parallel) return true;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 1; i < nx; ++i)
      if (lon[j * nx + i] < lon[j * nx + i - 1]) return false;
  return true;
}

bool is_component(const FieldSelector& selector) {
  return selector.field == velmora_core::CanonicalField::UWind || selector.field == velmora_core::CanonicalField::VWind;
}

struct DecodedField {
  FieldSelector selector;
  std::string units;
  std::vector<float> values;
  std::string key;
  std::optional<bool> uv_relative_to_grid;  // absent in a file of the schema without it
  std::optional<FieldRunHour> decoded_for;  // absent in a record of a schema before it
  // A wind component's record states its frame by the current rule (components made from a
  // direction run east and north) when its flag is followed by kFrameRule; an earlier writer
  // copied the direction message's grid-relative flag to such components, and wrote no word.
  bool frame_rule_current = false;
};

bool decode_current(std::span<const std::uint8_t> bytes, DecodedField& f) {
  In in(bytes);
  std::uint32_t schema, field;
  if (!in.le(schema) ||
      (schema != kFieldSchema && schema != kFieldSchemaWithoutRunHour && schema != kFieldSchemaWithoutFrame) ||
      !in.le(field))
    return false;
  const auto cf = velmora_core::canonical_field_from_index(field);
  if (!cf) return false;
  f.selector.field = *cf;
  if (!(get_vertical(in, f.selector.vertical) && get_product(in, f.selector.product) && in.text(f.units) &&
        in.f32_list(f.values) && in.text(f.key) && is_key(f.key)))
    return false;
  if (schema == kFieldSchemaWithoutFrame) return true;
  bool relative = false;
  if (!in.flag(relative)) return false;
  f.uv_relative_to_grid = relative;
  if (schema == kFieldSchemaWithoutRunHour) {
    if (!is_component(f.selector)) return true;
    std::uint8_t rule = 0;
    if (!in.le(rule)) return true;  // written before the rule: no word
    if (rule != kFrameRule) return false;
    f.frame_rule_current = true;
    return true;
  }
  // Schema 7: a component's frame rule's word, then the run and hour.
  if (is_component(f.selector)) {
    std::uint8_t rule = 0;
    if (!in.le(rule) || rule != kFrameRule) return false;
    f.frame_rule_current = true;
  }
  FieldRunHour at;
  if (!in.le(at.date_yyyymmdd) || !in.le(at.cycle_hour) || !in.le(at.forecast_hour)) return false;
  f.decoded_for = at;
  return true;
}

// Whether a field whose file does not say (or says by an earlier rule) in which frame its u or v
// runs can be read all the same: any field but a wind component, and a wind component on a
// latitude/longitude grid whose rows are parallels, where the two frames are one (a rotated grid
// is of the latitude/longitude kind too, but its rows cross the parallels).
bool frame_not_needed(const FieldSelector& selector, const std::optional<GridProjection>& projection,
                      bool rows_parallel) {
  return !is_component(selector) ||
         (projection && std::holds_alternative<gp::LatitudeLongitude>(*projection) && rows_parallel);
}

struct DecodedLegacy {
  FieldSelector selector;
  std::string units;
  std::uint64_t nx = 0, ny = 0;
  std::vector<float> lat, lon, values;
};

bool decode_legacy(std::span<const std::uint8_t> bytes, DecodedLegacy& f) {
  In in(bytes);
  std::uint32_t field;
  if (!in.le(field)) return false;
  const auto cf = velmora_core::canonical_field_from_index(field);
  if (!cf) return false;
  f.selector.field = *cf;
  f.selector.product = FieldProduct::default_product();
  return get_vertical(in, f.selector.vertical) && in.text(f.units) && in.le(f.nx) && in.le(f.ny) &&
         in.f32_list(f.lat) && in.f32_list(f.lon) && in.f32_list(f.values);
}

// ---- the attested envelope --------------------------------------------------------------

// The first u32 of a file, when it has one.
std::optional<std::uint32_t> leading_schema(std::span<const std::uint8_t> bytes) {
  In in(bytes);
  std::uint32_t schema = 0;
  if (!in.le(schema)) return std::nullopt;
  return schema;
}

enum class Attested { Record, Undecodable, Mismatch };

// The record of an attested file whose leading schema is `schema`: Undecodable when the envelope
// does not decode, Mismatch when the record's length or digest is not the one written with it.
Attested attested_record(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& record) {
  In in(bytes);
  std::uint32_t schema = 0;
  std::uint64_t length = 0, count = 0;
  std::string digest;
  if (!in.le(schema) || !in.le(length) || !in.text(digest) || !in.le(count)) return Attested::Undecodable;
  const std::size_t at = 4 + 8 + 8 + digest.size() + 8;
  if (count > bytes.size() - at) return Attested::Undecodable;
  record = bytes.subspan(at, static_cast<std::size_t>(count));
  if (count != length || sha256_hex(record) != digest) return Attested::Mismatch;
  return Attested::Record;
}

// The identity of a regular file as it is now: device, inode, size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The grid files this process found attested and sound, or wrote, as they were then. Every field
// of an hour names one grid file: it is read and its digest checked once, not once per field. A
// warm process meets a new grid file with every hour it serves, so at most kKnownGridFiles are
// kept, the oldest forgotten first (a forgotten file is only read and checked again).
inline constexpr std::size_t kKnownGridFiles = 1024;

class KnownGrids {
 public:
  bool holds(const fs::path& path, const FileIdentity& now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const FileIdentity* known = known_.find(path.string());
    return known != nullptr && *known == now;
  }
  void remember(const fs::path& path, const FileIdentity& identity) {
    const std::lock_guard<std::mutex> lock(mutex_);
    known_.put(path.string(), identity);
  }

 private:
  std::mutex mutex_;
  velmora_core::BoundedMemo<FileIdentity> known_{kKnownGridFiles};
};

KnownGrids& known_grids() {
  static KnownGrids grids;
  return grids;
}

// Whether `path` is an attested grid file whose record is the one written, which a store keeps
// as it is. Anything else there (nothing, a bare grid record of an older cache, damage the load
// could not set aside) is written over.
bool attested_grid_file(const fs::path& path) {
  const auto before = regular_file_identity(path);
  if (!before) return false;
  if (known_grids().holds(path, *before)) return true;
  const auto bytes = read_cache_file(path);
  if (!bytes || leading_schema(*bytes) != kAttestedGridSchema) return false;
  std::span<const std::uint8_t> record;
  if (attested_record(*bytes, record) != Attested::Record) return false;
  // Remembered only when the file read is still the one there.
  if (regular_file_identity(path) == before) known_grids().remember(path, *before);
  return true;
}

fs::path fields_dir(const fs::path& root, const FetchRequest& request) {
  const std::string forecast = "f" + velmora_core::text::zero_pad(request.request.forecast_hour, 3);
  return artifact_cache_dir_with_forecast_component(root, request, forecast) / "fields";
}

}  // namespace

std::string grid_key(const LatLonGrid& grid) {
  // Computed once per shared coordinate list: every field of one grid reuses it.
  return velmora_core::hex16(grid.coordinate_digest());
}

fs::path field_cache_path(const fs::path& root, const FetchRequest& request, const FieldSelector& selector) {
  return fields_dir(root, request) / (sanitize_component(selector.key()) + ".bin");
}

fs::path grid_cache_path(const fs::path& root, const FetchRequest& request, std::string_view key) {
  return fields_dir(root, request) / "grids" / (std::string(key) + ".bin");
}

FieldRunHour FieldRunHour::of(const velmora_core::ModelRunRequest& request) {
  // The cycle's date is eight checked digits (CycleSpec::make).
  std::uint32_t date = 0;
  for (const char c : request.cycle.date_yyyymmdd()) date = date * 10 + static_cast<std::uint32_t>(c - '0');
  return FieldRunHour{date, request.cycle.hour_utc(), request.forecast_hour};
}

std::vector<std::uint8_t> encode_field_file(const SelectedField2D& field, std::string_view key,
                                            const FieldRunHour& decoded_for) {
  Out o;
  o.le<std::uint32_t>(kFieldSchema);
  o.le<std::uint32_t>(static_cast<std::uint32_t>(field.selector().field));
  put_vertical(o, field.selector().vertical);
  put_product(o, field.selector().product);
  o.text(field.units());
  o.f32_list(field.values());
  o.text(key);
  o.le<std::uint8_t>(field.uv_relative_to_grid() ? 1 : 0);
  if (is_component(field.selector())) o.le<std::uint8_t>(kFrameRule);
  o.le<std::uint32_t>(decoded_for.date_yyyymmdd);
  o.le<std::uint8_t>(decoded_for.cycle_hour);
  o.le<std::uint32_t>(decoded_for.forecast_hour);
  return std::move(o.bytes);
}

std::vector<std::uint8_t> encode_attested_file(std::uint32_t schema, std::span<const std::uint8_t> record) {
  Out o;
  o.le<std::uint32_t>(schema);
  o.le<std::uint64_t>(record.size());
  o.text(sha256_hex(record));
  o.le<std::uint64_t>(record.size());
  o.bytes.insert(o.bytes.end(), record.begin(), record.end());
  return std::move(o.bytes);
}

std::vector<std::uint8_t> encode_grid_file(const LatLonGrid& grid, const std::optional<GridProjection>& projection) {
  Out o;
  o.le<std::uint32_t>(kGridSchema);
  o.le<std::uint64_t>(grid.nx());
  o.le<std::uint64_t>(grid.ny());
  o.f32_list(grid.lat());
  o.f32_list(grid.lon());
  put_projection(o, projection);
  return std::move(o.bytes);
}

tl::expected<CachedSelectedField, IoError> store_cached_selected_field(const fs::path& root,
                                                                       const FetchRequest& request,
                                                                       const SelectedField2D& field) {
  const fs::path field_path = field_cache_path(root, request, field.selector());
  std::error_code ec;
  fs::create_directories(field_path.parent_path(), ec);
  if (ec) return tl::unexpected(cache_error(ec));
  const std::string key = grid_key(field.grid());
  const fs::path grid_path = grid_cache_path(root, request, key);
  if (!attested_grid_file(grid_path)) {
    fs::create_directories(grid_path.parent_path(), ec);
    if (ec) return tl::unexpected(cache_error(ec));
    const auto bytes = encode_attested_file(kAttestedGridSchema, encode_grid_file(field.grid(), field.projection()));
    if (auto w = atomic_write_bytes(grid_path, std::span<const std::uint8_t>(bytes)); !w)
      return tl::unexpected(w.error());
    if (const auto written = regular_file_identity(grid_path)) known_grids().remember(grid_path, *written);
  }
  const auto bytes =
      encode_attested_file(kAttestedFieldSchema, encode_field_file(field, key, FieldRunHour::of(request.request)));
  if (auto w = atomic_write_bytes(field_path, std::span<const std::uint8_t>(bytes)); !w)
    return tl::unexpected(w.error());
  return CachedSelectedField{field, field_path, false};
}

std::optional<CachedSelectedField> load_cached_selected_field(const fs::path& root, const FetchRequest& request,
                                                              const FieldSelector& selector) {
  const fs::path field_path = field_cache_path(root, request, selector);
  auto miss = [](const std::vector<fs::path>& paths, std::string_view reason) -> std::optional<CachedSelectedField> {
    quarantine_cache_paths(paths, reason);
    return std::nullopt;
  };
  // Neither file is waited on (read_cache_file): what is no regular file is set aside; a read
  // that failed for the moment (CacheReadFault::Transient) is a plain miss leaving both in place.
  const auto bytes = read_cache_file(field_path);
  if (!bytes) {
    if (bytes.error() == CacheReadFault::Absent || bytes.error() == CacheReadFault::Transient) return std::nullopt;
    return miss({field_path}, "selected_field_read_error");
  }
  std::span<const std::uint8_t> field_record(*bytes);
  // Whether the files say what they held when written. A bare record of an older cache is
  // checked as before (its damage is set aside with its code), but a sound one is never served:
  // it is a miss left in place, and the store after the fresh decode writes it attested.
  bool attested = false;
  const auto leading = leading_schema(*bytes);
  if (leading == kAttestedFieldSchema || leading == kAttestedFieldSchemaWithoutRunHour) {
    const Attested a = attested_record(*bytes, field_record);
    if (a == Attested::Mismatch) return miss({field_path}, "selected_field_attestation_mismatch");
    // Not an envelope: perhaps a legacy file whose leading field index is that number, read below.
    if (a == Attested::Undecodable) field_record = {};
    attested = a == Attested::Record;
  }
  DecodedField f;
  if (!decode_current(field_record, f)) {
    DecodedLegacy l;
    if (!decode_legacy(*bytes, l)) return miss({field_path}, "selected_field_decode_error");
    if (l.values.size() != l.nx * l.ny) return miss({field_path}, "legacy_selected_field_invalid");
    if (!(l.selector == selector)) return miss({field_path}, "legacy_selected_field_selector_mismatch");
    if (!canonical(l.nx, l.ny, l.lat, l.lon, rows_are_parallels(l.nx, l.ny, l.lat)))
      return miss({field_path}, "legacy_selected_field_grid_noncanonical");
    if (!frame_not_needed(l.selector, std::nullopt, false))
      return miss({field_path}, "legacy_selected_field_frame_unknown");
    auto grid = LatLonGrid::make(l.nx, l.ny, std::move(l.lat), std::move(l.lon));
    if (!grid) return miss({field_path}, "legacy_selected_field_invalid");
    if (!SelectedField2D::make(l.selector, l.units, std::move(*grid), std::move(l.values)))
      return miss({field_path}, "legacy_selected_field_invalid");
    return std::nullopt;  // sound, but unattested: decoded again and stored attested
  }
  if (!(f.selector == selector)) return miss({field_path}, "selected_field_selector_mismatch");
  const fs::path grid_path = grid_cache_path(root, request, f.key);
  const auto grid_bytes = read_cache_file(grid_path);
  if (!grid_bytes) {
    if (grid_bytes.error() == CacheReadFault::Transient) return std::nullopt;
    return miss({field_path, grid_path}, "selected_field_grid_read_error");
  }
  std::span<const std::uint8_t> grid_record(*grid_bytes);
  const bool grid_attested = leading_schema(*grid_bytes) == kAttestedGridSchema;
  if (grid_attested) {
    const Attested a = attested_record(*grid_bytes, grid_record);
    if (a == Attested::Undecodable) return miss({field_path, grid_path}, "selected_field_grid_decode_error");
    if (a == Attested::Mismatch) return miss({field_path, grid_path}, "selected_field_grid_attestation_mismatch");
    if (leading_schema(grid_record) != kGridSchema)
      return miss({field_path, grid_path}, "selected_field_grid_decode_error");
  }
  In in(grid_record);
  std::uint32_t schema;
  std::uint64_t nx = 0, ny = 0;
  std::vector<float> lat, lon;
  std::optional<GridProjection> projection;
  bool ok =
      in.le(schema) && (schema == 1 || schema == 2) && in.le(nx) && in.le(ny) && in.f32_list(lat) && in.f32_list(lon);
  if (ok && schema == 2) ok = get_projection(in, projection);
  if (!ok) return miss({field_path, grid_path}, "selected_field_grid_decode_error");
  const bool rows_parallel = rows_are_parallels(nx, ny, lat);
  const bool is_canonical = canonical(nx, ny, lat, lon, rows_parallel);
  auto grid = LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  if (!grid) return miss({field_path, grid_path}, "selected_field_grid_invalid");
  auto field = SelectedField2D::make(f.selector, f.units, std::move(*grid), std::move(f.values));
  if (!field) return miss({field_path, grid_path}, "selected_field_invalid");
  field->set_projection(projection);
  if (!is_canonical) return miss({field_path, grid_path}, "selected_field_grid_noncanonical");
  if (!f.uv_relative_to_grid && !frame_not_needed(f.selector, projection, rows_parallel))
    return miss({field_path}, "selected_field_frame_unknown");
  // Sound, but its flag follows an earlier rule: a miss left in place, decoded again and stored.
  if (f.uv_relative_to_grid.value_or(false) && !f.frame_rule_current &&
      !frame_not_needed(f.selector, projection, rows_parallel))
    return std::nullopt;
  if (!attested || !grid_attested) return std::nullopt;  // sound, but unattested: stored again attested
  // A record that cannot show it was decoded for the run and hour asked for (an earlier writer's)
  // is a miss left in place, decoded again and stored; one decoded for another is set aside.
  if (!f.decoded_for) return std::nullopt;
  if (!(*f.decoded_for == FieldRunHour::of(request.request)))
    return miss({field_path}, "selected_field_run_hour_mismatch");
  field->set_uv_relative_to_grid(f.uv_relative_to_grid.value_or(false));
  return CachedSelectedField{std::move(*field), field_path, true};
}

}  // namespace velmora_io
