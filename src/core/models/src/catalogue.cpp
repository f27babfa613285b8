// The catalogue records: one ModelSpec per model, sources in priority order.

#include <array>

#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using M = ModelId;
using S = SourceId;
using F = ModelRuntimeFamily;
using E = ModelEnsembleMode;

// ---- cycle hours -------------------------------------------------------------

constexpr std::array<std::uint8_t, 24> kHourly = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
// Cycle-hour lists shared between records. kSixHourly serves gfs, gdas, gefs and most global and
// ensemble models, while the three-hourly list serves only RrfsPublic.
constexpr std::array<std::uint8_t, 4> kSixHourly = {0, 6, 12, 18};
constexpr std::array<std::uint8_t, 2> kTwelveHourly = {0, 12};
// SREF's cycles start three hours after the six-hourly ones, so it needs a list of its own.
constexpr std::array<std::uint8_t, 4> kSrefCycles = {3, 9, 15, 21};
constexpr std::array<std::uint8_t, 8> kThreeHourly = {0, 3, 6, 9, 12, 15, 18, 21};

// ---- source lists --------------------------------------------------------------

constexpr std::array kHrrrSources = {
    SourceSpec{S::Nomads, 1, true, 48, "Operational NOMADS feed"},
    SourceSpec{S::Aws, 2, true, std::nullopt, "AWS open data archive"},
    SourceSpec{S::Google, 3, true, std::nullopt, "Google mirror"},
    SourceSpec{S::Azure, 4, false, std::nullopt, "Azure mirror without .idx coverage"},
};

// Same order as the HRRR list, except that the fourth, lowest-priority source is the NCEI archive
// instead of the Azure mirror; both fourth entries carry false where the first three carry true.
constexpr std::array kGfsSources = {
    SourceSpec{S::Nomads, 1, true, 48, "Operational NOMADS feed"},
    SourceSpec{S::Aws, 2, true, std::nullopt, "AWS open data archive"},
    SourceSpec{S::Google, 3, true, std::nullopt, "Google mirror"},
    SourceSpec{S::Ncei, 4, false, std::nullopt, "Historical NCEI archive"},
};

// gdas, rap, nam, nbm
constexpr std::array kNomadsAwsSources = {
    SourceSpec{S::Nomads, 1, true, 72, "Operational NOMADS GRIB2 feed"},
    SourceSpec{S::Aws, 2, true, std::nullopt, "NOAA public S3 open-data archive"},
};

// GEFS has its own pair rather than kNomadsAwsSources; the two differ in the NOMADS entry's value
// (48 here, 72 there) and in their descriptions.
constexpr std::array kGefsSources = {
    SourceSpec{S::Nomads, 1, true, 48, "Operational NOAA GEFS feed"},
    SourceSpec{S::Aws, 2, true, std::nullopt, "NOAA GEFS AWS open-data archive"},
};

// aigfs, aigefs, hgefs, hiresw, href, sref, rtma, urma
constexpr std::array kNomadsOnlySources = {
    SourceSpec{S::Nomads, 1, true, 72, "Operational NOMADS GRIB2 feed"},
};

// ECMWF open data is the only source of EcmwfOpenData, and the first AIFS entry uses the same
// source kind.
constexpr std::array kEcmwfSources = {
    SourceSpec{S::Ecmwf, 1, false, std::nullopt, "ECMWF open data"},
};

// AIFS prefers the open-data feed, then the two local NetCDF archive sources at priorities 2 and
// 3.
constexpr std::array kAifsSources = {
    SourceSpec{S::Ecmwf, 1, false, std::nullopt, "ECMWF AIFS Single v2 open-data GRIB2 feed"},
    SourceSpec{S::AifsInference, 2, false, std::nullopt,
               "Local NetCDF archive disseminated by an active AIFS-v2 inference harness"},
    SourceSpec{S::Earth2Archive, 3, false, std::nullopt,
               "Legacy local NetCDF archive name for Earth2Studio or older inference harnesses"},
};

