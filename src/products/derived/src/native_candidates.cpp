// The native GRIB2 candidates per model and kind, the WRF diagnostic sources and the units of
// the native parameters.
//
// hrrr has no lifted-index candidate: the field at 0/7/198 on the surface in HRRR files is the
// leaf area index, not a lifted index, so hrrr's lifted index is computed (canonical mode) or
// refused (fastest mode) like any recipe without a candidate.
#include "native_tables.hpp"

namespace velmora_products::derived {
namespace {

using M = velmora_core::ModelId;
using K = NativeThermoKind;

// Rows with this level match a message at any level value. The missing-level fallback in
// candidate_matches needs a level value, so these rows never take it. A row with a level on
// surface type 1, 2 or 5, such as the 0.0 surface rows, also accepts a message whose level is
// written as missing.
constexpr std::optional<double> kAnyLevel = std::nullopt;

constexpr NativeCandidateSpec kCandidates[] = {
    // hrrr, surface file
    {M::Hrrr, K::SbCape, 0, 7, 6, 1, 0.0, "surface CAPE",
     "native surface CAPE validated against canonical-derived baseline", "sfc", false, true},
    {M::Hrrr, K::SbCin, 0, 7, 7, 1, 0.0, "surface CIN", "HRRR surface CIN candidate; compare before promotion", "sfc",
     false, false},
    {M::Hrrr, K::SbLcl, 0, 3, 5, 5, 0.0, "surface LCL height",
     "HRRR surface LCL-height candidate; compare before promotion", "sfc", false, false},
    {M::Hrrr, K::MlCape, 0, 7, 6, 108, 9000.0, "90-0 mb CAPE", "native mixed-layer CAPE proxy", "sfc", true, false},
    {M::Hrrr, K::MlCin, 0, 7, 7, 108, 9000.0, "90-0 mb CIN", "native mixed-layer CIN proxy", "sfc", true, false},
    {M::Hrrr, K::MuCape, 0, 7, 6, 108, 25500.0, "255-0 mb CAPE", "native most-unstable CAPE proxy", "sfc", true, false},
    {M::Hrrr, K::MuCin, 0, 7, 7, 108, 25500.0, "255-0 mb CIN", "native most-unstable CIN proxy", "sfc", true, false},
    // gfs, 0.25 degree pressure file
    {M::Gfs, K::SbCape, 0, 7, 6, 1, 0.0, "surface CAPE", "GFS surface CAPE candidate; compare before promotion",
     "pgrb2.0p25", false, false},
    {M::Gfs, K::SbCin, 0, 7, 7, 1, 0.0, "surface CIN", "GFS surface CIN candidate; compare before promotion",
     "pgrb2.0p25", false, false},
    {M::Gfs, K::MlCape, 0, 7, 6, 108, 9000.0, "90-0 mb CAPE", "native mixed-layer CAPE proxy", "pgrb2.0p25", true,
     false},
    {M::Gfs, K::MlCin, 0, 7, 7, 108, 9000.0, "90-0 mb CIN", "native mixed-layer CIN proxy", "pgrb2.0p25", true, false},
    {M::Gfs, K::MuCape, 0, 7, 6, 108, 25500.0, "255-0 mb CAPE", "native most-unstable CAPE proxy", "pgrb2.0p25", true,
     false},
    {M::Gfs, K::MuCin, 0, 7, 7, 108, 25500.0, "255-0 mb CIN", "native most-unstable CIN proxy", "pgrb2.0p25", true,
     false},
    {M::Gfs, K::LiftedIndex, 0, 7, 192, 1, 0.0, "surface lifted index",
     "GFS surface LI candidate; compare before promotion", "pgrb2.0p25", false, false},
    // ecmwf-open-data: most-unstable CAPE on surface type 17 at any level value
    {M::EcmwfOpenData, K::MuCape, 0, 7, 6, 17, kAnyLevel, "most unstable CAPE",
     "ECMWF open-data MUCAPE candidate; compare before promotion", "oper", false, false},
    // rrfs-a, native-level file
    {M::RrfsA, K::SbCape, 0, 7, 6, 1, 0.0, "surface CAPE", "RRFS surface CAPE candidate; compare before promotion",
     "nat-na", false, false},
    {M::RrfsA, K::SbCin, 0, 7, 7, 1, 0.0, "surface CIN", "RRFS surface CIN candidate; compare before promotion",
     "nat-na", false, false},
    {M::RrfsA, K::SbLcl, 0, 3, 5, 2, 0.0, "cloud-base height", "RRFS cloud-base height proxy for surface LCL height",
     "nat-na", true, false},
    {M::RrfsA, K::MlCape, 0, 7, 6, 108, 9000.0, "90-0 mb CAPE", "native mixed-layer CAPE proxy", "nat-na", true, false},
    {M::RrfsA, K::MlCin, 0, 7, 7, 108, 9000.0, "90-0 mb CIN", "native mixed-layer CIN proxy", "nat-na", true, false},
    {M::RrfsA, K::MuCape, 0, 7, 6, 108, 25500.0, "255-0 mb CAPE", "native most-unstable CAPE proxy", "nat-na", true,
     false},
    {M::RrfsA, K::MuCin, 0, 7, 7, 108, 25500.0, "255-0 mb CIN", "native most-unstable CIN proxy", "nat-na", true,
     false},
    {M::RrfsA, K::LiftedIndex, 0, 7, 10, 100, 50000.0, "500-1000 mb lifted index",
     "RRFS 500-1000 mb lifted-index proxy; compare before promotion", "nat-na", true, false},
};

// Each model/kind pair at most once.
constexpr bool candidates_unique() {
  // Each pair is compared once because j starts past i, so n rows cost n(n-1)/2 comparisons; the
  // 23 rows here make 253.
  for (std::size_t i = 0; i < std::size(kCandidates); ++i)
    for (std::size_t j = i + 1; j < std::size(kCandidates); ++j)
      if (kCandidates[i].model == kCandidates[j].model && kCandidates[i].kind == kCandidates[j].kind) return false;
  // An empty table, or one with a single row, passes.
  return true;
}
// A duplicate model/kind pair stops the build, so a lookup by model and kind never meets two rows
// that disagree, such as a second hrrr SbCape row at another level.
static_assert(candidates_unique(), "one candidate per model and kind");

using D = DerivedRecipe;
// Each row holds a recipe, a label, a detail and one or two diagnostic variable names. Only the
// two shear rows fill the second name; the others leave it empty. No lifted-index row exists, so
// WRF has no diagnostic source for that recipe here.
constexpr WrfDiagnosticRow kWrfDiagnostics[] = {
    {D::Sbcape, "surface CAPE", "WRF native SBCAPE from model diagnostics", "SBCAPE", ""},
    {D::Sbcin, "surface CIN", "WRF native SBCINH from model diagnostics", "SBCINH", ""},
    {D::Sblcl, "surface LCL height", "WRF native SBLCL from model diagnostics", "SBLCL", ""},
    {D::Mlcape, "mixed-layer CAPE", "WRF native MLCAPE from model diagnostics", "MLCAPE", ""},
    {D::Mlcin, "mixed-layer CIN", "WRF native MLCINH from model diagnostics", "MLCINH", ""},
    {D::Mucape, "most-unstable CAPE", "WRF native MUCAPE from model diagnostics", "MUCAPE", ""},
    {D::Mucin, "most-unstable CIN", "WRF native MUCINH from model diagnostics", "MUCINH", ""},
    {D::BulkShear01km, "0-1 km bulk shear", "WRF native 0-1 km shear magnitude from model diagnostics", "USHR1",
     "VSHR1"},
    {D::BulkShear06km, "0-6 km bulk shear", "WRF native 0-6 km shear magnitude from model diagnostics", "USHR6",
     "VSHR6"},
    {D::Srh01km, "0-1 km SRH", "WRF native SRH01 from model diagnostics", "SRH01", ""},
    {D::Srh03km, "0-3 km SRH", "WRF native SRH03 from model diagnostics", "SRH03", ""},
};

// Units of the native parameters; any other parameter is "?".
constexpr NativeUnitsRow kUnits[] = {
    {0, 0, 0, 7, "K"},       {0, 0, 9, 9, "K"},      {0, 0, 12, 15, "K"},        {0, 0, 17, 18, "K"},
    {0, 0, 27, 27, "K"},     {0, 0, 32, 32, "K"},    {3, 192, 7, 7, "K"},        {0, 0, 8, 8, "K/m"},
    {0, 0, 10, 11, "W/m²"},  {0, 0, 16, 16, "W/m²"}, {0, 4, 0, 255, "W/m²"},     {0, 5, 0, 255, "W/m²"},
    {0, 1, 0, 0, "kg/kg"},   {0, 1, 2, 2, "kg/kg"},  {0, 1, 1, 1, "%"},          {0, 6, 1, 1, "%"},
    {0, 6, 3, 5, "%"},       {0, 1, 3, 3, "kg/m²"},  {0, 1, 8, 10, "kg/m²"},     {0, 1, 13, 13, "kg/m²"},
    {0, 1, 7, 7, "kg/m²/s"}, {0, 1, 11, 11, "m"},    {0, 3, 18, 18, "m"},        {0, 19, 0, 0, "m"},
    {0, 2, 0, 0, "degrees"}, {0, 2, 1, 3, "m/s"},    {0, 2, 22, 22, "m/s"},      {0, 2, 8, 8, "Pa/s"},
    {0, 2, 10, 10, "1/s"},   {0, 2, 12, 12, "1/s"},  {0, 3, 0, 1, "Pa"},         {0, 3, 5, 5, "gpm"},
    {0, 7, 6, 7, "J/kg"},    {0, 7, 8, 8, "m²/s²"},  {0, 17, 0, 0, "m^-2 s^-1"}, {0, 17, 192, 192, "non-dim"},
};

}  // namespace

// native_parameter_units scans these rows in order and returns the first whose discipline and
// category match and whose inclusive number range holds the number. For example, 0/7/7 reaches {0,
// 7, 6, 7} and gives J/kg. 0/7/192, the gfs lifted-index parameter, matches no row and gives ?.
// 0/4/200 falls in {0, 4, 0, 255} and gives W/m².
std::span<const NativeUnitsRow> native_units_rows() noexcept { return kUnits; }
// The spans view static arrays, so they stay valid for the whole program.
std::span<const NativeCandidateSpec> native_candidate_specs() noexcept { return kCandidates; }
std::span<const WrfDiagnosticRow> wrf_diagnostic_rows() noexcept { return kWrfDiagnostics; }

}  // namespace velmora_products::derived
