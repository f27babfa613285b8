// Surface volume: message search, normalised unpacking, grid decoding, the surface fields'
// candidate lists and the load-or-decode through the decode cache.
#include "velmora_volumes/surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kelvor/geometry.hpp"
#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_io/grib_extract.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace velmora_volumes {

namespace physics = velmora_core::physics;
using detail::message_error;
using detail::other_run_hour_error;
using detail::VolumeMessage;

namespace {

// Parameters of the surface fields (discipline, category, number; WMO Code Table 4.2, and
// NCEP's local 3.196 for the planetary boundary layer height).
using Parameter = MessageCandidate::Parameter;
constexpr Parameter kPressure{0, 3, 0};
constexpr Parameter kGeopotentialHeightParam{0, 3, 5};
constexpr Parameter kGeopotentialParam{0, 3, 4};
constexpr Parameter kTemperature{0, 0, 0};
constexpr Parameter kSpecificHumidity{0, 1, 0};
constexpr Parameter kDewpointTemperature{0, 0, 6};
constexpr Parameter kRelativeHumidity{0, 1, 1};
constexpr Parameter kUWind{0, 2, 2};
constexpr Parameter kVWind{0, 2, 3};
constexpr Parameter kCape{0, 7, 6};
constexpr Parameter kPlanetaryBoundaryLayerHeight{0, 3, 18};
constexpr Parameter kPlanetaryBoundaryLayerHeightNcep{0, 3, 196};

using C = MessageCandidate;
constexpr C kPsfc[] = {C::at_surface(kPressure), C::at_surface(kPressure, false)};
constexpr C kGeopotentialHeight[] = {C::at_surface(kGeopotentialHeightParam),
                                     C::at_surface(kGeopotentialHeightParam, false)};
constexpr C kGeopotential[] = {C::at_surface(kGeopotentialParam), C::at_surface(kGeopotentialParam, false)};
constexpr C kT2[] = {C::above_ground_m(kTemperature, 2.0)};
constexpr C kQ2[] = {C::above_ground_m(kSpecificHumidity, 2.0)};
constexpr C kTd2[] = {C::above_ground_m(kDewpointTemperature, 2.0)};
constexpr C kRh2[] = {C::above_ground_m(kRelativeHumidity, 2.0)};
constexpr C kU10[] = {C::above_ground_m(kUWind, 10.0)};
constexpr C kV10[] = {C::above_ground_m(kVWind, 10.0)};
constexpr C kSbcape[] = {C::at_surface(kCape)};
constexpr C kMlcape[] = {C::ground_layer_pa(kCape, 9000.0)};   // lowest 90 hPa
constexpr C kMucape[] = {C::ground_layer_pa(kCape, 25500.0)};  // lowest 255 hPa
constexpr C kPblh[] = {
    C::at_surface(kPlanetaryBoundaryLayerHeight), C::at_surface(kPlanetaryBoundaryLayerHeight, false),
    C::at_surface(kPlanetaryBoundaryLayerHeightNcep), C::at_surface(kPlanetaryBoundaryLayerHeightNcep, false)};
constexpr C kHumidity[] = {kQ2[0], kTd2[0], kRh2[0]};

// The fields every surface volume reads: the input each is, its name in the texts of a file of
// another run or hour, and its candidates.
struct RequiredSurfaceField {
  SurfaceInput input;
  const char* name;
  std::span<const MessageCandidate> candidates;
};
constexpr RequiredSurfaceField kRequired[] = {{SurfaceInput::SurfacePressure, "surface pressure", kPsfc},
                                              {SurfaceInput::Temperature2m, "2 m temperature", kT2},
                                              {SurfaceInput::Humidity2m, "2 m humidity", kHumidity},
                                              {SurfaceInput::UWind10m, "10 m u wind", kU10},
                                              {SurfaceInput::VWind10m, "10 m v wind", kV10}};

// Values of a message in grid order, cut to the window (of a grid of nx columns) when one
// is given.
tl::expected<std::vector<double>, VolumeError> unpack_in(const kelvor::Grib2Message& m, std::size_t nx,
                                                         const GridCropWindow* window) {
  auto v = unpack_message_normalized(m);
  if (!v || !window) return v;
  return crop_2d_values(*v, nx, *window);
}

tl::expected<std::vector<double>, VolumeError> unpack_first(Messages messages,
                                                            std::span<const MessageCandidate> candidates,
                                                            std::size_t nx, const GridCropWindow* window) {
  auto m = find_first_candidate(messages, candidates);
  if (!m) return tl::make_unexpected(std::move(m.error()));
  return unpack_in(**m, nx, window);
}

tl::expected<std::optional<std::vector<double>>, VolumeError> unpack_optional(
    Messages messages, std::span<const MessageCandidate> candidates) {
  auto m = find_first_candidate(messages, candidates);
  if (!m) return std::optional<std::vector<double>>{};
  auto v = unpack_message_normalized(**m);
  if (!v) return tl::make_unexpected(std::move(v.error()));
  return std::optional<std::vector<double>>{std::move(*v)};
}

}  // namespace

