// The WRF projector: constants, forward formulas, PROJ-style description.
#include "velmora_projected/projection.hpp"

#include <cmath>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_projected/wrf_sphere.hpp"
#include "velmora_render/projection.hpp"

namespace velmora_projected {
namespace {

using detail::ProjectedMessage;

constexpr double kQuarterPi = 0.7853981633974483;

double t_of(double phi) noexcept { return std::tan(kQuarterPi + phi / 2.0); }

// lambda - lambda0 in radians as the WRF formulas write it; a difference beyond 180 degrees is
// wrapped into (-180, 180] first (a NaN stays NaN).
double longitude_difference_rad(double lon, double central_lon) noexcept {
  const double direct = lon * kDegToRad - central_lon * kDegToRad;
  const double degrees = lon - central_lon;
  if (std::fabs(degrees) <= 180.0 || std::isnan(degrees)) return direct;
  return velmora_core::wrap_longitude(degrees) * kDegToRad;
}

// A JSON number, or null (left out of the object) when not finite.
velmora_core::json::Value finite_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// Builds an object from (key, value) pairs, leaving out the null ones.
FreeFormObject json_object(std::initializer_list<std::pair<std::string_view, velmora_core::json::Value>> pairs) {
  FreeFormObject object;
  for (const auto& [key, value] : pairs)
    if (!value.is_null()) object.emplace(std::string(key), value);
  return object;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

LambertProjector LambertProjector::make(double truelat1, double truelat2, double stand_lon, double cen_lat) noexcept {
  const double phi1 = truelat1 * kDegToRad;
  const double phi2 = truelat2 * kDegToRad;
  const double phi0 = cen_lat * kDegToRad;
  LambertProjector p;
  if (std::fabs(truelat1 - truelat2) < 1e-10) {
    p.n = std::sin(phi1);
  } else {
    p.n = (std::log(std::cos(phi1)) - std::log(std::cos(phi2))) / (std::log(t_of(phi2)) - std::log(t_of(phi1)));
  }
  p.f = std::cos(phi1) * std::pow(t_of(phi1), p.n) / p.n;
  p.rho0 = kWrfEarthRadiusM * p.f / std::pow(t_of(phi0), p.n);
  p.lambda0 = stand_lon * kDegToRad;
  return p;
}

PlaneXY Projector::project(double lat, double lon) const noexcept {
  constexpr double R = kWrfEarthRadiusM;
  return std::visit(Overloaded{
                        [&](const Lambert& l) {
                          const double phi = lat * kDegToRad;
                          const double rho = R * l.cone.f / std::pow(t_of(phi), l.cone.n);
                          const double theta = l.cone.n * longitude_difference_rad(lon, l.stand_lon);
                          return PlaneXY{rho * std::sin(theta), l.cone.rho0 - rho * std::cos(theta)};
                        },
                        [&](const PolarStereographic& p) {
                          const double phi = lat * kDegToRad;
                          const double k = R * (1.0 + std::sin(std::fabs(p.truelat1) * kDegToRad));
                          const double d = (lon - p.stand_lon) * kDegToRad;
                          if (p.north) {
                            const double rho = k * std::tan(kQuarterPi - phi / 2.0);
                            return PlaneXY{rho * std::sin(d), -rho * std::cos(d)};
                          }
                          const double rho = k * std::tan(kQuarterPi + phi / 2.0);
                          return PlaneXY{rho * std::sin(d), rho * std::cos(d)};
                        },
                        [&](const Mercator& m) {
                          const double phi = lat * kDegToRad;
                          const double s = R * std::cos(m.truelat1 * kDegToRad);
                          return PlaneXY{s * longitude_difference_rad(lon, m.cen_lon), s * std::log(t_of(phi))};
                        },
                        [&](const LatLon&) {
                          return PlaneXY{lon, lat};
                        },
                    },
                    value_);
}

FreeFormObject Projector::projection_info() const {
  using velmora_core::json::Value;
  const Value radius = kWrfEarthRadiusM;
  return std::visit(Overloaded{
                        [&](const Lambert& l) {
                          return json_object({{"proj", "lcc"},
                                              {"lat_1", finite_or_null(l.truelat1)},
                                              {"lat_2", finite_or_null(l.truelat2)},
                                              {"lat_0", finite_or_null(l.cen_lat)},
                                              {"lon_0", finite_or_null(l.stand_lon)},
                                              {"a", radius},
                                              {"b", radius},
                                              {"units", "m"}});
                        },
                        [&](const PolarStereographic& p) {
                          return json_object({{"proj", "stere"},
                                              {"lat_0", p.north ? 90.0 : -90.0},
                                              {"lat_ts", finite_or_null(p.truelat1)},
                                              {"lon_0", finite_or_null(p.stand_lon)},
                                              {"a", radius},
                                              {"b", radius},
                                              {"units", "m"}});
                        },
                        [&](const Mercator& m) {
                          return json_object({{"proj", "merc"},
                                              {"lat_ts", finite_or_null(m.truelat1)},
                                              {"lon_0", finite_or_null(m.cen_lon)},
                                              {"a", radius},
                                              {"b", radius},
                                              {"units", "m"}});
                        },
                        [&](const LatLon&) {
                          return json_object({{"proj", "longlat"}, {"a", radius}, {"b", radius}});
                        },
                    },
                    value_);
}

std::string_view Projector::kind_word() const noexcept {
  return std::visit(Overloaded{
                        [](const Lambert&) { return std::string_view("lambert_conformal_conic"); },
                        [](const PolarStereographic& p) {
                          return p.north ? std::string_view("polar_stereographic_north")
                                         : std::string_view("polar_stereographic_south");
                        },
                        [](const Mercator&) { return std::string_view("mercator"); },
                        [](const LatLon&) { return std::string_view("latitude_longitude"); },
                    },
                    value_);
}

std::int32_t Projector::map_proj() const noexcept {
  constexpr std::int32_t kCodes[] = {1, 2, 3, 6};
  return kCodes[value_.index()];
}

tl::expected<Projector, ProjectedError> projector_from_spec(const ProjectionSpec& spec) {
  struct Need {
    const std::optional<double>* value;
    std::string_view name;
  };
  const auto first_missing = [](std::initializer_list<Need> needs) -> std::optional<std::string_view> {
    for (const auto& need : needs)
      if (!need.value->has_value()) return need.name;
    return std::nullopt;
  };
  switch (spec.map_proj) {
    case 1: {
      if (auto missing = first_missing({{&spec.truelat1, "TRUELAT1"},
                                        {&spec.truelat2, "TRUELAT2"},
                                        {&spec.stand_lon, "STAND_LON"},
                                        {&spec.cen_lat, "CEN_LAT"}}))
        return detail::value_error<ProjectedMessage::MissingProjectionParameter>(*missing);
      return Projector(
          Projector::Lambert{*spec.truelat1, *spec.truelat2, *spec.stand_lon, *spec.cen_lat,
                             LambertProjector::make(*spec.truelat1, *spec.truelat2, *spec.stand_lon, *spec.cen_lat)});
    }
    case 2: {
      if (auto missing =
              first_missing({{&spec.truelat1, "TRUELAT1"}, {&spec.stand_lon, "STAND_LON"}, {&spec.cen_lat, "CEN_LAT"}}))
        return detail::value_error<ProjectedMessage::MissingProjectionParameter>(*missing);
      return Projector(Projector::PolarStereographic{*spec.cen_lat >= 0.0, *spec.truelat1, *spec.stand_lon});
    }
    case 3: {
      if (auto missing = first_missing({{&spec.truelat1, "TRUELAT1"}, {&spec.cen_lon, "CEN_LON"}}))
        return detail::value_error<ProjectedMessage::MissingProjectionParameter>(*missing);
      return Projector(Projector::Mercator{*spec.truelat1, *spec.cen_lon});
    }
    case 6: return Projector(Projector::LatLon{});
    default: return detail::value_error<ProjectedMessage::UnsupportedMapProj>(spec.map_proj);
  }
}

ProjectionInfo projection_info_for(const Projector& projector, const ProjectionSpec& spec) {
  ProjectionInfo info;
  info.map_proj = projector.map_proj();
  info.kind = std::string(projector.kind_word());
  info.earth_radius_m = kWrfEarthRadiusM;
  info.parameters = spec;
  info.projected_crs = projector.projection_info();
  return info;
}

tl::expected<ProjectedProjectionDescription, ProjectedError> projection_description(const ProjectionSpec& spec) {
  auto projector = projector_from_spec(spec);
  if (!projector) return tl::unexpected(projector.error());
  ProjectedProjectionDescription report;
  report.projection = projection_info_for(*projector, spec);
  report.projection_info = report.projection.projected_crs;
  return report;
}

}  // namespace velmora_projected
