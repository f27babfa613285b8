#pragma once
// The derived field computation: every diagnostic grid a list of derived recipes needs, computed
// once from a surface and isobaric volume pair (or the surface volume alone for 2 m recipes).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_products/derived/error.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_products::derived {

// m/s to knots.
inline constexpr double kKnotsPerMs = 1.9438445;

// The computed grids, each nx*ny 64-bit values in the surface grid's order, absent unless the
// computation filled it. Units stand in the member names (_jkg J/kg, _m m, _k K, _hpa hPa, _c degC,
// _ms m/s, _cpkm degC per km, _kt knots, _m2s2 m2/s2, _cph degC per hour; none for indices).
struct DerivedComputedFields {
  std::optional<std::vector<double>> sbcape_jkg;
  std::optional<std::vector<double>> sbcin_jkg;
  std::optional<std::vector<double>> sblcl_m;
  std::optional<std::vector<double>> mlcape_jkg;
  std::optional<std::vector<double>> mlcin_jkg;
  std::optional<std::vector<double>> mucape_jkg;
  std::optional<std::vector<double>> mucin_jkg;
  std::optional<std::vector<double>> dcape_jkg;
  std::optional<std::vector<double>> theta_e_2m_k;
  std::optional<std::vector<double>> vpd_2m_hpa;
  std::optional<std::vector<double>> dewpoint_depression_2m_c;
  std::optional<std::vector<double>> wetbulb_2m_c;
  std::optional<std::vector<double>> fire_weather_composite;
  std::optional<std::vector<double>> apparent_temperature_2m_c;
  std::optional<std::vector<double>> heat_index_2m_c;
  std::optional<std::vector<double>> wind_chill_2m_c;
  std::optional<std::vector<double>> surface_u10_ms;
  std::optional<std::vector<double>> surface_v10_ms;
  std::optional<std::vector<double>> lifted_index_c;
  std::optional<std::vector<double>> lapse_rate_700_500_cpkm;
  std::optional<std::vector<double>> lapse_rate_0_3km_cpkm;
  std::optional<std::vector<double>> shear_01km_kt;
  std::optional<std::vector<double>> shear_06km_kt;
  std::optional<std::vector<double>> srh_01km_m2s2;
  std::optional<std::vector<double>> srh_03km_m2s2;
  std::optional<std::vector<double>> ehi_01km;
  std::optional<std::vector<double>> ehi_03km;
  std::optional<std::vector<double>> stp_fixed;
  std::optional<std::vector<double>> scp_mu_03km_06km_proxy;
  std::optional<std::vector<double>> temperature_advection_700mb_cph;
  std::optional<std::vector<double>> temperature_advection_850mb_cph;
  // With each level's advection: 1 where the level lies under the ground or beside it (the
  // points the advection leaves out, NaN there, drawn in the ground colour), else 0.
  std::optional<std::vector<double>> below_ground_700mb;
  std::optional<std::vector<double>> below_ground_850mb;