// ---- Grid order ---------------------------------------------------------------------------

tl::expected<std::vector<double>, VolumeError> unpack_message_normalized(const kelvor::Grib2Message& message) {
  const kelvor::GridDefinition& grid = message.grid;
  // A full-circle grid's column shift, read once (it reads a row of longitudes).
  const std::size_t shift = kelvor::full_circle_shift(grid);
  // Rows that at most need their order reversed are decoded straight into north-up order.
  if (kelvor::only_row_order_differs(grid.scanning_mode) && shift == 0) {
    std::vector<double> values;
    const auto rows = kelvor::unpack_message_rows(message, values, kelvor::rows_south_to_north(grid.scanning_mode));
    if (!rows) return tl::make_unexpected(VolumeError::grib(std::move(rows.error())));
    if (*rows) return values;
  }
  auto unpacked = kelvor::unpack_message(message);
  if (!unpacked) return tl::make_unexpected(VolumeError::grib(std::move(unpacked.error())));
  std::vector<double> values = std::move(*unpacked);
  // Only full-circle latitude/longitude grids are rotated, by the shift read above; the grid's
  // coordinates are not computed for every message.
  kelvor::reorder_north_up(values, grid.nx, grid.ny, grid.scanning_mode);
  kelvor::rotate_rows(values, grid.nx, grid.ny, shift);
  return values;
}

GridProjection grid_projection(const kelvor::GridDefinition& g) {
  // The projection rules are those of field extraction; the volume record has its own types.
  namespace gp = velmora_core::grid_projection;
  struct ToVolume {
    GridProjection operator()(const gp::LatitudeLongitude&) const { return LatLonProjection{}; }
    GridProjection operator()(const gp::LambertConformal& p) const {
      return LambertConformalProjection{p.standard_parallel_1, p.standard_parallel_2, p.orientation_lon};
    }
    GridProjection operator()(const gp::PolarStereographic& p) const {
      return PolarStereographicProjection{p.standard_lat, p.orientation_lon, p.south_pole};
    }
    GridProjection operator()(const gp::Mercator& p) const { return MercatorProjection{p.standard_lat, p.central_lon}; }
    GridProjection operator()(const gp::Other& p) const { return UnsupportedProjection{p.template_number}; }
  };
  return std::visit(ToVolume{}, velmora_io::projection_of(g));
}

SurfaceGrid decode_surface_grid_from_sample(const kelvor::Grib2Message& message) {
  const kelvor::GridDefinition& g = message.grid;
  SurfaceGrid out;
  out.nx = g.nx;
  out.ny = g.ny;
  kelvor::NorthUpResult r = kelvor::north_up_grid(g);
  if (r.status == kelvor::NorthUpResult::Status::Ok) {
    out.lat_deg = std::move(r.grid.lat);
    out.lon_deg = std::move(r.grid.lon);
  } else if (r.status == kelvor::NorthUpResult::Status::ShapeMismatch) {
    kelvor::LatLon ll = kelvor::grid_latlon(g);
    out.lat_deg = std::move(ll.lat);
    out.lon_deg = std::move(ll.lon);
  }
  for (double& l : out.lon_deg) l = velmora_core::longitude_from_0_360(l);
  out.projection = grid_projection(g);
  return out;
}

