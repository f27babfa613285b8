#pragma once
// Map projections on a sphere of radius 6 370 000 m.
//
// A caller names a projection with a ProjectionSpec (or lets infer_from_latlon_grid choose
// one for a latitude/longitude grid), prepares it once with build_projector, and then projects
// any number of points with ProjectionProjector::project. Projected coordinates are metres,
// except for plate carree, whose coordinates stay in degrees.
//
// Six projections exist, each a small unit of its own (projection_<name>.cpp: set-up, forward,
// inverse), listed once in the registry of projection.cpp:
//
//   plate carree          x = dlon, y = lat (degrees)
//   Robinson              Snyder's table of parallel lengths and distances, linear between rows
//   Albers equal-area     spherical cone, Snyder (1987) eq. 14-1 .. 14-6
//   Lambert conformal     spherical cone, Snyder (1987) eq. 15-1 .. 15-5
//   polar stereographic   spherical, scale k = (1 + sin(true latitude)) / 2, Snyder eq. 21-1 ..
//   Mercator              spherical, scale k = cos(true-scale latitude), Snyder eq. 7-1, 7-2
//
// (Snyder, J. P., 1987: Map Projections - A Working Manual. USGS Professional Paper 1395.)
//
// Every function here is pure and may run on any thread; projecting allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "velmora_core/geo.hpp"

namespace velmora_render {

// The sphere every projection uses, metres: the WRF sphere.
inline constexpr double kProjectionEarthRadiusM = velmora_core::kWrfSphereRadiusM;

// Longitudes and their differences are wrapped by velmora_core::wrap_longitude.
using velmora_core::wrap_longitude;

// Latitudes are clamped to this magnitude before projecting (the poles are singular in the
// conic, Mercator and stereographic formulas).
inline constexpr double kProjectionMaxLatitudeDeg = 89.999;

// The two failures of build_projector; static texts that callers wrap into their own errors.
inline constexpr std::string_view kProjectionNeedsFiniteLongitude = "projection requires at least one finite longitude";
inline constexpr std::string_view kProjectionTemplateUnsupported =
    "projection template is not supported by velmora-render";

// The projections in tag order (the one-byte tag of ProjectionSpec and ProjectionProjector).
enum class ProjectionKind : std::uint8_t {
  PlateCarree = 0,
  Robinson = 1,
  AlbersEqualArea = 2,
  LambertConformal = 3,
  PolarStereographic = 4,
  Mercator = 5,
  Unsupported = 6,  // a grid definition no projector exists for
};
inline constexpr std::size_t kProjectionKindCount = 7;

// "plate_carree", "robinson", "albers_equal_area", "lambert_conformal", "polar_stereographic",
// "mercator", "unsupported".
std::string_view projection_name(ProjectionKind kind) noexcept;

// A standard, reference, true or true-scale parallel made safe for the formulas: clamped to
// [-85, 85]; a magnitude below 1 becomes -10 for negative values and +10 otherwise (0 -> +10).
double fix_standard_parallel(double degrees) noexcept;

// A point in projected coordinates (metres, or degrees for plate carree).
struct ProjectedXY {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const ProjectedXY&) const = default;
};

// A geographic point, degrees.
struct GeoLatLon {
  double latitude = 0.0;
  double longitude = 0.0;
  bool operator==(const GeoLatLon&) const = default;
};

// A prepared Lambert conformal cone. Built by `make`; the four inputs are kept unchanged
// (unclamped) after the constants.
struct LambertConformal {
  double cone_constant = 0.0;         // n
  double f_factor = 0.0;              // F, dimensionless (R is applied at use)
  double rho0 = 0.0;                  // metres, radius of the reference latitude
  double central_meridian_rad = 0.0;  // radians
  double standard_parallel_1 = 0.0;   // degrees, as given
  double standard_parallel_2 = 0.0;   // degrees, as given
  double central_meridian = 0.0;      // degrees, as given
  double reference_latitude = 0.0;    // degrees, as given

  // n from the two fixed parallels (tangent cone, n = sin(phi1), when the raw parallels are
  // within 1e-10), near-zero n replaced by sin(phi0), else sin(phi1), else sin(10 deg);
  // F = cos(phi1) tan(pi/4 + phi1/2)^n / n; rho0 = R F / tan(pi/4 + phi0/2)^n.
  static LambertConformal make(double standard_parallel_1, double standard_parallel_2, double central_meridian,
                               double reference_latitude) noexcept;

  ProjectedXY forward(double latitude, double longitude) const noexcept;
  // Nothing when rho is 0 or not finite, R F / rho is not a positive normal number, |n| or |F|
  // is below 1e-12, or the point lies in the wedge the unrolled cone leaves open (more than 180
  // degrees of longitude from the central meridian).
  std::optional<GeoLatLon> inverse(double x, double y) const noexcept;

  bool operator==(const LambertConformal&) const = default;
};

class ProjectionProjector;

