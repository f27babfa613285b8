// The derived recipe catalogue: one row per recipe with its slug, map title and class flags,
// and the further accepted names of the slug parser.
#include "recipe_tables.hpp"
#include "velmora_core/enum_rows.hpp"

namespace velmora_products::derived {
namespace {

using D = DerivedRecipe;

// slug, title, experimental, heavy (entraining-CAPE path), needs the isobaric volume.
constexpr std::array<DerivedRecipeRow, kDerivedRecipeCount> kRows = {{
    // Parcel CAPE/CIN, LCL and downdraft CAPE from the pressure volume.
    {D::Sbcape, "sbcape", "SBCAPE", false, false, true},
    {D::Sbcin, "sbcin", "SBCIN", false, false, true},
    {D::Sblcl, "sblcl", "SBLCL", false, false, true},
    {D::Mlcape, "mlcape", "MLCAPE", false, false, true},
    {D::Mlcin, "mlcin", "MLCIN", false, false, true},
    {D::Mucape, "mucape", "MUCAPE", false, false, true},
    {D::Mucin, "mucin", "MUCIN", false, false, true},
    {D::Dcape, "dcape", "DCAPE", false, false, true},
    // The entraining-CAPE family: computed by the heavy path only.
    // The entraining parcels are lifted with their water freezing below 0 C; each title names its
    // parcel and says so beside the derived lane's CAPE, whose parcels rise on a liquid adiabat.
    {D::Sbecape, "sbecape", "SBECAPE (surface parcel, ice phase)", false, true, false},
    {D::Mlecape, "mlecape", "MLECAPE (ML 100 hPa, ice phase)", false, true, false},
    {D::Muecape, "muecape", "MUECAPE (most unstable parcel, ice phase)", false, true, false},
    {D::SbEcapeDerivedCapeRatio, "sb_ecape_derived_cape_ratio", "SB ECAPE / Derived CAPE Ratio (EXP)", true, true,
     false},
    {D::MlEcapeDerivedCapeRatio, "ml_ecape_derived_cape_ratio", "ML ECAPE / Derived CAPE Ratio (EXP)", true, true,
     false},
    {D::MuEcapeDerivedCapeRatio, "mu_ecape_derived_cape_ratio", "MU ECAPE / Derived CAPE Ratio (EXP)", true, true,
     false},
    {D::SbEcapeNativeCapeRatio, "sb_ecape_native_cape_ratio", "SB ECAPE / Native CAPE Ratio (EXP)", true, true, false},
    {D::MlEcapeNativeCapeRatio, "ml_ecape_native_cape_ratio", "ML ECAPE / Native CAPE Ratio (EXP)", true, true, false},
    {D::MuEcapeNativeCapeRatio, "mu_ecape_native_cape_ratio", "MU ECAPE / Native CAPE Ratio (EXP)", true, true, false},
    {D::Sbncape, "sbncape", "SBNCAPE", false, true, false},
    {D::Sbecin, "sbecin", "SBECIN", false, true, false},
    {D::Mlecin, "mlecin", "MLECIN", false, true, false},
    {D::EcapeScp, "ecape_scp", "ECAPE SCP (EXP)", true, true, false},
    {D::EcapeEhi01km, "ecape_ehi_0_1km", "ECAPE EHI 0-1 km (EXP)", true, true, false},
    {D::EcapeEhi03km, "ecape_ehi_0_3km", "ECAPE EHI 0-3 km (EXP)", true, true, false},
    {D::EcapeStp, "ecape_stp", "ECAPE STP (EXP)", true, true, false},
    // 2 m surface indices from the surface volume alone.
    {D::ThetaE2m10mWinds, "theta_e_2m_10m_winds", "2 m Theta-e, 10 m Wind Barbs", false, false, false},
    {D::Vpd2m, "vpd_2m", "2 m Vapor Pressure Deficit", false, false, false},
    {D::DewpointDepression2m, "dewpoint_depression_2m", "2 m Dewpoint Depression", false, false, false},
    {D::Wetbulb2m, "wetbulb_2m", "2 m Wet-Bulb Temperature", false, false, false},
    {D::FireWeatherComposite, "fire_weather_composite", "Fire Weather Composite", false, false, false},
    {D::ApparentTemperature2m, "apparent_temperature_2m", "2 m Apparent Temperature", false, false, false},
    {D::HeatIndex2m, "heat_index_2m", "2 m Heat Index", false, false, false},
    {D::WindChill2m, "wind_chill_2m", "2 m Wind Chill", false, false, false},
    // Stability, kinematics, composites and advection from the pressure volume.
    {D::LiftedIndex, "lifted_index", "Surface-Based Lifted Index", false, false, true},
    {D::LapseRate700500, "lapse_rate_700_500", "700-500 mb Virtual Temperature Lapse Rate", false, false, true},
    {D::LapseRate03km, "lapse_rate_0_3km", "0-3 km Lapse Rate", false, false, true},
    {D::BulkShear01km, "bulk_shear_0_1km", "0-1 km Bulk Shear", false, false, true},
    {D::BulkShear06km, "bulk_shear_0_6km", "0-6 km Bulk Shear", false, false, true},
    {D::Srh01km, "srh_0_1km", "0-1 km SRH", false, false, true},
    {D::Srh03km, "srh_0_3km", "0-3 km SRH", false, false, true},
    {D::Ehi01km, "ehi_0_1km", "EHI 0-1 km", false, false, true},
    {D::Ehi03km, "ehi_0_3km", "EHI 0-3 km", false, false, true},
    {D::StpFixed, "stp_fixed", "STP (FIXED)", false, false, true},
    {D::ScpMu03km06kmProxy, "scp_mu_0_3km_0_6km_proxy", "SCP (MU / 0-3 km / 0-6 km PROXY)", true, false, true},
    {D::TemperatureAdvection700mb, "temperature_advection_700mb", "700 mb Temperature Advection", false, false, true},
    {D::TemperatureAdvection850mb, "temperature_advection_850mb", "850 mb Temperature Advection", false, false, true},
}};

// derived_recipe_row indexes this array directly by enum value. A row inserted out of place would
// silently shift every slug, title and flag onto the wrong recipe, so the ordering is enforced
// when the code is built.
static_assert(velmora_core::rows_follow_enum(kRows, &DerivedRecipeRow::recipe),
              "derived recipe rows must follow DerivedRecipe order");
// Ties the table size to the last enumerator. An enumerator added after TemperatureAdvection850mb
// without growing kDerivedRecipeCount, or a count grown without a row, fails this check. Without
// it the array could quietly value-initialise trailing rows.
static_assert(static_cast<std::size_t>(D::TemperatureAdvection850mb) + 1 == kDerivedRecipeCount);

// Heavy rows are exactly 8..23, surface rows 24..31, everything else needs the pressure volume.
constexpr bool classes_consistent() {
  // Row positions equal enum values. Positions 8 to 23 are therefore Sbecape through EcapeStp (the
  // sixteen entraining rows), and 24 to 31 are ThetaE2m10mWinds through WindChill2m (the eight 2 m
  // rows).
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // The heavy range is inclusive at both ends. Adding or removing a heavy recipe means moving
    // this range and the surface range with it.
    const bool heavy = i >= 8 && i <= 23;
    const bool surface = i >= 24 && i <= 31;
    // Both flags must agree with the position. The heavy flag must match range membership, and
    // needs_pressure must be true exactly outside both ranges. Row 32 (LiftedIndex) must therefore
    // have heavy false and needs_pressure true, and no heavy or surface row may claim the pressure
    // volume. recipe_class and the pressure check of the compute list rely on these flags.
    if (kRows[i].heavy != heavy || kRows[i].needs_pressure != (!heavy && !surface)) return false;
  }
  return true;
}
// A catalogue edit that breaks the ranges fails compilation instead of misrouting a recipe at run
// time.
static_assert(classes_consistent(), "recipe classes must match the catalogue ranges");

// Further accepted names, matched after normalisation.
constexpr std::array<DerivedRecipeAlias, 24> kAliases = {{
    {"downdraft_cape", D::Dcape},
    {"2m_vpd", D::Vpd2m},
    {"vapor_pressure_deficit_2m", D::Vpd2m},
    {"2m_vapor_pressure_deficit", D::Vpd2m},
    {"fire_weather", D::FireWeatherComposite},
    {"2m_wetbulb", D::Wetbulb2m},
    {"wet_bulb_2m", D::Wetbulb2m},
    {"2m_wet_bulb", D::Wetbulb2m},
    {"2m_heat_index", D::HeatIndex2m},
    {"2m_wind_chill", D::WindChill2m},
    {"2m_dewpoint_depression", D::DewpointDepression2m},
    {"2m_apparent_temperature", D::ApparentTemperature2m},
    {"2m_theta_e_10m_winds", D::ThetaE2m10mWinds},
    {"ecape_ehi", D::EcapeEhi01km},
    {"ecape_ehi_01km", D::EcapeEhi01km},
    {"ecape_ehi_03km", D::EcapeEhi03km},
    {"ehi_sb_0_1km_proxy", D::Ehi01km},
    {"ehi_sb_0_3km_proxy", D::Ehi03km},
    {"sbecape_derived_cape_ratio", D::SbEcapeDerivedCapeRatio},
    {"mlecape_derived_cape_ratio", D::MlEcapeDerivedCapeRatio},
    {"muecape_derived_cape_ratio", D::MuEcapeDerivedCapeRatio},
    {"sbecape_native_cape_ratio", D::SbEcapeNativeCapeRatio},
    {"mlecape_native_cape_ratio", D::MlEcapeNativeCapeRatio},
    {"muecape_native_cape_ratio", D::MuEcapeNativeCapeRatio},
}};

// Texts refused with a fixed explanation instead of the general error.
constexpr std::array<DerivedRecipeRefusal, 3> kRefusals = {{
    {"scp",
     "scp/scp_effective require effective SRH and effective bulk wind difference; velmora-products does not yet "
     "derive those effective-layer kinematics from HRRR profiles"},
    {"scp_effective",
     "scp/scp_effective require effective SRH and effective bulk wind difference; velmora-products does not yet "
     "derive those effective-layer kinematics from HRRR profiles"},
    {"stp_effective",
     "stp_effective requires mixed-layer CAPE/CIN/LCL plus effective SRH and effective bulk wind difference; "
     "velmora-products does not yet derive effective SRH or EBWD from HRRR profiles"},
}};

}  // namespace

// The arrays are namespace-scope constants with static storage duration, so the returned spans
// stay valid for the whole program.
std::span<const DerivedRecipeRow> derived_recipe_rows() noexcept { return kRows; }
// The parser reaches aliases only after no slug matched, so an alias spelled like a slug would
// never be used. Several aliases may map to one recipe.
std::span<const DerivedRecipeAlias> derived_recipe_aliases() noexcept { return kAliases; }
// Refusals are checked last, after slugs and aliases. A match returns its fixed reason text as the
// parse error in place of the generic "unsupported" message.
std::span<const DerivedRecipeRefusal> derived_recipe_refusals() noexcept { return kRefusals; }

}  // namespace velmora_products::derived