tl::expected<SurfaceGrid, VolumeError> decode_surface_grid(std::span<const std::uint8_t> bytes) {
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::make_unexpected(VolumeError::grib(std::move(file.error())));
  if (file->messages.empty()) return message_error<VolumeMessage::NoSurfaceMessages>();
  return decode_surface_grid_from_sample(file->messages.front());
}

// ---- Message search -----------------------------------------------------------------------

bool message_matches(const kelvor::Grib2Message& m, const MessageCandidate& c) noexcept {
  if (m.discipline != c.discipline || m.product.parameter_category != c.category ||
      m.product.parameter_number != c.number || m.product.level_type != c.surface_type)
    return false;
  return !c.level || std::abs(m.product.level_value - *c.level) < 0.25;
}

tl::expected<const kelvor::Grib2Message*, VolumeError> find_message(Messages messages, const MessageCandidate& c) {
  for (const auto& m : messages)
    if (message_matches(m, c)) return &m;
  return message_error<VolumeMessage::MissingMessage>();
}

tl::expected<const kelvor::Grib2Message*, VolumeError> find_first_candidate(
    Messages messages, std::span<const MessageCandidate> candidates) {
  for (const auto& c : candidates)
    if (auto m = find_message(messages, c)) return *m;
  return message_error<VolumeMessage::MissingMessage>();
}

// ---- Fields -------------------------------------------------------------------------------

tl::expected<std::vector<double>, VolumeError> decode_orography(Messages messages) {
  if (auto m = find_first_candidate(messages, kGeopotentialHeight)) return unpack_message_normalized(**m);
  if (auto m = find_first_candidate(messages, kGeopotential)) {
    auto v = unpack_message_normalized(**m);
    if (!v) return v;
    for (double& x : *v) x *= kGeopotentialToMetres;
    return v;
  }
  return message_error<VolumeMessage::MissingOrography>();
}

double saturation_vapor_pressure_hpa(double t_k) noexcept {
  return physics::magnus_saturation_vapour_pressure_hpa(t_k - physics::kZeroCelsiusK);
}

// A missing input (NaN) gives a missing mixing ratio: no value is not bone-dry air (std::fmax
// and std::fmin would take the floor for it).
double mixing_ratio_from_specific_humidity(double q) noexcept {
  if (std::isnan(q)) return q;
  return std::fmax(q / std::fmax(1.0 - q, 1e-12), 1e-10);
}

namespace {
double mixing_ratio_from_vapor_pressure(double e, double p_hpa) noexcept {
  if (std::isnan(e) || std::isnan(p_hpa)) return std::numeric_limits<double>::quiet_NaN();
  e = std::fmin(std::fmax(e, 0.0), std::fmax(p_hpa - 1.0, 0.0));
  return std::fmax(physics::kEpsilonRounded * e / std::fmax(p_hpa - e, 1e-6), 1e-10);
}
}  // namespace

double mixing_ratio_from_dewpoint(double td_k, double p_hpa) noexcept {
  return mixing_ratio_from_vapor_pressure(saturation_vapor_pressure_hpa(td_k), p_hpa);
}

double mixing_ratio_from_rh(double rh_percent, double t_k, double p_hpa) noexcept {
  if (std::isnan(rh_percent)) return rh_percent;
  const double f = std::fmin(std::fmax(rh_percent / 100.0, 0.0), 1.5);
  return mixing_ratio_from_vapor_pressure(f * saturation_vapor_pressure_hpa(t_k), p_hpa);
}