// What a caller asks for: a tagged union whose alternatives follow ProjectionKind.
struct ProjectionSpec {
  // The central meridian comes from the caller or from the grid's longitudes.
  struct PlateCarree {
    bool operator==(const PlateCarree&) const = default;
  };
  struct Robinson {
    double central_meridian = 0.0;
    bool operator==(const Robinson&) const = default;
  };
  struct AlbersEqualArea {
    double standard_parallel_1 = 0.0;
    double standard_parallel_2 = 0.0;
    double central_meridian = 0.0;
    double latitude_of_origin = 0.0;
    bool operator==(const AlbersEqualArea&) const = default;
  };
  // The reference latitude comes from the caller or from the grid's latitudes.
  struct LambertConformal {
    double standard_parallel_1 = 0.0;
    double standard_parallel_2 = 0.0;
    double central_meridian = 0.0;
    bool operator==(const LambertConformal&) const = default;
  };
  struct PolarStereographic {
    double true_latitude = 0.0;
    double central_meridian = 0.0;
    bool south_pole = false;
    bool operator==(const PolarStereographic&) const = default;
  };
  struct Mercator {
    double true_scale_latitude = 0.0;
    double central_meridian = 0.0;
    bool operator==(const Mercator&) const = default;
  };
  // A grid definition the renderer cannot draw; the producer may record the grid template.
  struct Unsupported {
    std::optional<std::uint16_t> grid_template;
    bool operator==(const Unsupported&) const = default;
  };

  using Variant =
      std::variant<PlateCarree, Robinson, AlbersEqualArea, LambertConformal, PolarStereographic, Mercator, Unsupported>;
  Variant value;

  ProjectionKind kind() const noexcept { return static_cast<ProjectionKind>(value.index()); }

  // Prepares the projector. `reference_latitude` is read only by LambertConformal,
  // `central_longitude` only by PlateCarree; the latitudes only by LambertConformal without a
  // reference latitude (midpoint of the finite range, else the mean of the parallels), the
  // longitudes only by PlateCarree without a central longitude (circular mean). Fails with
  // kProjectionNeedsFiniteLongitude or kProjectionTemplateUnsupported.
  tl::expected<ProjectionProjector, std::string_view> build_projector(std::optional<double> reference_latitude,
                                                                      std::optional<double> central_longitude,
                                                                      std::span<const float> latitudes,
                                                                      std::span<const float> longitudes) const;

  // The projection chosen for a latitude/longitude grid: plate carree for a grid spanning at
  // least 100 degrees of latitude and 300 of longitude, else a Lambert cone fitted to the
  // latitude range. Nothing when no latitude or no longitude is finite.
  static std::optional<ProjectionSpec> infer_from_latlon_grid(std::span<const float> latitudes,
                                                              std::span<const float> longitudes);

  bool operator==(const ProjectionSpec&) const = default;
};

// The prepared projection: the constants each formula needs. A small plain value, built once
// per grid or request and copied freely.
class ProjectionProjector {
 public:
  struct PlateCarree {
    double central_meridian = 0.0;  // degrees, wrapped into (-180, 180]
    ProjectedXY forward(double latitude, double longitude) const noexcept;
    // Nothing beyond the poles (|y| above 90): the rows of a frame taller than the globe stay
    // empty.
    std::optional<GeoLatLon> inverse(double x, double y) const noexcept;
    bool operator==(const PlateCarree&) const = default;
  };
  struct Robinson {
    double central_meridian = 0.0;  // degrees, unchanged
    ProjectedXY forward(double latitude, double longitude) const noexcept;
    // Linear inverse of the table: nothing beyond the poles (|y| above the pole's distance)
    // or past 180 degrees from the central meridian.
    std::optional<GeoLatLon> inverse(double x, double y) const noexcept;
    bool operator==(const Robinson&) const = default;
  };
  struct AlbersEqualArea {
    double cone_constant = 0.0;  // n
    double albers_c = 0.0;       // C
    double rho0 = 0.0;           // metres
    double central_meridian = 0.0;
    ProjectedXY forward(double latitude, double longitude) const noexcept;
    std::optional<GeoLatLon> inverse(double x, double y) const noexcept;
    bool operator==(const AlbersEqualArea&) const = default;
  };
  using LambertConformal = velmora_render::LambertConformal;
  struct PolarStereographic {
    double central_meridian = 0.0;
    double scale_k = 1.0;  // (1 + sin(true latitude)) / 2
    bool south_pole = false;
    ProjectedXY forward(double latitude, double longitude) const noexcept;
    // The exact spherical inverse. ProjectionProjector::inverse does not use it: inverse
    // rasters leave polar stereographic pixels empty.
    std::optional<GeoLatLon> inverse(double x, double y) const noexcept;
    bool operator==(const PolarStereographic&) const = default;
  };
  struct Mercator {
    double central_meridian = 0.0;
    double scale_k = 1.0;  // max(cos(true-scale latitude), 1e-6)
    ProjectedXY forward(double latitude, double longitude) const noexcept;
    std::optional<GeoLatLon> inverse(double x, double y) const noexcept;
    bool operator==(const Mercator&) const = default;
  };

  // Alternatives in ProjectionKind order (Unsupported has no projector).
  using Variant = std::variant<PlateCarree, Robinson, AlbersEqualArea, LambertConformal, PolarStereographic, Mercator>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> ProjectionProjector(T&& v)
      : value_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  ProjectionKind kind() const noexcept { return static_cast<ProjectionKind>(value_.index()); }
  const Variant& value() const noexcept { return value_; }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&value_);
  }

  // (x, y) of a point in degrees. Never fails: latitudes are clamped to +-89.999 and
  // longitude differences wrapped; a non-finite latitude or longitude gives NaN x and y.
  ProjectedXY project(double latitude, double longitude) const noexcept;

  // The geographic point under projected (x, y), longitude in (-180, 180], as the inverse
  // raster looks it up; nothing where the projection has no inverse (polar stereographic) or
  // the point lies off the projected globe, and nothing for non-finite results.
  std::optional<GeoLatLon> inverse(double x, double y) const noexcept;

  bool operator==(const ProjectionProjector&) const = default;

 private:
  Variant value_;
};

}  // namespace velmora_render