// Each RRFS and REFS list holds one AWS entry, so resolve_urls can yield at most one candidate and
// unserved_source_text names only that source.
constexpr std::array kRrfsASources = {
    SourceSpec{S::Aws, 1, true, std::nullopt, "NOAA RRFS AWS bucket"},
};
constexpr std::array kRrfsPublicSources = {
    SourceSpec{S::Aws, 1, true, std::nullopt, "NOAA RRFS public prototype AWS bucket"},
};
constexpr std::array kRefsSources = {
    SourceSpec{S::Aws, 1, true, std::nullopt, "NOAA REFS ensemble post-processing AWS bucket"},
};
constexpr std::array kRrfsFireWxSources = {
    SourceSpec{S::Aws, 1, true, std::nullopt, "NOAA RRFS public fire-weather nest AWS bucket"},
};
// WRF comes only from the GDEX file server; its record, kWrfSpec, is the only one not in the
// Grib2Forecast runtime family.
constexpr std::array kWrfSources = {
    SourceSpec{S::Gdex, 1, false, std::nullopt, "UCAR GDEX THREDDS fileServer"},
};

// ---- the records -----------------------------------------------------------------

// Records of ids 0 to 21, indexed by the id.
const std::array<ModelSpec, 22> kCatalogue = {{
    {M::Hrrr, "HRRR 3 km CONUS rapid-refresh forecast", "sfc", kHourly, 48, kHrrrSources, F::Grib2Forecast,
     E::Deterministic},
    {M::HrrrAk, "HRRR Alaska rapid-refresh forecast", "sfc", kHourly, 48, kHrrrSources, F::Grib2Forecast,
     E::Deterministic},
    {M::Gfs, "GFS global 0.25 degree atmospheric grid", "pgrb2.0p25", kSixHourly, 384, kGfsSources, F::Grib2Forecast,
     E::Deterministic},
    {M::Gdas, "GDAS global data-assimilation analysis/forecast grids", "pgrb2.0p25", kSixHourly, 9, kNomadsAwsSources,
     F::Grib2Forecast, E::Deterministic},
    {M::Gefs, "GEFS global 0.5 degree ensemble forecast", "pgrb2ap5/gec00", kSixHourly, 384, kGefsSources,
     F::Grib2Forecast, E::MemberGribFiles},
    {M::Aigfs, "NOAA AI-GFS global data-driven forecast", "sfc", kSixHourly, 384, kNomadsOnlySources, F::Grib2Forecast,
     E::Deterministic},
    {M::Aigefs, "NOAA AI-GEFS ensemble-stat global data-driven forecast", "sfc/avg", kSixHourly, 384,
     kNomadsOnlySources, F::Grib2Forecast, E::MemberGribFiles},
    {M::Hgefs, "NOAA HGEFS hybrid AI/GEFS ensemble-stat global forecast", "sfc/avg", kSixHourly, 240,
     kNomadsOnlySources, F::Grib2Forecast, E::MemberGribFiles},
    {M::EcmwfOpenData, "ECMWF IFS Cycle 50r1 open-data 0.25 degree feed", "oper", kSixHourly, 360, kEcmwfSources,
     F::Grib2Forecast, E::Deterministic},
    {M::Aifs, "ECMWF AIFS Single v2 open-data and Earth2Archive forecast", "oper", kSixHourly, 43848, kAifsSources,
     F::Grib2Forecast, E::Deterministic},
    {M::Rap, "RAP hourly North America forecast grids", "awp130pgrb", kHourly, 51, kNomadsAwsSources, F::Grib2Forecast,
     E::Deterministic},
    {M::Nam, "NAM CONUS/North America/nest regional forecast grids", "awip12", kSixHourly, 84, kNomadsAwsSources,
     F::Grib2Forecast, E::Deterministic},
    {M::Hiresw, "HIRESW high-resolution regional ARW/FV3 forecast grids", "arw_2p5km/conus", kTwelveHourly, 48,
     kNomadsOnlySources, F::Grib2Forecast, E::MemberGribFiles},
    {M::Href, "HREF CONUS ensemble products", "ensprod/conus/sprd", kSixHourly, 48, kNomadsOnlySources,
     F::Grib2Forecast, E::MemberGribFiles},
    {M::Sref, "SREF regional ensemble member/statistic forecast grids", "ensprod/pgrb212/mean_3hrly", kSrefCycles, 87,
     kNomadsOnlySources, F::Grib2Forecast, E::MemberGribFiles},
    {M::Rtma, "RTMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", kHourly, 0, kNomadsOnlySources, F::Grib2Forecast,
     E::Deterministic},
    {M::Urma, "URMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", kHourly, 0, kNomadsOnlySources, F::Grib2Forecast,
     E::Deterministic},
    {M::Nbm, "National Blend of Models gridded core forecast", "core/co", kHourly, 264, kNomadsAwsSources,
     F::Grib2Forecast, E::Deterministic},
    {M::RrfsA, "RRFS-A AWS open data feed with CONUS/NA/HI/PR variants", "prs-conus", kHourly, 60, kRrfsASources,
     F::Grib2Forecast, E::Deterministic},
    {M::RrfsPublic, "RRFS public prototype 3 km CONUS deterministic forecast", "prs-conus", kThreeHourly, 60,
     kRrfsPublicSources, F::Grib2Forecast, E::Deterministic},
    {M::Refs, "REFS RRFS ensemble post-processed mean/spread/probability products", "mean-conus", kSixHourly, 60,
     kRefsSources, F::Grib2Forecast, E::MemberGribFiles},
    {M::RrfsFireWx, "RRFS public 1.5 km fire-weather nest deterministic forecast", "2dfld-firewx", kSixHourly, 36,
     kRrfsFireWxSources, F::Grib2Forecast, E::Deterministic},
}};