namespace {

// The 2 m mixing ratio from the first moisture field the file has; with a window, the field
// and the given surface pressure and temperature are the window's.
tl::expected<std::vector<double>, VolumeError> surface_mixing_ratio(Messages messages, std::span<const double> psfc_pa,
                                                                    std::span<const double> t2_k, std::size_t nx,
                                                                    const GridCropWindow* window) {
  if (auto m = find_first_candidate(messages, kQ2)) {
    auto q = unpack_in(**m, nx, window);
    if (!q) return q;
    for (double& x : *q) x = mixing_ratio_from_specific_humidity(x);
    return q;
  }
  if (auto m = find_first_candidate(messages, kTd2)) {
    auto td = unpack_in(**m, nx, window);
    if (!td) return td;
    const std::size_t n = std::min(td->size(), psfc_pa.size());
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = mixing_ratio_from_dewpoint((*td)[i], psfc_pa[i] / 100.0);
    return w;
  }
  if (auto m = find_first_candidate(messages, kRh2)) {
    auto rh = unpack_in(**m, nx, window);
    if (!rh) return rh;
    const std::size_t n = std::min({rh->size(), psfc_pa.size(), t2_k.size()});
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = mixing_ratio_from_rh((*rh)[i], t2_k[i], psfc_pa[i] / 100.0);
    return w;
  }
  return message_error<VolumeMessage::MissingSurfaceMoisture>();
}

}  // namespace

tl::expected<std::vector<double>, VolumeError> decode_surface_mixing_ratio(Messages messages,
                                                                           std::span<const double> psfc_pa,
                                                                           std::span<const double> t2_k) {
  return surface_mixing_ratio(messages, psfc_pa, t2_k, 0, nullptr);
}

tl::expected<std::vector<double>, VolumeError> decode_surface_mixing_ratio_cropped(
    Messages messages, std::span<const double> psfc_pa_cropped, std::span<const double> t2_k_cropped, std::size_t nx,
    const GridCropWindow& window) {
  return surface_mixing_ratio(messages, psfc_pa_cropped, t2_k_cropped, nx, &window);
}

tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_cape(
    Messages messages, velmora_core::ParcelKind kind) {
  using velmora_core::ParcelKind;
  switch (kind) {
    case ParcelKind::SurfaceBased: return unpack_optional(messages, kSbcape);
    case ParcelKind::MixedLayer: return unpack_optional(messages, kMlcape);
    case ParcelKind::MostUnstable: return unpack_optional(messages, kMucape);
    case ParcelKind::UserDefined: break;
  }
  return std::optional<std::vector<double>>{};
}

tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_cape(Messages messages, int kind) {
  const auto parcel = velmora_core::native_cape_parcel_kind(kind);
  if (!parcel) return std::optional<std::vector<double>>{};
  return decode_optional_native_cape(messages, *parcel);
}

tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_pblh(Messages messages) {
  return unpack_optional(messages, kPblh);
}

// ---- Core grid and record -----------------------------------------------------------------

tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> SurfaceFields::core_grid() const {
  const auto bad = [this] {
    return tl::make_unexpected(
        velmora_core::VelmoraError::invalid_grid_shape(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny)));
  };
  std::size_t count = 0;
  if (nx == 0 || ny == 0 || !velmora_core::checked_point_count(nx, ny, count) || lat_deg.size() != count ||
      lon_deg.size() != lat_deg.size())
    return bad();
  std::vector<float> lat(lat_deg.begin(), lat_deg.end()), lon(lon_deg.begin(), lon_deg.end());
  auto g = velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  if (!g) return bad();
  return std::move(*g);
}

std::uint64_t estimated_surface_record_bytes(const SurfaceFields& s) {
  std::uint64_t natives = 0;
  for (const auto native : SurfaceFields::kNatives) natives += (s.*native).has_value() ? 1 : 0;
  // Points of the grid (nx * ny), not of the coordinate lists, which are empty for a grid
  // whose coordinates cannot be computed. Saturates instead of wrapping.
  const std::uint64_t per_point = (8 + natives) * 8;
  return velmora_core::numeric::saturating_mul(velmora_core::numeric::saturating_mul<std::uint64_t>(s.nx, s.ny),
                                               per_point);
}

std::uint64_t estimated_surface_store_bytes(const SurfaceFields& s) {
  const std::uint64_t bytes = estimated_surface_record_bytes(s);
  return velmora_core::numeric::saturating_add<std::uint64_t>(bytes, 1);
}

