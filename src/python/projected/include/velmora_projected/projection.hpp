#pragma once
// The WRF map projections: a projector built from the run's MAP_PROJ attributes
// (ProjectionSpec) that maps latitude/longitude in degrees to plane coordinates on the WRF
// sphere (radius 6 370 000 m), and the descriptions the reports carry.
//
//   map_proj 1  Lambert conformal conic   needs TRUELAT1, TRUELAT2, STAND_LON, CEN_LAT
//   map_proj 2  polar stereographic       needs TRUELAT1, STAND_LON, CEN_LAT (hemisphere only:
//                                         north when CEN_LAT >= 0, NaN gives south)
//   map_proj 3  Mercator                  needs TRUELAT1, CEN_LON
//   map_proj 6  latitude-longitude        needs nothing; x = longitude, y = latitude (degrees)
//
// Unlike the renderer's own projections, nothing is clamped or moved: latitudes and standard
// parallels are used as given (a pole projects to an infinity where the formula has one). The
// longitude difference of the Lambert and Mercator formulas is wrapped into (-180, 180] when it
// lies outside [-180, 180], so a domain across the antimeridian stays whole; a point at most
// 180 degrees from the central meridian projects with the direct formula's exact bits.
#include <cstdint>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "velmora_projected/error.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"

namespace velmora_projected {

// Degrees to radians, as the WRF formulas multiply.
inline constexpr double kDegToRad = 0.017453292519943295;

// A point in projected coordinates: metres, or degrees for latitude-longitude.
struct PlaneXY {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const PlaneXY&) const = default;
};

// The constants of a Lambert cone: n, F (without the radius), rho0 (metres) and lambda0
// (radians). Tangent cone (n = sin phi1) when |truelat1 - truelat2| < 1e-10 degrees, secant cone
// otherwise (a NaN difference included).
struct LambertProjector {
  double n = 0.0;
  double f = 0.0;
  double rho0 = 0.0;
  double lambda0 = 0.0;

  static LambertProjector make(double truelat1, double truelat2, double stand_lon, double cen_lat) noexcept;
  bool operator==(const LambertProjector&) const = default;
};

class Projector {
 public:
  struct Lambert {
    double truelat1 = 0.0;
    double truelat2 = 0.0;
    double stand_lon = 0.0;
    double cen_lat = 0.0;
    LambertProjector cone;
    bool operator==(const Lambert&) const = default;
  };
  struct PolarStereographic {
    bool north = true;
    double truelat1 = 0.0;
    double stand_lon = 0.0;
    bool operator==(const PolarStereographic&) const = default;
  };
  struct Mercator {
    double truelat1 = 0.0;
    double cen_lon = 0.0;
    bool operator==(const Mercator&) const = default;
  };
  struct LatLon {
    bool operator==(const LatLon&) const = default;
  };
  using Variant = std::variant<Lambert, PolarStereographic, Mercator, LatLon>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Projector(T&& v)
      : value_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  const Variant& value() const noexcept { return value_; }

  // (x, y) of a point given in degrees; pure, total, allocation-free. NaN in, NaN out.
  PlaneXY project(double lat, double lon) const noexcept;

  // The PROJ-style parameters ("proj", "lat_1", ..., "a", "b", "units"); non-finite values are
  // left out. Keys are held sorted.
  FreeFormObject projection_info() const;
  // "lambert_conformal_conic", "polar_stereographic_north", "polar_stereographic_south",
  // "mercator", "latitude_longitude".
  std::string_view kind_word() const noexcept;
  // 1, 2, 3 or 6.
  std::int32_t map_proj() const noexcept;

  bool operator==(const Projector&) const = default;

 private:
  Variant value_;
};

// The projector of a spec: "Missing projection parameter {NAME}" (the first absent one in the
// projection's order) or "Unsupported MAP_PROJ value {n}; expected one of 1, 2, 3, 6"; both
// Value errors.
tl::expected<Projector, ProjectedError> projector_from_spec(const ProjectionSpec& spec);

// The structured description of a built projector: kind, map_proj, the radius, the spec echoed
// unchanged and the PROJ-style object.
ProjectionInfo projection_info_for(const Projector& projector, const ProjectionSpec& spec);

// The report of describe_projected_projection.
tl::expected<ProjectedProjectionDescription, ProjectedError> projection_description(const ProjectionSpec& spec);

}  // namespace velmora_projected