// The wrf record, kept beside the table.
const ModelSpec kWrfSpec = {M::WrfGdex,
                            "WRF NetCDF/wrfout datasets; UCAR GDEX is one supported source",
                            "d612005-hist2d",
                            kHourly,
                            0,
                            kWrfSources,
                            F::WrfNetcdfArchive,
                            E::Deterministic};

using SpecList = std::array<const ModelSpec*, velmora_core::kModelCount>;

// Fills slots 0 to 21 from kCatalogue in id order and puts the wrf record in the last slot,
// kModelCount - 1. This agrees with model_spec only while WrfGdex is the id right after the
// table's last entry.
SpecList all_specs() {
  SpecList all{};
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) all[i] = &kCatalogue[i];
  all[velmora_core::kModelCount - 1] = &kWrfSpec;
  return all;
}

// Built during static initialisation. kCatalogue and kWrfSpec are defined earlier in this file, so
// they are initialised first and the pointers taken from them are valid.
const SpecList kAllSpecs = all_specs();

}  // namespace

// A value outside the three enumerators reads as grib2_forecast, the family of every record but
// wrf.
std::string_view to_string(ModelRuntimeFamily family) noexcept {
  switch (family) {
    case F::Grib2Forecast: return "grib2_forecast";
    case F::LocalNetcdfForecast: return "local_netcdf_forecast";
    case F::WrfNetcdfArchive: return "wrf_netcdf_archive";
  }
  return "grib2_forecast";
}

// Likewise, a mode outside the enumerators reads as deterministic.
std::string_view to_string(ModelEnsembleMode mode) noexcept {
  switch (mode) {
    case E::Deterministic: return "deterministic";
    case E::MemberGribFiles: return "member_grib_files";
    case E::MemberDimensionNetcdf: return "member_dimension_netcdf";
  }
  return "deterministic";
}

// The table is indexed by the numeric id, so its order must follow ModelId. Any index past the
// table, whether WrfGdex's 22 or a value outside the enum, returns the wrf record.
const ModelSpec& model_spec(ModelId model) noexcept {
  const auto index = static_cast<std::size_t>(model);
  if (index < kCatalogue.size()) return kCatalogue[index];
  return kWrfSpec;
}

// A view of kAllSpecs, which lives for the whole program, so the span never dangles.
std::span<const ModelSpec* const> model_catalogue() noexcept { return kAllSpecs; }

// Linear scan of the model's short source list. A source the model does not list gets 255, above
// every listed priority, so a stable sort by priority puts it last. For example, Gfs with Azure
// gives 255 and Gfs with Ncei gives 4.
std::uint8_t source_priority(ModelId model, SourceId source) noexcept {
  for (const SourceSpec& entry : model_spec(model).sources) {
    if (entry.source == source) return entry.priority;
  }
  return 255;
}

// Returns nothing when the model lists the source; otherwise it returns a message naming every
// listed source in list order.
std::optional<std::string> unserved_source_text(ModelId model, SourceId source) {
  const auto sources = model_spec(model).sources;
  for (const SourceSpec& entry : sources)
    if (entry.source == source) return std::nullopt;
  std::string names;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Separator before each name after the first: ", " between names and " or " before the last.
    // Three sources give "{a}, {b} or {c}", two give "{a} or {b}", and one gives just its name.
    if (i > 0) names += i + 1 == sources.size() ? " or " : ", ";
    names += velmora_core::slug(sources[i].source);
  }
  return std::string(velmora_core::slug(model)) + " is not served by " + std::string(velmora_core::slug(source)) +
         ": give --source " + names;
}

}  // namespace velmora_models