SurfaceFields surface_from_archive(velmora_io::earth2_archive::Earth2SurfaceFields a) {
  SurfaceFields s;
  s.lat_deg = std::move(a.lat);
  s.lon_deg = std::move(a.lon);
  s.nx = a.nx;
  s.ny = a.ny;
  s.projection = LatLonProjection{};
  s.psfc_pa = std::move(a.surface_pressure);
  s.orog_m = std::move(a.orography);
  s.orog_missing = true;
  s.t2_k = std::move(a.temperature_2m);
  // The archive reader gives 2 m specific humidity; the volume holds the mixing ratio
  // w = q / (1 - q). Missing stays missing.
  s.q2_kgkg = std::move(a.specific_humidity_2m);
  for (double& q : s.q2_kgkg) q = q / (1.0 - q);
  s.u10_ms = std::move(a.wind_u_10m);
  s.v10_ms = std::move(a.wind_v_10m);
  return s;
}

// ---- Load or decode -----------------------------------------------------------------------

namespace {

// The surface fields of a GRIB2 file; with a window, every field and the coordinates are
// cut to it and the shape is the window's. With `gaps`, a required field the messages hold no
// candidate for is NaN at every point and named there; without, it fails the decode. The 2 m
// humidity of a dew point or relative humidity is taken with whatever surface pressure and
// temperature the volume holds (a NaN one gives no mixing ratio): every recipe that reads it
// reads those two as well.
tl::expected<SurfaceFields, VolumeError> decode_surface_messages(const Messages messages, const GridCropWindow* window,
                                                                 std::vector<InputGap>* gaps) {
  if (messages.empty()) return message_error<VolumeMessage::NoSurfaceMessages>();

  SurfaceGrid grid = decode_surface_grid_from_sample(messages.front());
  const std::size_t nx = static_cast<std::size_t>(grid.nx);
  const auto cut = [&](std::vector<double>&& v) { return window ? crop_2d_values(v, nx, *window) : std::move(v); };
  SurfaceFields s;
  s.nx = window ? window->width() : grid.nx;
  s.ny = window ? window->height() : grid.ny;
  s.projection = grid.projection;

  // A required field's values, or the field as a gap when the messages lack it.
  const auto required = [&](const RequiredSurfaceField& field,
                            const auto& decode) -> tl::expected<std::vector<double>, VolumeError> {
    if (!gaps || find_first_candidate(messages, field.candidates)) return decode();
    gaps->push_back({field.input, std::nullopt, std::string(surface_input_message(field.input)), std::nullopt});
    return std::vector<double>(static_cast<std::size_t>(s.nx * s.ny), std::numeric_limits<double>::quiet_NaN());
  };
  const auto first = [&](const RequiredSurfaceField& field) {
    return required(field, [&] { return unpack_first(messages, field.candidates, nx, window); });
  };

  auto psfc = first(kRequired[0]);
  if (!psfc) return tl::make_unexpected(std::move(psfc.error()));
  s.psfc_pa = std::move(*psfc);

  if (auto orog = decode_orography(messages)) {
    s.orog_m = cut(std::move(*orog));
  } else {
    s.orog_m.assign(static_cast<std::size_t>(s.nx * s.ny), 0.0);
    s.orog_missing = true;
  }

  auto t2 = first(kRequired[1]);
  if (!t2) return tl::make_unexpected(std::move(t2.error()));
  s.t2_k = std::move(*t2);

  auto q2 = required(kRequired[2], [&] { return surface_mixing_ratio(messages, s.psfc_pa, s.t2_k, nx, window); });
  if (!q2) return tl::make_unexpected(std::move(q2.error()));
  s.q2_kgkg = std::move(*q2);

  auto u10 = first(kRequired[3]);
  if (!u10) return tl::make_unexpected(std::move(u10.error()));
  s.u10_ms = std::move(*u10);
  auto v10 = first(kRequired[4]);
  if (!v10) return tl::make_unexpected(std::move(v10.error()));
  s.v10_ms = std::move(*v10);

  for (std::size_t kind = 0; kind < SurfaceFields::kNatives.size(); ++kind) {
    auto native = kind < velmora_core::kNativeCapeParcelKinds.size()
                      ? decode_optional_native_cape(messages, velmora_core::kNativeCapeParcelKinds[kind])
                      : decode_optional_native_pblh(messages);
    if (!native) return tl::make_unexpected(std::move(native.error()));
    if (*native) **native = cut(std::move(**native));
    s.*SurfaceFields::kNatives[kind] = std::move(*native);
  }

  s.lat_deg = cut(std::move(grid.lat_deg));
  s.lon_deg = cut(std::move(grid.lon_deg));
  return s;
}

// The surface fields from the messages of the requested run and hour. When they lack what the
// volume needs and one of the fields it reads is found only at another time, the field's message
// is not the requested one: the error names the field and the time of its message (nothing more
// is decoded to tell). With `gaps`, a field kept as a gap that the file holds only at another
// time is named with the time it holds.
tl::expected<SurfaceFields, VolumeError> decode_surface_grib(std::span<const std::uint8_t> bytes,
                                                             const GridCropWindow* window,
                                                             const std::optional<velmora_io::RunHour>& requested,
                                                             std::vector<InputGap>* gaps) {
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file) return tl::make_unexpected(VolumeError::grib(std::move(file.error())));
  if (!requested) return decode_surface_messages(file->messages, window, gaps);
  velmora_io::RunHourSplit split = velmora_io::split_by_run_hour(std::move(file->messages), *requested);
  auto at_request = decode_surface_messages(split.at_request, window, gaps);
  const auto held_elsewhere = [&](const RequiredSurfaceField& field) {
    const auto in_family = [&field](const kelvor::Grib2Message& m) {
      return std::ranges::any_of(field.candidates, [&m](const MessageCandidate& c) { return message_matches(m, c); });
    };
    return velmora_io::held_elsewhere_text(split, *requested, in_family);
  };
  if (!at_request) {
    for (const RequiredSurfaceField& field : kRequired) {
      if (auto held = held_elsewhere(field)) return other_run_hour_error(field.name, *held);
    }
  } else if (gaps) {
    for (InputGap& gap : *gaps)
      for (const RequiredSurfaceField& field : kRequired)
        if (gap.surface == field.input) gap.held = held_elsewhere(field);
  }
  return at_request;
}

