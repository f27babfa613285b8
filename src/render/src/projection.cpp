// The projection registry and dispatch: the list of projections in tag order, the two rules
// every unit shares (wrapping a longitude difference, fixing a parallel), building a
// projector from a spec, and projecting through whichever unit a projector holds.
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

#include "projection_common.hpp"
#include "velmora_core/enum_rows.hpp"

namespace velmora_render {
namespace {

using namespace projection_detail;

// The registry: one row per projection, in ProjectionKind order. Each unit (set-up, forward,
// inverse) lives in its own projection_<name>.cpp.
struct ProjectionRegistryRow {
  // Each row's kind must equal its position in the table; the static_assert below checks this at
  // compile time.
  ProjectionKind kind;
  std::string_view name;
  // False only for Unsupported; projector_count counts the true rows, so the projector variant
  // must have one alternative fewer than the spec variant (six against seven with this table).
  bool has_projector;
};

constexpr std::array<ProjectionRegistryRow, kProjectionKindCount> kProjectionRegistry = {{
    {ProjectionKind::PlateCarree, "plate_carree", true},                // projection_plate_carree.cpp
    {ProjectionKind::Robinson, "robinson", true},                       // projection_robinson.cpp
    {ProjectionKind::AlbersEqualArea, "albers_equal_area", true},       // projection_albers.cpp
    {ProjectionKind::LambertConformal, "lambert_conformal", true},      // projection_lambert.cpp
    {ProjectionKind::PolarStereographic, "polar_stereographic", true},  // projection_polar_stereographic.cpp
    {ProjectionKind::Mercator, "mercator", true},                       // projection_mercator.cpp
    {ProjectionKind::Unsupported, "unsupported", false},
}};

static_assert(velmora_core::rows_follow_enum(kProjectionRegistry, &ProjectionRegistryRow::kind),
              "projection registry rows must follow ProjectionKind");
// The spec variant needs an alternative for every kind, Unsupported included, while the projector
// variant below omits it.
static_assert(std::variant_size_v<ProjectionSpec::Variant> == kProjectionKindCount,
              "one spec alternative per projection kind");

// Constexpr, so the static_assert below can call it; it walks the registry and adds one for each
// row whose has_projector is true.
constexpr std::size_t projector_count() {
  std::size_t count = 0;
  for (const auto& row : kProjectionRegistry) count += row.has_projector ? 1 : 0;
  return count;
}
static_assert(std::variant_size_v<ProjectionProjector::Variant> == projector_count(),
              "one projector alternative per projection that has one");

// Spec and projector alternatives share their positions.
static_assert(std::is_same_v<std::variant_alternative_t<3, ProjectionProjector::Variant>, LambertConformal>);
// Only positions 3 and 5 are pinned here, matching the spec and projector types for Lambert and
// Mercator.
static_assert(std::is_same_v<std::variant_alternative_t<3, ProjectionSpec::Variant>, ProjectionSpec::LambertConformal>);
static_assert(
    std::is_same_v<std::variant_alternative_t<5, ProjectionProjector::Variant>, ProjectionProjector::Mercator>);
static_assert(std::is_same_v<std::variant_alternative_t<5, ProjectionSpec::Variant>, ProjectionSpec::Mercator>);

// Merges several lambdas into one visitor whose call operators overload one another; the deduction
// guide below lets Overloaded{...} take its types from the lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// A kind outside the table, such as one cast from 99, yields an empty view rather than reading
// past the array.
std::string_view projection_name(ProjectionKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < kProjectionRegistry.size() ? kProjectionRegistry[i].name : std::string_view{};
}

// Keeps a standard parallel between -85 and 85 and at least 1 degree from the equator, pushing
// near-zero values out to 10 degrees: 0.4 gives 10, -0.4 gives -10, 0.0 gives 10 because it is not
// below zero, and 90 gives 85.
double fix_standard_parallel(double degrees) noexcept {
  const double p = std::clamp(degrees, -85.0, 85.0);
  if (std::fabs(p) < 1.0) return p < 0.0 ? -10.0 : 10.0;
  return p;
}

tl::expected<ProjectionProjector, std::string_view> ProjectionSpec::build_projector(
    std::optional<double> reference_latitude, std::optional<double> central_longitude, std::span<const float> latitudes,
    std::span<const float> longitudes) const {
  using Result = tl::expected<ProjectionProjector, std::string_view>;
  // std::visit calls the lambda that matches the spec alternative held in value; only the plate
  // carree set-up can fail, and Unsupported always returns kProjectionTemplateUnsupported.
  return std::visit(
      Overloaded{
          [&](const PlateCarree&) -> Result {
            // Plate carree takes its centre from the central longitude and the grid longitudes;
            // any error text is passed on unchanged.
            auto projector = setup_plate_carree(central_longitude, longitudes);
            if (!projector) return tl::unexpected(projector.error());
            return ProjectionProjector{*projector};
          },
          [](const Robinson& spec) -> Result { return ProjectionProjector{setup_robinson(spec)}; },
          [](const AlbersEqualArea& spec) -> Result { return ProjectionProjector{setup_albers(spec)}; },
          [&](const LambertConformal& spec) -> Result {
            // Lambert is the only set-up that also receives the reference latitude and the grid
            // latitudes.
            return ProjectionProjector{setup_lambert(spec, reference_latitude, latitudes)};
          },
          [](const PolarStereographic& spec) -> Result { return ProjectionProjector{setup_polar_stereographic(spec)}; },
          [](const Mercator& spec) -> Result { return ProjectionProjector{setup_mercator(spec)}; },
          [](const Unsupported&) -> Result { return tl::unexpected(kProjectionTemplateUnsupported); },
      },
      value);
}

ProjectedXY ProjectionProjector::project(double latitude, double longitude) const noexcept {
  // Non-finite input is left to each unit's forward; Albers, for example, returns the NaN pair
  // from not_projected.
  return std::visit([&](const auto& unit) { return unit.forward(latitude, longitude); }, value_);
}

// Non-finite x or y is rejected here, before any unit runs, so no unit's inverse receives NaN or
// infinity through this path.
std::optional<GeoLatLon> ProjectionProjector::inverse(double x, double y) const noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // The non-template polar stereographic overload is preferred over the generic lambda, so that
  // unit always yields nothing, while every other unit runs its own inverse.
  return std::visit(Overloaded{
                        [](const PolarStereographic&) -> std::optional<GeoLatLon> { return std::nullopt; },
                        [&](const auto& unit) -> std::optional<GeoLatLon> { return unit.inverse(x, y); },
                    },
                    value_);
}

}  // namespace velmora_render