  using Self = DerivedComputedFields;
  using Member = std::optional<std::vector<double>> Self::*;
  struct DerivedMember {
    std::string_view name;
    Member member;
  };
  // Every member with its name, in declaration order.
  static constexpr std::array<DerivedMember, 33> kMembers = {
      {DerivedMember{"sbcape_jkg", &Self::sbcape_jkg},
       DerivedMember{"sbcin_jkg", &Self::sbcin_jkg},
       DerivedMember{"sblcl_m", &Self::sblcl_m},
       DerivedMember{"mlcape_jkg", &Self::mlcape_jkg},
       DerivedMember{"mlcin_jkg", &Self::mlcin_jkg},
       DerivedMember{"mucape_jkg", &Self::mucape_jkg},
       DerivedMember{"mucin_jkg", &Self::mucin_jkg},
       DerivedMember{"dcape_jkg", &Self::dcape_jkg},
       DerivedMember{"theta_e_2m_k", &Self::theta_e_2m_k},
       DerivedMember{"vpd_2m_hpa", &Self::vpd_2m_hpa},
       DerivedMember{"dewpoint_depression_2m_c", &Self::dewpoint_depression_2m_c},
       DerivedMember{"wetbulb_2m_c", &Self::wetbulb_2m_c},
       DerivedMember{"fire_weather_composite", &Self::fire_weather_composite},
       DerivedMember{"apparent_temperature_2m_c", &Self::apparent_temperature_2m_c},
       DerivedMember{"heat_index_2m_c", &Self::heat_index_2m_c},
       DerivedMember{"wind_chill_2m_c", &Self::wind_chill_2m_c},
       DerivedMember{"surface_u10_ms", &Self::surface_u10_ms},
       DerivedMember{"surface_v10_ms", &Self::surface_v10_ms},
       DerivedMember{"lifted_index_c", &Self::lifted_index_c},
       DerivedMember{"lapse_rate_700_500_cpkm", &Self::lapse_rate_700_500_cpkm},
       DerivedMember{"lapse_rate_0_3km_cpkm", &Self::lapse_rate_0_3km_cpkm},
       DerivedMember{"shear_01km_kt", &Self::shear_01km_kt},
       DerivedMember{"shear_06km_kt", &Self::shear_06km_kt},
       DerivedMember{"srh_01km_m2s2", &Self::srh_01km_m2s2},
       DerivedMember{"srh_03km_m2s2", &Self::srh_03km_m2s2},
       DerivedMember{"ehi_01km", &Self::ehi_01km},
       DerivedMember{"ehi_03km", &Self::ehi_03km},
       DerivedMember{"stp_fixed", &Self::stp_fixed},
       DerivedMember{"scp_mu_03km_06km_proxy", &Self::scp_mu_03km_06km_proxy},
       DerivedMember{"temperature_advection_700mb_cph", &Self::temperature_advection_700mb_cph},
       DerivedMember{"temperature_advection_850mb_cph", &Self::temperature_advection_850mb_cph},
       DerivedMember{"below_ground_700mb", &Self::below_ground_700mb},
       DerivedMember{"below_ground_850mb", &Self::below_ground_850mb}}};

  friend bool operator==(const DerivedComputedFields&, const DerivedComputedFields&) = default;
};
inline constexpr std::size_t kDerivedMemberCount = 33;

// The derived grids of a surface/isobaric pair for the recipes (repeats and recipes that need
// nothing are allowed).
tl::expected<DerivedComputedFields, DerivedError> compute_derived_fields_generic(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    std::span<const DerivedRecipe> recipes);

// The same from the surface volume alone; refuses a recipe that needs the isobaric volume.
tl::expected<DerivedComputedFields, DerivedError> compute_surface_only_derived_fields(
    const velmora_volumes::SurfaceFields& surface, std::span<const DerivedRecipe> recipes);

// The 10 m v wind of the record in knots as 32-bit floats, for the barbs of the theta-e map.
tl::expected<std::vector<float>, DerivedError> computed_surface_v10(const DerivedComputedFields& fields);

// Heights above ground of a level-major geopotential-height volume (nz levels of n points,
// lowest level first): max(gh - orography, 0), then raised level by level to at least 1 m above
// the nearest level below that has a height. A missing height or orography (NaN) gives a missing
// height: the kernels pass over that level (a point without orography has none), as they pass
// over a level's missing temperature or wind. Volumes of other lengths fail with the length
// mismatch for "gh_m_3d" (expected nz*n) or "orog_m" (expected n).
tl::expected<std::vector<double>, DerivedError> height_above_ground_m(std::span<const double> gh_m,
                                                                      std::span<const double> orog_m, std::size_t n,
                                                                      std::size_t nz);

// "derived compute missing required dependency: {what}".
DerivedError missing_dependency(std::string_view what);

}  // namespace velmora_products::derived
