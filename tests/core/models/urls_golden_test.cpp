// Golden table of build_grib_url: every branch, its token words, its endpoints and the
// order of its gates (source, forecast hour, token). An expectation starting with
// "error: " is the exact message of the error; anything else is the returned text
// (a URL, a local-archive locator or the unsupported marker).

#include <gtest/gtest.h>

#include <memory>

#include "url_test_support.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;
using velmora_core::SourceId;
using M = ModelId;
using S = SourceId;

struct GoldenCase {
  // Model under test; EveryModelHasRows needs at least one row for each entry of kAllModels.
  // Related models share a URL shape with small changes: hrrr-ak swaps conus for alaska and adds
  // .ak before .grib2, and rrfs-a, rrfs-public and rrfs-firewx differ in their rrfs_a, rrfs_public
  // and firewx path parts.
  M model;
  S source;
  // Token text as a caller might write it; matching uses its normalized form, so ' PRS ' and
  // 'PGRB2.0P50' behave like trimmed lower-case text. Some models fall back instead of failing:
  // hrrr maps 'banana' and '' to wrfsfc, gefs maps 'banana' to gec00 pgrb2a, nbm maps '' to
  // core/co, href maps '' to sprd and sref maps '' to the ctl member. For hiresw and sref, free
  // text reaches the path, as 'arw___x' becoming arw__x shows.
  const char* product;
  // Cycle date as eight digits, turned into a CycleSpec by run_request. The wrf rows add the lead
  // to the cycle to get the valid time and check the date carry. 20240229 18z plus 30 h is
  // 2024-03-02 00:00 in month folder 202403, and 20231231 23z plus 1 h crosses into 202401.
  // 99991231 allows 0z plus 23 h but reports a rollover error at 0z plus 24 and at 23z plus 25.
  const char* date;
  // Cycle hour in UTC, shown in names as t<HH>z and, for gfs, gdas, aigfs, rrfs and others, as a
  // two-digit folder. Some limits depend on it: rap allows f051 at 3z but stops at f021 at 12z,
  // and ecmwf-open-data rejects a 3z cycle even at lead 0.
  std::uint8_t cycle_hour;
  // Lead in hours, printed with a model-specific width. hrrr and nam use two digits and let 120
  // and 84 print in full, gfs, gdas and rrfs use three (f003, f006), and ecmwf uses no padding
  // (-0h-, -24h-). Gates differ: gefs rows accept 0, 3, 240, 246 and 384 and reject 1, 243, 249
  // and 390, and href accepts 1 to 48. No rtma, sref or nbm row rejects a lead, and rtma leaves
  // the lead out, so hours 7 and 0 give one URL.
  std::uint16_t forecast_hour;
  // Compared whole with EXPECT_EQ, so a changed character anywhere fails the row. Token errors
  // quote the normalized token (gfs 'pgrb2.0p75' reports 'pgrb2_0p75', refs 'Conus' reports
  // 'conus'), while wrf errors quote the raw text ('WRF-Thing'). Free text placed in a path is
  // percent-encoded: '?', '=', '#' and a tab become %3F, %3D, %23 and %09, and an existing '%41'
  // is encoded again to %2541 rather than decoded.
  const char* expected;
};