tl::expected<SurfaceFields, VolumeError> decode_surface_archive(std::span<const std::uint8_t> bytes) {
  auto a = velmora_io::earth2_archive::decode_surface_from_bytes(bytes);
  if (!a) return tl::make_unexpected(VolumeError::io(std::move(a.error())));
  return surface_from_archive(std::move(*a));
}

// Through the decode cache: a hit is served as stored; a fresh decode is stored when its
// estimated size is below the store limit, and used whether or not the store succeeds (a failed
// store is noted). Only the full grid may come from an archive file.
tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const GridCropWindow* window, const std::optional<velmora_io::RunHour>& requested, MissingSurfaceField missing) {
  if (use_cache) {
    auto cached = load_cached_record<SurfaceFields>(cache_path);
    if (!cached) return tl::make_unexpected(VolumeError::io(std::move(cached.error())));
    if (*cached) return CachedDecode<SurfaceFields>{std::move(**cached), cache_path, true};
  }
  std::vector<InputGap> gaps;
  auto decoded =
      !window && velmora_io::earth2_archive::looks_like_earth2_archive(bytes)
          ? decode_surface_archive(bytes)
          : decode_surface_grib(bytes, window, requested, missing == MissingSurfaceField::Gap ? &gaps : nullptr);
  if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
  // A volume with gaps is not kept: a cached volume lacks nothing.
  if (use_cache && gaps.empty() && decode_cache_store_allowed(estimated_surface_store_bytes(*decoded)))
    store_cached_record_or_note(cache_path, *decoded);
  return CachedDecode<SurfaceFields>{std::move(*decoded), cache_path, false, std::move(gaps)};
}

}  // namespace

tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode_surface(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const std::optional<velmora_io::RunHour>& requested, MissingSurfaceField missing) {
  return load_or_decode(cache_path, bytes, use_cache, nullptr, requested, missing);
}

tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode_surface_cropped(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const GridCropWindow& window, const std::optional<velmora_io::RunHour>& requested, MissingSurfaceField missing) {
  return load_or_decode(cache_path, bytes, use_cache, &window, requested, missing);
}

}  // namespace velmora_volumes