// clang-format off
const GoldenCase kCases[] = {
    // ---- hrrr / hrrr-ak: token never fails, then source ----
    {M::Hrrr, S::Nomads, "sfc", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2"},
    {M::Hrrr, S::Aws, "prs", "20240115", 12, 6, "https://hrrr.bucket.test/hrrr.20240115/conus/hrrr.t12z.wrfprsf06.grib2"},
    {M::Hrrr, S::Google, "Native", "20240115", 12, 6, "https://google.test/high-resolution-rapid-refresh/hrrr.20240115/conus/hrrr.t12z.wrfnatf06.grib2"},
    {M::Hrrr, S::Azure, "subhourly", "20240115", 12, 6, "https://azure.test/hrrr/hrrr.20240115/conus/hrrr.t12z.wrfsubhf06.grib2"},
    {M::Hrrr, S::Nomads, "pressure", "20240115", 0, 48, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t00z.wrfprsf48.grib2"},
    {M::Hrrr, S::Nomads, "nat", "20240115", 0, 0, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t00z.wrfnatf00.grib2"},
    {M::Hrrr, S::Nomads, "subh", "20240115", 0, 1, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t00z.wrfsubhf01.grib2"},
    {M::Hrrr, S::Nomads, "banana", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2"},
    {M::Hrrr, S::Nomads, "", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2"},
    {M::Hrrr, S::Ncei, "banana", "20240115", 12, 6, "unsupported://ncei/hrrr"},
    {M::HrrrAk, S::Nomads, "sfc", "20240115", 0, 120, "https://nomads.test/pub/data/nccf/com/hrrr/prod/hrrr.20240115/alaska/hrrr.t00z.wrfsfcf120.ak.grib2"},
    {M::HrrrAk, S::Aws, " PRS ", "20240115", 12, 6, "https://hrrr.bucket.test/hrrr.20240115/alaska/hrrr.t12z.wrfprsf06.ak.grib2"},
    {M::HrrrAk, S::Google, "surface", "20240115", 12, 6, "https://google.test/high-resolution-rapid-refresh/hrrr.20240115/alaska/hrrr.t12z.wrfsfcf06.ak.grib2"},
    {M::HrrrAk, S::Azure, "native", "20240115", 12, 6, "https://azure.test/hrrr/hrrr.20240115/alaska/hrrr.t12z.wrfnatf06.ak.grib2"},
    {M::HrrrAk, S::Ecmwf, "sfc", "20240115", 12, 6, "unsupported://ecmwf/hrrr-ak"},

    // ---- gfs: token, then source ----
    {M::Gfs, S::Nomads, "pgrb2.0p25", "20240115", 6, 3, "https://nomads.test/pub/data/nccf/com/gfs/prod/gfs.20240115/06/atmos/gfs.t06z.pgrb2.0p25.f003"},
    {M::Gfs, S::Aws, "PGRB2.0P50", "20240115", 6, 3, "https://gfs.bucket.test/gfs.20240115/06/atmos/gfs.t06z.pgrb2.0p50.f003"},
    {M::Gfs, S::Google, "1p00", "20240115", 6, 3, "https://google.test/global-forecast-system/gfs.20240115/06/atmos/gfs.t06z.pgrb2.1p00.f003"},
    {M::Gfs, S::Nomads, "secondary", "20240115", 6, 3, "https://nomads.test/pub/data/nccf/com/gfs/prod/gfs.20240115/06/atmos/gfs.t06z.pgrb2b.0p25.f003"},
    {M::Gfs, S::Nomads, "pgrb2b-0.25", "20240115", 6, 3, "https://nomads.test/pub/data/nccf/com/gfs/prod/gfs.20240115/06/atmos/gfs.t06z.pgrb2b.0p25.f003"},
    {M::Gfs, S::Nomads, "sflux", "20240115", 6, 120, "https://nomads.test/pub/data/nccf/com/gfs/prod/gfs.20240115/06/atmos/gfs.t06z.sfluxgrbf120.grib2"},
    {M::Gfs, S::Nomads, "hourly", "20240115", 18, 384, "https://nomads.test/pub/data/nccf/com/gfs/prod/gfs.20240115/18/atmos/gfs.t18z.pgrb2.0p25.f384"},
    {M::Gfs, S::Ncei, "sflux", "20240115", 6, 3, "https://ncei.test/data/global-forecast-system/access/grid-004-0.5-degree/analysis/202401/20240115/gfs_4_20240115_0600_003.grb2"},
    {M::Gfs, S::Azure, "pgrb2.0p75", "20240115", 6, 3, "error: unsupported product 'pgrb2_0p75' for model 'gfs'"},
    {M::Gfs, S::Azure, "0p25", "20240115", 6, 3, "unsupported://azure/gfs"},

    // ---- gdas: forecast hour, token, source ----
    {M::Gdas, S::Nomads, "pgrb2.0p25", "20240115", 18, 9, "https://nomads.test/pub/data/nccf/com/gfs/prod/gdas.20240115/18/atmos/gdas.t18z.pgrb2.0p25.f009"},
    {M::Gdas, S::Aws, "1p00", "20240115", 0, 0, "https://gfs.bucket.test/gdas.20240115/00/atmos/gdas.t00z.pgrb2.1p00.f000"},
    {M::Gdas, S::Nomads, "banana", "20240115", 18, 10, "error: unsupported forecast hour '10' for model 'gdas' cycle '18z': GDAS pgrb2 fields are wired for f000 through f009 in this v0.5 path"},
    {M::Gdas, S::Google, "pgrb2", "20240115", 18, 10, "error: unsupported forecast hour '10' for model 'gdas' cycle '18z': GDAS pgrb2 fields are wired for f000 through f009 in this v0.5 path"},
    {M::Gdas, S::Nomads, "0p50", "20240115", 18, 3, "error: unsupported product '0p50' for model 'gdas'"},
    {M::Gdas, S::Google, "0p50", "20240115", 18, 3, "error: unsupported product '0p50' for model 'gdas'"},
    {M::Gdas, S::Google, "0p25", "20240115", 18, 3, "unsupported://google/gdas"},

    // ---- aigfs: source, token ----
    {M::Aigfs, S::Nomads, "sfc", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/aigfs/prod/aigfs.20240115/12/model/atmos/grib2/aigfs.t12z.sfc.f006.grib2"},
    {M::Aigfs, S::Nomads, "pgrb2", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/aigfs/prod/aigfs.20240115/12/model/atmos/grib2/aigfs.t12z.pres.f006.grib2"},
    {M::Aigfs, S::Aws, "banana", "20240115", 12, 6, "unsupported://aws/aigfs"},
    {M::Aigfs, S::Google, "sfc", "20240115", 12, 6, "unsupported://google/aigfs"},
    {M::Aigfs, S::Nomads, "banana", "20240115", 12, 6, "error: unsupported product 'banana' for model 'aigfs'"},

    // ---- rap: forecast hour, token, source ----
    {M::Rap, S::Nomads, "awp130pgrb", "20240115", 3, 51, "https://nomads.test/pub/data/nccf/com/rap/prod/rap.20240115/rap.t03z.awp130pgrbf51.grib2"},
    {M::Rap, S::Aws, "bgrb", "20240115", 12, 21, "https://rap.bucket.test/rap.20240115/rap.t12z.awp130bgrbf21.grib2"},
    {M::Rap, S::Nomads, "surface", "20240115", 12, 0, "https://nomads.test/pub/data/nccf/com/rap/prod/rap.20240115/rap.t12z.wrfsfcf00.grib2"},
    {M::Rap, S::Nomads, "native", "20240115", 12, 0, "https://nomads.test/pub/data/nccf/com/rap/prod/rap.20240115/rap.t12z.wrfnatf00.grib2"},
    {M::Rap, S::Nomads, "wrf-prs", "20240115", 12, 0, "https://nomads.test/pub/data/nccf/com/rap/prod/rap.20240115/rap.t12z.wrfprsf00.grib2"},
    {M::Rap, S::Nomads, "North America 32km", "20240115", 12, 0, "https://nomads.test/pub/data/nccf/com/rap/prod/rap.20240115/rap.t12z.awip32f00.grib2"},
    {M::Rap, S::Nomads, "sfc", "20240115", 12, 22, "error: unsupported forecast hour '22' for model 'rap' cycle '12z': RAP publishes f000 through f021 on most cycles and f000 through f051 on 03/09/15/21z cycles"},
    {M::Rap, S::Google, "sfc", "20240115", 12, 22, "error: unsupported forecast hour '22' for model 'rap' cycle '12z': RAP publishes f000 through f021 on most cycles and f000 through f051 on 03/09/15/21z cycles"},
    {M::Rap, S::Nomads, "banana", "20240115", 12, 0, "error: unsupported product 'banana' for model 'rap'"},
    {M::Rap, S::Google, "nat", "20240115", 12, 0, "unsupported://google/rap"},

    // ---- nam: token, then source ----
    {M::Nam, S::Nomads, "awip12", "20240115", 0, 84, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.awip1284.tm00.grib2"},
    {M::Nam, S::Aws, "prs", "20240115", 0, 6, "https://nam.bucket.test/nam.20240115/nam.t00z.awip3d06.tm00.grib2"},
    {M::Nam, S::Nomads, "na32", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.awip3206.tm00.grib2"},
    {M::Nam, S::Nomads, "conusnest", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.conusnest.hiresf06.tm00.grib2"},
    {M::Nam, S::Nomads, "nest-alaska", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.alaskanest.hiresf06.tm00.grib2"},
    {M::Nam, S::Nomads, "hawaiinest", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.hawaiinest.hiresf06.tm00.grib2"},
    {M::Nam, S::Nomads, "priconest", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/nam/prod/nam.20240115/nam.t00z.priconest.hiresf06.tm00.grib2"},
    {M::Nam, S::Google, "banana", "20240115", 0, 6, "error: unsupported product 'banana' for model 'nam'"},
    {M::Nam, S::Google, "conus", "20240115", 0, 6, "unsupported://google/nam"},

    // ---- rtma / urma: source, token; no forecast hour in the name ----
    {M::Rtma, S::Nomads, "2dvaranl_ndfd", "20240115", 5, 0, "https://nomads.test/pub/data/nccf/com/rtma/prod/rtma2p5.20240115/rtma2p5.t05z.2dvaranl_ndfd.grb2_wexp"},
    {M::Rtma, S::Nomads, "anl", "20240115", 5, 7, "https://nomads.test/pub/data/nccf/com/rtma/prod/rtma2p5.20240115/rtma2p5.t05z.2dvaranl_ndfd.grb2_wexp"},
    {M::Urma, S::Nomads, "guess", "20240115", 5, 0, "https://nomads.test/pub/data/nccf/com/urma/prod/urma2p5.20240115/urma2p5.t05z.2dvarges_ndfd.grb2_wexp"},
    {M::Urma, S::Nomads, "error", "20240115", 5, 0, "https://nomads.test/pub/data/nccf/com/urma/prod/urma2p5.20240115/urma2p5.t05z.2dvarerr_ndfd.grb2_wexp"},
    {M::Rtma, S::Aws, "banana", "20240115", 5, 0, "unsupported://aws/rtma"},
    {M::Urma, S::Nomads, "banana", "20240115", 5, 0, "error: unsupported product 'banana' for model 'urma'"},

    // ---- rrfs-a, rrfs-public, rrfs-firewx: source, token ----
    {M::RrfsA, S::Aws, "prs-conus", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.3km.f006.conus.grib2"},
    {M::RrfsA, S::Aws, "prs-na", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.3km.f006.na.grib2"},
    {M::RrfsA, S::Aws, "ak", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.3km.f006.ak.grib2"},
    {M::RrfsA, S::Aws, "prslev_hi", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.2p5km.f006.hi.grib2"},
    {M::RrfsA, S::Aws, "pr", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.2p5km.f006.pr.grib2"},
    {M::RrfsA, S::Aws, "nat-na", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.natlev.3km.f006.na.grib2"},
    {M::RrfsA, S::Aws, "subh-hi", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.2p5km.subh.f006.hi.grib2"},
    {M::RrfsA, S::Aws, "prs_subh_pr", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_a/rrfs.20240115/00/rrfs.t00z.prslev.2p5km.subh.f006.pr.grib2"},
    {M::RrfsA, S::Nomads, "banana", "20240115", 0, 6, "unsupported://nomads/rrfs-a"},
    {M::RrfsA, S::Aws, "banana", "20240115", 0, 6, "error: unsupported product 'banana' for model 'rrfs-a'"},
    {M::RrfsPublic, S::Aws, "sfc", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_public/rrfs.20240115/00/rrfs.t00z.2dfld.3km.f006.conus.grib2"},
    {M::RrfsPublic, S::Aws, "2dfld-conus", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_public/rrfs.20240115/00/rrfs.t00z.2dfld.3km.f006.conus.grib2"},
    {M::RrfsPublic, S::Aws, "prs-conus", "20240115", 0, 6, "https://rrfs.bucket.test/rrfs_public/rrfs.20240115/00/rrfs.t00z.prslev.3km.f006.conus.grib2"},
    {M::RrfsPublic, S::Aws, "na", "20240115", 0, 6, "error: unsupported product 'na' for model 'rrfs-public'"},
    {M::RrfsPublic, S::Nomads, "na", "20240115", 0, 6, "unsupported://nomads/rrfs-public"},
    {M::RrfsFireWx, S::Aws, "2dfld-firewx", "20240115", 6, 36, "https://rrfs.bucket.test/rrfs_public/firewx.20240115/06/rrfs.t06z.2dfld.1p5km.f036.firewx_lcc.grib2"},
    {M::RrfsFireWx, S::Aws, "prs-firewx", "20240115", 6, 36, "https://rrfs.bucket.test/rrfs_public/firewx.20240115/06/rrfs.t06z.prslev.1p5km.f036.firewx_lcc.grib2"},
    {M::RrfsFireWx, S::Aws, "banana", "20240115", 6, 36, "error: unsupported product 'banana' for model 'rrfs-firewx'"},
    {M::RrfsFireWx, S::Google, "banana", "20240115", 6, 36, "unsupported://google/rrfs-firewx"},

    // ---- gefs: forecast hour, token (never fails), source ----
    {M::Gefs, S::Nomads, "pgrb2ap5/gec00", "20240115", 6, 24, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2ap5/gec00.t06z.pgrb2a.0p50.f024"},
    {M::Gefs, S::Aws, "pgrb2bp5/gep12", "20240115", 6, 240, "https://gefs.bucket.test/gefs.20240115/06/atmos/pgrb2bp5/gep12.t06z.pgrb2b.0p50.f240"},
    {M::Gefs, S::Nomads, "pgrb2sp25", "20240115", 6, 246, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2sp25/geavg.t06z.pgrb2s.0p25.f246"},
    {M::Gefs, S::Nomads, "0p25_gep01", "20240115", 6, 384, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2sp25/gep01.t06z.pgrb2s.0p25.f384"},
    {M::Gefs, S::Nomads, "secondary_gespr", "20240115", 6, 0, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2bp5/gespr.t06z.pgrb2b.0p50.f000"},
    {M::Gefs, S::Nomads, "pgrb2ap5/gepab", "20240115", 6, 3, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2ap5/gec00.t06z.pgrb2a.0p50.f003"},
    {M::Gefs, S::Nomads, "banana", "20240115", 6, 3, "https://nomads.test/pub/data/nccf/com/gens/prod/gefs.20240115/06/atmos/pgrb2ap5/gec00.t06z.pgrb2a.0p50.f003"},
    {M::Gefs, S::Nomads, "", "20240115", 6, 243, "error: unsupported forecast hour '243' for model 'gefs' cycle '06z': GEFS pgrb2ap5 fields are expected every 3 hours through f384"},
    {M::Gefs, S::Nomads, "", "20240115", 6, 249, "error: unsupported forecast hour '249' for model 'gefs' cycle '06z': GEFS pgrb2ap5 fields are expected every 3 hours through f384"},
    {M::Gefs, S::Nomads, "", "20240115", 6, 390, "error: unsupported forecast hour '390' for model 'gefs' cycle '06z': GEFS pgrb2ap5 fields are expected every 3 hours through f384"},
    {M::Gefs, S::Google, "", "20240115", 6, 1, "error: unsupported forecast hour '1' for model 'gefs' cycle '06z': GEFS pgrb2ap5 fields are expected every 3 hours through f384"},
    {M::Gefs, S::Google, "", "20240115", 6, 3, "unsupported://google/gefs"},

    // ---- aigefs / hgefs: source, token (never fails) ----
    {M::Aigefs, S::Nomads, "sfc/avg", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/aigefs/prod/aigefs.20240115/00/ensstat/products/atmos/grib2/aigefs.t00z.sfc.avg.f006.grib2"},
    {M::Aigefs, S::Nomads, "", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/aigefs/prod/aigefs.20240115/00/ensstat/products/atmos/grib2/aigefs.t00z.sfc.avg.f006.grib2"},
    {M::Aigefs, S::Nomads, "pressure_p90", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/aigefs/prod/aigefs.20240115/00/ensstat/products/atmos/grib2/aigefs.t00z.pres.p90.f006.grib2"},
    {M::Hgefs, S::Nomads, "pres/spr", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/hgefs/prod/hgefs.20240115/00/ensstat/products/atmos/grib2/hgefs.t00z.pres.spr.f006.grib2"},
    {M::Hgefs, S::Nomads, "sfc_p10_p50", "20240115", 0, 6, "https://nomads.test/pub/data/nccf/com/hgefs/prod/hgefs.20240115/00/ensstat/products/atmos/grib2/hgefs.t00z.sfc.p10.f006.grib2"},
    {M::Hgefs, S::Aws, "", "20240115", 0, 6, "unsupported://aws/hgefs"},

    // ---- hiresw: source, token (never fails) ----
    {M::Hiresw, S::Nomads, "arw_2p5km/conus", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_2p5km.f06.conus.grib2"},
    {M::Hiresw, S::Nomads, "arwmem2/ak", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_5km.f06.akmem2.grib2"},
    {M::Hiresw, S::Nomads, "arw_5km_ak", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_5km_ak.f06.ak.grib2"},
    {M::Hiresw, S::Nomads, "arw_mem2/alaska", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_5km.f06.ak.grib2"},
    {M::Hiresw, S::Nomads, "mem2arw", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_5km.f06.conusmem2.grib2"},
    {M::Hiresw, S::Nomads, "fv3/hawaii", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.fv3_2p5km.f06.hi.grib2"},
    {M::Hiresw, S::Nomads, "arw 2.5km/guam", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_2p5km.f06.guam.grib2"},
    {M::Hiresw, S::Nomads, "arw__2p5km/pr", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw_2p5km.f06.pr.grib2"},
    {M::Hiresw, S::Nomads, "arw___x", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw__x.f06.conus.grib2"},
    {M::Hiresw, S::Nomads, "arw_mem2/conusmem2", "20240115", 0, 48, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t00z.arw_5km.f48.conusmem2.grib2"},
    {M::Hiresw, S::Aws, "arw", "20240115", 12, 6, "unsupported://aws/hiresw"},
    // free token text placed into a path is percent-encoded outside the unreserved set
    {M::Hiresw, S::Nomads, "arw?x=1#f", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw%3Fx%3D1%23f.f06.conus.grib2"},
    {M::Hiresw, S::Nomads, "arw\tx%41/ak", "20240115", 12, 6, "https://nomads.test/pub/data/nccf/com/hiresw/prod/hiresw.20240115/hiresw.t12z.arw%09x%2541.f06.ak.grib2"},

    // ---- href: source, forecast hour, token (never fails) ----
    {M::Href, S::Nomads, "ensprod/conus/sprd", "20240115", 0, 1, "https://nomads.test/pub/data/nccf/com/href/prod/href.20240115/ensprod/href.t00z.conus.sprd.f01.grib2"},
    {M::Href, S::Nomads, "mean", "20240115", 12, 48, "https://nomads.test/pub/data/nccf/com/href/prod/href.20240115/ensprod/href.t12z.conus.mean.f48.grib2"},
    {M::Href, S::Nomads, "eas_ak", "20240115", 0, 1, "https://nomads.test/pub/data/nccf/com/href/prod/href.20240115/ensprod/href.t00z.conus.eas.f01.grib2"},
    {M::Href, S::Nomads, "", "20240115", 0, 1, "https://nomads.test/pub/data/nccf/com/href/prod/href.20240115/ensprod/href.t00z.conus.sprd.f01.grib2"},
    {M::Href, S::Nomads, "prob", "20240115", 0, 0, "error: unsupported forecast hour '0' for model 'href' cycle '00z': HREF CONUS ensprod files are expected for f01 through f48"},
    {M::Href, S::Nomads, "prob", "20240115", 0, 49, "error: unsupported forecast hour '49' for model 'href' cycle '00z': HREF CONUS ensprod files are expected for f01 through f48"},
    {M::Href, S::Aws, "prob", "20240115", 0, 0, "unsupported://aws/href"},

    // ---- sref: source, token (never fails); no forecast-hour gate ----
    {M::Sref, S::Nomads, "ensprod/pgrb212/mean_3hrly", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/ensprod/sref.t03z.pgrb212.mean_3hrly.grib2"},
    {M::Sref, S::Nomads, "ensprod_pgrb212_p50_1hrly", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/ensprod/sref.t03z.pgrb212.p50_1hrly.grib2"},
    {M::Sref, S::Nomads, "spread", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/ensprod/sref.t03z.pgrb212.spread_3hrly.grib2"},
    {M::Sref, S::Nomads, "pgrb132_mean", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/ensprod/sref.t03z.pgrb132.mean_3hrly.grib2"},
    {M::Sref, S::Nomads, "arw_p3", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_arw.t03z.pgrb132.p3.f06.grib2"},
    {M::Sref, S::Nomads, "nmb_n1", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_nmb.t03z.pgrb132.nmb.f06.grib2"},
    {M::Sref, S::Nomads, "pgrb132_p1", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_arw.t03z.pgrb132.pgrb132.f06.grib2"},
    {M::Sref, S::Nomads, "", "20240115", 3, 7, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_arw.t03z.pgrb132.ctl.f07.grib2"},
    {M::Sref, S::Nomads, "ctl_pgrb221", "20240115", 3, 87, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_arw.t03z.pgrb221.ctl.f87.grib2"},
    {M::Sref, S::Aws, "mean", "20240115", 3, 6, "unsupported://aws/sref"},
    {M::Sref, S::Nomads, "n1?q", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/pgrb/sref_arw.t03z.pgrb132.n1%3Fq.f06.grib2"},
    {M::Sref, S::Nomads, "pgrb212#x_mean", "20240115", 3, 6, "https://nomads.test/pub/data/nccf/com/sref/prod/sref.20240115/03/ensprod/sref.t03z.pgrb212%23x.mean_3hrly.grib2"},

    // ---- nbm: token (never fails), source ----
    {M::Nbm, S::Nomads, "core/co", "20240115", 1, 1, "https://nomads.test/pub/data/nccf/com/blend/prod/blend.20240115/01/core/blend.t01z.core.f001.co.grib2"},
    {M::Nbm, S::Aws, "qmd_conus", "20240115", 1, 1, "https://nbm.bucket.test/blend.20240115/01/qmd/blend.t01z.qmd.f001.co.grib2"},
    {M::Nbm, S::Nomads, "co", "20240115", 1, 1, "https://nomads.test/pub/data/nccf/com/blend/prod/blend.20240115/01/co/blend.t01z.co.f001.co.grib2"},
    {M::Nbm, S::Nomads, "core_hawaii", "20240115", 1, 1, "https://nomads.test/pub/data/nccf/com/blend/prod/blend.20240115/01/core/blend.t01z.core.f001.hi.grib2"},
    {M::Nbm, S::Nomads, "guam", "20240115", 1, 264, "https://nomads.test/pub/data/nccf/com/blend/prod/blend.20240115/01/core/blend.t01z.core.f264.gu.grib2"},
    {M::Nbm, S::Nomads, "", "20240115", 1, 1, "https://nomads.test/pub/data/nccf/com/blend/prod/blend.20240115/01/core/blend.t01z.core.f001.co.grib2"},
    {M::Nbm, S::Google, "", "20240115", 1, 1, "unsupported://google/nbm"},

    // ---- refs: source, token ----
    {M::Refs, S::Aws, "mean-conus", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.mean.f01.conus.grib2"},
    {M::Refs, S::Aws, "probability_matched_mean", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.mean.f01.conus.grib2"},
    {M::Refs, S::Aws, "ffri", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.ffri.f01.conus.grib2"},
    {M::Refs, S::Aws, "mean_puerto_rico", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.mean.f01.pr.grib2"},
    {M::Refs, S::Aws, "hawaii_sprd", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.sprd.f01.hi.grib2"},
    {M::Refs, S::Aws, "avg/alaska", "20240115", 0, 60, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.avrg.f60.ak.grib2"},
    {M::Refs, S::Aws, "pmm_ak_conus", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.pmmn.f01.conus.grib2"},
    {M::Refs, S::Aws, "eas_lpmm", "20240115", 0, 1, "https://rrfs.bucket.test/rrfs_public/refs.20240115/00/enspost/refs.t00z.lpmm.f01.conus.grib2"},
    {M::Refs, S::Aws, "ffri_ak", "20240115", 0, 1, "error: unsupported product 'ffri_ak' for model 'refs'"},
    {M::Refs, S::Aws, "Conus", "20240115", 0, 1, "error: unsupported product 'conus' for model 'refs'"},
    {M::Refs, S::Nomads, "conus", "20240115", 0, 1, "unsupported://nomads/refs"},

    // ---- ecmwf-open-data: source, forecast hour, token ----
    {M::EcmwfOpenData, S::Ecmwf, "oper", "20240115", 0, 24, "https://ecmwf.test/forecasts/20240115/00z/ifs/0p25/oper/20240115000000-24h-oper-fc.grib2"},
    {M::EcmwfOpenData, S::Ecmwf, "ENS", "20240115", 12, 360, "https://ecmwf.test/forecasts/20240115/12z/ifs/0p25/enfo/20240115120000-360h-enfo-fc.grib2"},
    {M::EcmwfOpenData, S::Ecmwf, "wave", "20240115", 6, 144, "https://ecmwf.test/forecasts/20240115/06z/ifs/0p25/wave/20240115060000-144h-wave-fc.grib2"},
    {M::EcmwfOpenData, S::Ecmwf, "euro", "20240115", 18, 0, "https://ecmwf.test/forecasts/20240115/18z/ifs/0p25/oper/20240115180000-0h-oper-fc.grib2"},
    {M::EcmwfOpenData, S::Aws, "oper", "20240115", 0, 7, "unsupported://aws/ecmwf-open-data"},
    {M::EcmwfOpenData, S::Ecmwf, "oper", "20240115", 3, 0, "error: unsupported forecast hour '0' for model 'ecmwf-open-data' cycle '03z': ECMWF open-data runs are currently expected at 00/06/12/18 UTC"},
    {M::EcmwfOpenData, S::Ecmwf, "oper", "20240115", 18, 150, "error: unsupported forecast hour '150' for model 'ecmwf-open-data' cycle '18z': 06/18z open-data runs expose 3-hourly steps to 144h only"},
    {M::EcmwfOpenData, S::Ecmwf, "oper", "20240115", 0, 147, "error: unsupported forecast hour '147' for model 'ecmwf-open-data' cycle '00z': 00/12z open-data runs expose 3-hourly steps to 144h, then 6-hourly steps to 360h"},
    {M::EcmwfOpenData, S::Ecmwf, "banana", "20240115", 0, 1, "error: unsupported forecast hour '1' for model 'ecmwf-open-data' cycle '00z': 00/12z open-data runs expose 3-hourly steps to 144h, then 6-hourly steps to 360h"},
    {M::EcmwfOpenData, S::Ecmwf, "banana", "20240115", 0, 0, "error: unsupported product 'banana' for model 'ecmwf-open-data'"},

    // ---- aifs: source; on ecmwf then step cadence and token ----
    {M::Aifs, S::Ecmwf, "oper", "20240115", 0, 144, "https://ecmwf.test/forecasts/20240115/00z/aifs-single/0p25/oper/20240115000000-144h-oper-fc.grib2"},
    {M::Aifs, S::Ecmwf, "aifs-single-v2", "20240115", 0, 150, "https://ecmwf.test/forecasts/20240115/00z/aifs-single/0p25/oper/20240115000000-150h-oper-fc.grib2"},
    {M::Aifs, S::Ecmwf, "wam", "20240115", 6, 144, "https://ecmwf.test/forecasts/20240115/06z/aifs-single/0p25/wave/20240115060000-144h-wave-fc.grib2"},
    {M::Aifs, S::Ecmwf, "oper", "20240115", 0, 147, "error: unsupported forecast hour '147' for model 'aifs' cycle '00z': AIFS-Single open data follows the ECMWF open-data step cadence; use aifs-inference for experimental multi-year AIFS NetCDF runs"},
    {M::Aifs, S::Ecmwf, "oper", "20240115", 12, 366, "error: unsupported forecast hour '366' for model 'aifs' cycle '12z': AIFS-Single open data follows the ECMWF open-data step cadence; use aifs-inference for experimental multi-year AIFS NetCDF runs"},
    {M::Aifs, S::Ecmwf, "oper", "20240115", 6, 150, "error: unsupported forecast hour '150' for model 'aifs' cycle '06z': AIFS-Single open data follows the ECMWF open-data step cadence; use aifs-inference for experimental multi-year AIFS NetCDF runs"},
    {M::Aifs, S::Ecmwf, "oper", "20240115", 3, 0, "error: unsupported forecast hour '0' for model 'aifs' cycle '03z': AIFS-Single open data follows the ECMWF open-data step cadence; use aifs-inference for experimental multi-year AIFS NetCDF runs"},
    {M::Aifs, S::Ecmwf, "ifs", "20240115", 0, 0, "error: unsupported product 'ifs' for model 'aifs'"},
    {M::Aifs, S::Ecmwf, "enfo", "20240115", 0, 0, "error: unsupported product 'enfo' for model 'aifs'"},
    {M::Aifs, S::AifsInference, "ifs", "20240115", 0, 7, "aifs-inference://aifs/20240115T00Z/lead007.nc"},
    {M::Aifs, S::Earth2Archive, "anything", "20240115", 3, 43848, "earth2-archive://aifs/20240115T03Z/lead43848.nc"},
    {M::Aifs, S::Nomads, "oper", "20240115", 0, 0, "unsupported://nomads/aifs"},

    // ---- wrf: source, token, valid time ----
    {M::WrfGdex, S::Gdex, "d612005-hist2d", "20240229", 18, 6, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist2D/202403/wrf2d_d01_2024-03-01_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005-hist2d", "20240229", 18, 30, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist2D/202403/wrf2d_d01_2024-03-02_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005", "20240229", 18, 6, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist2D/202403/wrf2d_d01_2024-03-01_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d123456", "20240115", 5, 0, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/d123456/202401/wrfout_d01_2024-01-15_05:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d123456_d02", "20240115", 5, 1, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/d123456/202401/wrfout_d02_2024-01-15_06:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d123456-d03", "20231231", 23, 1, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/d123456/202401/wrfout_d03_2024-01-01_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005_hist2d", "20240115", 1, 3, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist2D/202401/wrf2d_d01_2024-01-15_04:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005_hist3d", "20240115", 1, 3, "error: unsupported forecast hour '3' for model 'wrf' cycle '01z': WRF GDEX product 'hist3D' is published every 3 hours; requested valid time 04Z is off cadence"},
    {M::WrfGdex, S::Gdex, "d612005_hist3d", "20240115", 1, 2, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist3D/202401/wrf3d_d01_2024-01-15_03:00:00.nc"},
    {M::WrfGdex, S::Gdex, "D612005-Future3D", "20230228", 0, 30, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/future3D/202303/wrf3d_d01_2023-03-01_06:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005_future3d", "20230228", 0, 31, "error: unsupported forecast hour '31' for model 'wrf' cycle '00z': WRF GDEX product 'future3D' is published every 3 hours; requested valid time 07Z is off cadence"},
    {M::WrfGdex, S::Gdex, "d612005_future2d", "20240228", 0, 24, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/future2D/202402/wrf2d_d01_2024-02-29_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d999999_hist3d", "20240115", 0, 0, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d999999/hist3D/202401/wrf3d_d01_2024-01-15_00:00:00.nc"},
    {M::WrfGdex, S::Gdex, "WRF-Thing", "20240115", 0, 0, "error: unsupported product 'WRF-Thing' for model 'wrf'"},
    {M::WrfGdex, S::Gdex, "wrf", "20240115", 0, 0, "error: unsupported product 'wrf' for model 'wrf'"},
    {M::WrfGdex, S::Gdex, "d612005_hist4d", "20240115", 0, 0, "error: unsupported product 'd612005_hist4d' for model 'wrf'"},
    {M::WrfGdex, S::Gdex, "d12345_d02", "20240115", 0, 0, "error: unsupported product 'd12345_d02' for model 'wrf'"},
    {M::WrfGdex, S::Gdex, "d12345x", "20240115", 0, 0, "error: unsupported product 'd12345x' for model 'wrf'"},
    {M::WrfGdex, S::Gdex, " d612005.hist3d ", "20240115", 1, 3, "error: unsupported forecast hour '3' for model 'wrf' cycle '01z': WRF GDEX product 'hist3D' is published every 3 hours; requested valid time 04Z is off cadence"},
    {M::WrfGdex, S::Nomads, "banana", "20240115", 0, 0, "unsupported://nomads/wrf"},
    {M::WrfGdex, S::Gdex, "d612005", "99991231", 0, 23, "http://127.0.0.1:8123/gdex/thredds/fileServer/files/g/d612005/hist2D/999912/wrf2d_d01_9999-12-31_23:00:00.nc"},
    {M::WrfGdex, S::Gdex, "d612005", "99991231", 0, 24, "error: unsupported forecast hour '24' for model 'wrf' cycle '00z': wrfout archive timestamp rollover exceeded the supported date arithmetic path"},
    {M::WrfGdex, S::Gdex, "d612005", "99991231", 23, 25, "error: unsupported forecast hour '25' for model 'wrf' cycle '23z': wrfout archive timestamp rollover exceeded the supported date arithmetic path"},
};
// clang-format on

class UrlGolden : public ::testing::Test {
 protected:
  // Installs the test hosts once, before the first UrlGolden test; every URL row starts with one
  // of those hosts, so the table depends on this running first.
  static void SetUpTestSuite() { guard_ = testing::point_endpoints_at_test_hosts(); }
  // Drops the guard after the last UrlGolden test, ending the suite's hold on the overrides; the
  // NormalizeToken and UnsupportedMarker tests below build no URLs.
  static void TearDownTestSuite() { guard_.reset(); }
  // Static inline, so it needs no out-of-class definition; it is shared by every UrlGolden test
  // and is empty before setup and after teardown.
  static inline std::unique_ptr<testing::EnvGuard> guard_;
};

// Flattens a result into one string so that success rows and failure rows share the expected
// column and a single EXPECT_EQ.
std::string outcome(const tl::expected<std::string, ModelError>& result) {
  // to_string of the ModelError supplies the message, so its wording, including the cycle written
  // as '18z' and the reason text, is part of what each error row pins.
  return result ? *result : "error: " + to_string(result.error());
}

// Walks every row through build_grib_url; EXPECT_EQ records a failure and moves on, so one run
// reports every broken row rather than only the first.
TEST_F(UrlGolden, BuildGribUrlTable) {
  // Each row builds its own request, so no row depends on an earlier one.
  for (const GoldenCase& c : kCases) {
    // Rows have no names, so each failure is labelled with its inputs. std::to_string promotes the
    // uint8_t cycle to int, so the hour prints as an unpadded number ('6z') while URLs use 't06z'.
    SCOPED_TRACE(std::string(velmora_core::slug(c.model)) + " on " + std::string(velmora_core::slug(c.source)) +
                 " token '" + c.product + "' " + c.date + " " + std::to_string(c.cycle_hour) + "z f" +
                 std::to_string(c.forecast_hour));
    // run_request dereferences CycleSpec::make's result, so each row's date and cycle hour must
    // form a valid cycle; 99991231 is a valid date whose lead then overflows in the wrf branch.
    const auto request = testing::run_request(c.model, c.date, c.cycle_hour, c.forecast_hour, c.product);
    // The source travels beside the request, so rows can try one request shape against several
    // sources. The S::Ncei gfs row maps cycle 6 and lead 3 to 0600_003 in an archive file name,
    // and its 'sflux' token does not appear in that path.
    EXPECT_EQ(outcome(build_grib_url(c.source, request)), c.expected);
  }
}

// Guards coverage: a model added to kAllModels without a row in kCases fails here, with its slug
// in the message.
TEST_F(UrlGolden, EveryModelHasRows) {
  for (ModelId model : velmora_core::kAllModels) {
    bool found = false;
    // Once found is true, || skips the comparison, but the loop still walks the whole table for
    // each model.
    for (const GoldenCase& c : kCases) found = found || c.model == model;
    EXPECT_TRUE(found) << velmora_core::slug(model);
  }
}

// Compares whole ModelError values built by the factory functions, not their text, so every field
// that ModelError's operator== checks must match, not only what to_string shows.
TEST_F(UrlGolden, ErrorPayloadsCarryTheRequest) {
  // The token error carries the normalized token; the wrf branch carries the
  // request's product text unchanged.
  auto gfs = build_grib_url(S::Azure, testing::run_request(M::Gfs, "20240115", 6, 3, " PGRB2.0P75 "));
  // ASSERT_FALSE stops the test on success, so .error() is never read from a value.
  ASSERT_FALSE(gfs);
  EXPECT_EQ(gfs.error(), ModelError::unsupported_product(M::Gfs, "pgrb2_0p75"));
  // Spaces and capitals in ' Wrf-Out ' are kept in the payload, yet matching uses a normalized
  // form: the table's ' d612005.hist3d ' row gets past the product check and fails on cadence.
  auto wrf = build_grib_url(S::Gdex, testing::run_request(M::WrfGdex, "20240115", 0, 0, " Wrf-Out "));
  ASSERT_FALSE(wrf);
  EXPECT_EQ(wrf.error(), ModelError::unsupported_product(M::WrfGdex, " Wrf-Out "));
  // Lead 10 is outside f000 to f009, and gdas checks the hour before the token, so the meaningless
  // token 'x' never produces a product error.
  auto gdas = build_grib_url(S::Nomads, testing::run_request(M::Gdas, "20240115", 18, 10, "x"));
  ASSERT_FALSE(gdas);
  // The payload keeps model, cycle 18, lead 10 and the reason as separate values; the table row
  // shows them joined, with the cycle written as '18z'.
  EXPECT_EQ(gdas.error(), ModelError::unsupported_forecast_hour(
                              M::Gdas, 18, 10, "GDAS pgrb2 fields are wired for f000 through f009 in this v0.5 path"));
}

// Pins the normalizer that token matching and token errors rely on. It trims white space at both
// ends and lower-cases ASCII letters. Each space, dot or dash maps one for one to '_', while
// slashes and inner tabs are kept.
TEST(NormalizeToken, Examples) {
  EXPECT_EQ(normalize_token(" PGRB2.0P25 "), "pgrb2_0p25");
  EXPECT_EQ(normalize_token("prs-conus"), "prs_conus");
  // Slashes survive, which is how gefs, aigefs and hiresw tokens carry a folder plus a member or
  // region, e.g. 'pgrb2ap5/gec00'.
  EXPECT_EQ(normalize_token("pgrb2ap5/gec00"), "pgrb2ap5/gec00");
  // Both the space and the dot become underscores, so 'arw 2.5km' and 'arw_2p5km' are different
  // tokens; the hiresw row 'arw 2.5km/guam' still builds arw_2p5km, so that branch accepts both.
  EXPECT_EQ(normalize_token("arw 2.5km"), "arw_2_5km");
  // Dash, space and dot in one token all map to '_', and both ends are trimmed first, so no
  // leading or trailing underscore appears.
  EXPECT_EQ(normalize_token(" HRRR-AK Sub.H "), "hrrr_ak_sub_h");
  // Empty stays empty and is not an error here; each model decides what it means, and the
  // empty-token rows for hrrr, aigefs, href, nbm and sref all build their defaults.
  EXPECT_EQ(normalize_token(""), "");
  EXPECT_EQ(normalize_token("a--b"), "a__b");                    // runs are not collapsed
  EXPECT_EQ(normalize_token("\u00a0\u2003Sfc\u3000"), "sfc");    // Unicode White_Space trimmed
  EXPECT_EQ(normalize_token("\tA\tB\n"), "a\tb");                // inner tabs stay
  EXPECT_EQ(normalize_token("\u00c9T\u00c9"), "\u00c9t\u00c9");  // only ASCII letters fold
}

TEST(UnsupportedMarker, Recognized) {
  // The exact shape that the table's unsupported rows produce.
  EXPECT_TRUE(is_unsupported_marker("unsupported://google/aigfs"));
  // Empty source and model parts still count.
  EXPECT_TRUE(is_unsupported_marker("unsupported://"));
  // One slash short of the prefix is rejected.
  EXPECT_FALSE(is_unsupported_marker("unsupported:/"));
  // The prefix must start the string; a URL that only contains it later is not a marker.
  EXPECT_FALSE(is_unsupported_marker("https://unsupported://"));
}

}  // namespace
}  // namespace velmora_models
