// The catalogue records, forecast-hour lists and source ordering, checked against the
// published catalogue table.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;
using velmora_core::SourceId;

// Builds the cycle list 0 to 23, for models that run every hour.
std::vector<std::uint8_t> hourly() {
  std::vector<std::uint8_t> h;
  for (std::uint8_t i = 0; i < 24; ++i) h.push_back(i);
  return h;
}

// The expected fields of one catalogue record; the runtime family and ensemble mode are compared
// through their to_string text.
struct RecordCase {
  ModelId model;
  std::string description;
  std::string default_product;
  std::vector<std::uint8_t> cycles;
  std::uint16_t max_forecast_hour;
  std::string runtime_family;
  std::string ensemble_mode;
};

// The cycle hours 0, 6, 12 and 18 shared by the six-hourly rows.
const std::vector<std::uint8_t> kSix = {0, 6, 12, 18};

// The default product can differ from the surface bundle token: NAM defaults to awip12 and RRFS-A
// to prs-conus. aifs has a 43848 hour maximum, while RTMA, URMA and WRF have 0.
TEST(ModelCatalogue, RecordsMatchTheCatalogueTable) {
  const std::vector<RecordCase> cases = {
      {ModelId::Hrrr, "HRRR 3 km CONUS rapid-refresh forecast", "sfc", hourly(), 48, "grib2_forecast", "deterministic"},
      {ModelId::HrrrAk, "HRRR Alaska rapid-refresh forecast", "sfc", hourly(), 48, "grib2_forecast", "deterministic"},
      {ModelId::Gfs, "GFS global 0.25 degree atmospheric grid", "pgrb2.0p25", kSix, 384, "grib2_forecast",
       "deterministic"},
      {ModelId::Gdas, "GDAS global data-assimilation analysis/forecast grids", "pgrb2.0p25", kSix, 9, "grib2_forecast",
       "deterministic"},
      {ModelId::Gefs, "GEFS global 0.5 degree ensemble forecast", "pgrb2ap5/gec00", kSix, 384, "grib2_forecast",
       "member_grib_files"},
      {ModelId::Aigfs, "NOAA AI-GFS global data-driven forecast", "sfc", kSix, 384, "grib2_forecast", "deterministic"},
      {ModelId::Aigefs, "NOAA AI-GEFS ensemble-stat global data-driven forecast", "sfc/avg", kSix, 384,
       "grib2_forecast", "member_grib_files"},
      {ModelId::Hgefs, "NOAA HGEFS hybrid AI/GEFS ensemble-stat global forecast", "sfc/avg", kSix, 240,
       "grib2_forecast", "member_grib_files"},
      {ModelId::EcmwfOpenData, "ECMWF IFS Cycle 50r1 open-data 0.25 degree feed", "oper", kSix, 360, "grib2_forecast",
       "deterministic"},
      {ModelId::Aifs, "ECMWF AIFS Single v2 open-data and Earth2Archive forecast", "oper", kSix, 43848,
       "grib2_forecast", "deterministic"},
      {ModelId::Rap, "RAP hourly North America forecast grids", "awp130pgrb", hourly(), 51, "grib2_forecast",
       "deterministic"},
      {ModelId::Nam, "NAM CONUS/North America/nest regional forecast grids", "awip12", kSix, 84, "grib2_forecast",
       "deterministic"},
      {ModelId::Hiresw,
       "HIRESW high-resolution regional ARW/FV3 forecast grids",
       "arw_2p5km/conus",
       {0, 12},
       48,
       "grib2_forecast",
       "member_grib_files"},
      {ModelId::Href, "HREF CONUS ensemble products", "ensprod/conus/sprd", kSix, 48, "grib2_forecast",
       "member_grib_files"},
      {ModelId::Sref,
       "SREF regional ensemble member/statistic forecast grids",
       "ensprod/pgrb212/mean_3hrly",
       {3, 9, 15, 21},
       87,
       "grib2_forecast",
       "member_grib_files"},
      {ModelId::Rtma, "RTMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", hourly(), 0, "grib2_forecast",
       "deterministic"},
      {ModelId::Urma, "URMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", hourly(), 0, "grib2_forecast",
       "deterministic"},
      {ModelId::Nbm, "National Blend of Models gridded core forecast", "core/co", hourly(), 264, "grib2_forecast",
       "deterministic"},
      {ModelId::RrfsA, "RRFS-A AWS open data feed with CONUS/NA/HI/PR variants", "prs-conus", hourly(), 60,
       "grib2_forecast", "deterministic"},
      {ModelId::RrfsPublic,
       "RRFS public prototype 3 km CONUS deterministic forecast",
       "prs-conus",
       {0, 3, 6, 9, 12, 15, 18, 21},
       60,
       "grib2_forecast",
       "deterministic"},
      {ModelId::Refs, "REFS RRFS ensemble post-processed mean/spread/probability products", "mean-conus", kSix, 60,
       "grib2_forecast", "member_grib_files"},
      {ModelId::RrfsFireWx, "RRFS public 1.5 km fire-weather nest deterministic forecast", "2dfld-firewx", kSix, 36,
       "grib2_forecast", "deterministic"},
      {ModelId::WrfGdex, "WRF NetCDF/wrfout datasets; UCAR GDEX is one supported source", "d612005-hist2d", hourly(), 0,
       "wrf_netcdf_archive", "deterministic"},
  };
  // The loop walks the cases, not the models, so without this check a model lacking a row would
  // pass unchecked.
  ASSERT_EQ(cases.size(), velmora_core::kModelCount);
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::string(velmora_core::slug(c.model)));
    const ModelSpec& spec = model_spec(c.model);
    EXPECT_EQ(spec.id, c.model);
    EXPECT_EQ(spec.description, c.description);
    EXPECT_EQ(spec.default_product, c.default_product);
    // cycle_hours_utc is copied into a vector so it compares with the expected list whatever its
    // own container type.
    EXPECT_EQ(std::vector<std::uint8_t>(spec.cycle_hours_utc.begin(), spec.cycle_hours_utc.end()), c.cycles);
    EXPECT_EQ(spec.max_forecast_hour, c.max_forecast_hour);
    EXPECT_EQ(to_string(spec.runtime_family), c.runtime_family);
    EXPECT_EQ(to_string(spec.ensemble_mode), c.ensemble_mode);
  }
}

// model_catalogue lists the models in id order; entry i has id value i and is the very object
// model_spec returns for the i-th model, compared by address.
TEST(ModelCatalogue, ListsEveryModelInIdOrder) {
  auto all = model_catalogue();
  ASSERT_EQ(all.size(), velmora_core::kModelCount);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i]->id), i);
    EXPECT_EQ(all[i], &model_spec(velmora_core::kAllModels[i]));
  }
}

// No model in the table uses these two values, but they still have to_string text.
TEST(ModelCatalogue, UnusedFamilyAndModeStillPrint) {
  EXPECT_EQ(to_string(ModelRuntimeFamily::LocalNetcdfForecast), "local_netcdf_forecast");
  EXPECT_EQ(to_string(ModelEnsembleMode::MemberDimensionNetcdf), "member_dimension_netcdf");
}

// One expected source entry: its source, its priority number, whether .idx files are available,
// its age limit in hours if it has one, and its notes.
struct SourceRow {
  SourceId source;
  std::uint8_t priority;
  bool idx;
  std::optional<std::uint32_t> max_age;
  std::string notes;
};

// In these lists the priorities count from 1 in list order. Only the NOMADS entries have an age
// limit, 48 hours for HRRR, GFS and GEFS and 72 for the others.
TEST(ModelCatalogue, SourcesInPriorityOrder) {
  const std::vector<SourceRow> hrrr = {
      {SourceId::Nomads, 1, true, 48, "Operational NOMADS feed"},
      {SourceId::Aws, 2, true, std::nullopt, "AWS open data archive"},
      {SourceId::Google, 3, true, std::nullopt, "Google mirror"},
      {SourceId::Azure, 4, false, std::nullopt, "Azure mirror without .idx coverage"},
  };
  const std::vector<SourceRow> gfs = {
      {SourceId::Nomads, 1, true, 48, "Operational NOMADS feed"},
      {SourceId::Aws, 2, true, std::nullopt, "AWS open data archive"},
      {SourceId::Google, 3, true, std::nullopt, "Google mirror"},
      {SourceId::Ncei, 4, false, std::nullopt, "Historical NCEI archive"},
  };
  const std::vector<SourceRow> nomads_aws = {
      {SourceId::Nomads, 1, true, 72, "Operational NOMADS GRIB2 feed"},
      {SourceId::Aws, 2, true, std::nullopt, "NOAA public S3 open-data archive"},
  };
  const std::vector<SourceRow> gefs = {
      {SourceId::Nomads, 1, true, 48, "Operational NOAA GEFS feed"},
      {SourceId::Aws, 2, true, std::nullopt, "NOAA GEFS AWS open-data archive"},
  };
  const std::vector<SourceRow> nomads_only = {
      {SourceId::Nomads, 1, true, 72, "Operational NOMADS GRIB2 feed"},
  };
  const std::vector<SourceRow> ecmwf = {{SourceId::Ecmwf, 1, false, std::nullopt, "ECMWF open data"}};
  const std::vector<SourceRow> aifs = {
      {SourceId::Ecmwf, 1, false, std::nullopt, "ECMWF AIFS Single v2 open-data GRIB2 feed"},
      {SourceId::AifsInference, 2, false, std::nullopt,
       "Local NetCDF archive disseminated by an active AIFS-v2 inference harness"},
      {SourceId::Earth2Archive, 3, false, std::nullopt,
       "Legacy local NetCDF archive name for Earth2Studio or older inference harnesses"},
  };
  // Builds one AWS entry at priority 1 with .idx files and no age limit; the rows that use it
  // differ only in their notes.
  auto aws_only = [](const char* notes) {
    return std::vector<SourceRow>{{SourceId::Aws, 1, true, std::nullopt, notes}};
  };
  // One row per model; models that share a source list reuse the same expected vector.
  const std::vector<std::pair<ModelId, std::vector<SourceRow>>> cases = {
      {ModelId::Hrrr, hrrr},
      {ModelId::HrrrAk, hrrr},
      {ModelId::Gfs, gfs},
      {ModelId::Gdas, nomads_aws},
      {ModelId::Rap, nomads_aws},
      {ModelId::Nam, nomads_aws},
      {ModelId::Nbm, nomads_aws},
      {ModelId::Gefs, gefs},
      {ModelId::Aigfs, nomads_only},
      {ModelId::Aigefs, nomads_only},
      {ModelId::Hgefs, nomads_only},
      {ModelId::Hiresw, nomads_only},
      {ModelId::Href, nomads_only},
      {ModelId::Sref, nomads_only},
      {ModelId::Rtma, nomads_only},
      {ModelId::Urma, nomads_only},
      {ModelId::EcmwfOpenData, ecmwf},
      {ModelId::Aifs, aifs},
      {ModelId::RrfsA, aws_only("NOAA RRFS AWS bucket")},
      {ModelId::RrfsPublic, aws_only("NOAA RRFS public prototype AWS bucket")},
      {ModelId::Refs, aws_only("NOAA REFS ensemble post-processing AWS bucket")},
      {ModelId::RrfsFireWx, aws_only("NOAA RRFS public fire-weather nest AWS bucket")},
      {ModelId::WrfGdex, {{SourceId::Gdex, 1, false, std::nullopt, "UCAR GDEX THREDDS fileServer"}}},
  };
  ASSERT_EQ(cases.size(), velmora_core::kModelCount);
  for (const auto& [model, rows] : cases) {
    SCOPED_TRACE(std::string(velmora_core::slug(model)));
    const auto sources = model_spec(model).sources;
    // Sizes are asserted first so the element loop cannot index past the shorter list.
    ASSERT_EQ(sources.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(sources[i].source, rows[i].source);
      EXPECT_EQ(sources[i].priority, rows[i].priority);
      EXPECT_EQ(sources[i].idx_available, rows[i].idx);
      EXPECT_EQ(sources[i].max_age_hours, rows[i].max_age);
      EXPECT_EQ(sources[i].notes, rows[i].notes);
    }
  }
}

// Walks every source of every catalogued model and requires that a local archive source appears
// only under aifs.
TEST(ModelCatalogue, OnlyAifsListsTheLocalArchives) {
  for (const ModelSpec* spec : model_catalogue()) {
    for (const SourceSpec& s : spec->sources) {
      if (velmora_core::is_local_archive(s.source)) {
        EXPECT_EQ(spec->id, ModelId::Aifs);
      }
    }
  }
}

TEST(ModelCatalogue, RequestForecastHourCeiling) {
  // Three-digit file names everywhere but the aifs archive, whose leads reach 43848 h.
  for (const ModelSpec* spec : model_catalogue()) {
    // The expected ceiling comes from the model id alone, so any model other than aifs is held to
    // 999 here.
    EXPECT_EQ(max_request_forecast_hour(spec->id), spec->id == ModelId::Aifs ? 43848 : 999);
  }
}

// source_priority works as a sort key: a stable sort of shuffled GFS sources by it restores the
// catalogue order NOMADS, AWS, Google, NCEI.
TEST(SourcePriority, SortKeyFollowsTheModelsList) {
  std::vector<SourceId> gfs = {SourceId::Google, SourceId::Aws, SourceId::Ncei, SourceId::Nomads};
  std::stable_sort(gfs.begin(), gfs.end(), [](SourceId a, SourceId b) {
    return source_priority(ModelId::Gfs, a) < source_priority(ModelId::Gfs, b);
  });
  EXPECT_EQ(gfs, (std::vector<SourceId>{SourceId::Nomads, SourceId::Aws, SourceId::Google, SourceId::Ncei}));
  EXPECT_EQ(source_priority(ModelId::Hrrr, SourceId::Azure), 4);
  EXPECT_EQ(source_priority(ModelId::Hrrr, SourceId::Gdex), 255);  // unlisted sources go last
  // Earth2Archive takes 3 from the aifs list, the third entry there.
  EXPECT_EQ(source_priority(ModelId::Aifs, SourceId::Earth2Archive), 3);
}

// A source that the model does not list gives a refusal naming the model's slug and its sources in
// priority order, with commas and a final "or"; a listed source gives none.
TEST(UnservedSource, NamesTheSourcesTheModelHas) {
  struct Case {
    ModelId model;
    SourceId source;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {ModelId::EcmwfOpenData, SourceId::Nomads, "ecmwf-open-data is not served by nomads: give --source ecmwf"},
      {ModelId::RrfsA, SourceId::Nomads, "rrfs-a is not served by nomads: give --source aws"},
      {ModelId::Gdas, SourceId::Google, "gdas is not served by google: give --source nomads or aws"},
      {ModelId::Aifs, SourceId::Aws,
       "aifs is not served by aws: give --source ecmwf, aifs-inference or earth2-archive"},
      {ModelId::WrfGdex, SourceId::Nomads, "wrf is not served by nomads: give --source gdex"},
      {ModelId::Hrrr, SourceId::Nomads, std::nullopt},
      {ModelId::Hrrr, SourceId::Azure, std::nullopt},
      {ModelId::Aifs, SourceId::Earth2Archive, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unserved_source_text(c.model, c.source), c.text) << velmora_core::slug(c.model);
}

// ---- forecast hours --------------------------------------------------------------

// a, a+s, ... up to and including b.
std::vector<std::uint16_t> range(unsigned a, unsigned b, unsigned s) {
  std::vector<std::uint16_t> out;
  // The bound is inclusive and h is unsigned, so b appears when b - a is a multiple of s; a zero
  // step would never end the loop.
  for (unsigned h = a; h <= b; h += s) out.push_back(static_cast<std::uint16_t>(h));
  return out;
}
// Takes the first list by value and appends the second, giving a list of two runs.
std::vector<std::uint16_t> join(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The expected hour list for one model and cycle hour.
struct HoursCase {
  ModelId model;
  std::uint8_t cycle;
  std::vector<std::uint16_t> hours;
};

// Some cycles publish shorter runs. HRRR reaches 48 at cycles 0 and 6 but 18 at cycle 7, and RAP
// reaches 51 at 3 and 21 but 21 at 0 and 4. ECMWF open data reaches 360 at 0 and 12 and 144 at 6
// and 18, has nothing at 3, and aifs has nothing at 1. RTMA and URMA publish only hour 0, and
// HREF, NBM and REFS start at 1.
TEST(SupportedForecastHours, ListsPerModelAndCycle) {
  const std::vector<HoursCase> cases = {
      {ModelId::Hrrr, 0, range(0, 48, 1)},
      {ModelId::Hrrr, 6, range(0, 48, 1)},
      {ModelId::Hrrr, 7, range(0, 18, 1)},
      {ModelId::HrrrAk, 18, range(0, 48, 1)},
      {ModelId::HrrrAk, 23, range(0, 18, 1)},
      {ModelId::Gfs, 0, join(range(0, 120, 1), range(123, 384, 3))},
      {ModelId::Gfs, 3, join(range(0, 120, 1), range(123, 384, 3))},  // cycle not checked
      {ModelId::Gdas, 6, range(0, 9, 1)},
      {ModelId::Gefs, 12, join(range(0, 240, 3), range(246, 384, 6))},
      {ModelId::Aigfs, 0, range(0, 384, 6)},
      {ModelId::Aigefs, 18, range(0, 384, 6)},
      {ModelId::Hgefs, 6, range(0, 240, 6)},
      {ModelId::EcmwfOpenData, 0, join(range(0, 144, 3), range(150, 360, 6))},
      {ModelId::EcmwfOpenData, 12, join(range(0, 144, 3), range(150, 360, 6))},
      {ModelId::EcmwfOpenData, 6, range(0, 144, 3)},
      {ModelId::EcmwfOpenData, 18, range(0, 144, 3)},
      {ModelId::EcmwfOpenData, 3, {}},
      {ModelId::Aifs, 0, range(0, 43848, 6)},
      {ModelId::Aifs, 18, range(0, 43848, 6)},
      {ModelId::Aifs, 1, {}},
      {ModelId::Rap, 3, range(0, 51, 1)},
      {ModelId::Rap, 21, range(0, 51, 1)},
      {ModelId::Rap, 0, range(0, 21, 1)},
      {ModelId::Rap, 4, range(0, 21, 1)},
      {ModelId::Nam, 0, join(range(0, 36, 1), range(39, 84, 3))},
      {ModelId::Hiresw, 12, range(0, 48, 1)},
      {ModelId::Href, 0, range(1, 48, 1)},
      {ModelId::Sref, 3, range(0, 87, 3)},
      {ModelId::Rtma, 5, {0}},
      {ModelId::Urma, 5, {0}},
      {ModelId::Nbm, 0, range(1, 264, 1)},
      {ModelId::RrfsA, 1, range(0, 60, 1)},
      {ModelId::RrfsPublic, 3, range(0, 60, 1)},
      {ModelId::Refs, 0, range(1, 60, 1)},
      {ModelId::RrfsFireWx, 6, range(0, 36, 1)},
      {ModelId::WrfGdex, 5, range(0, 23, 1)},
  };
  for (const HoursCase& c : cases) {
    // The trace names the model and cycle so a failed list comparison shows its row.
    SCOPED_TRACE(std::string(velmora_core::slug(c.model)) + " cycle " + std::to_string(c.cycle));
    EXPECT_EQ(supported_forecast_hours(c.model, c.cycle), c.hours);
  }
}

// GFS has 121 hourly steps (0 to 120) plus 88 three-hourly steps (123 to 384), 209 in all. aifs
// has 43848 / 6 + 1 = 7309, and HRRR has 49 or 19.
TEST(SupportedForecastHours, EdgeCounts) {
  auto gfs = supported_forecast_hours(ModelId::Gfs, 0);
  EXPECT_EQ(gfs.size(), 209u);
  EXPECT_EQ(gfs.back(), 384);
  // 121 and 122 fall in the gap between the end of the hourly steps and the first three-hourly
  // step.
  EXPECT_TRUE(std::count(gfs.begin(), gfs.end(), 120) == 1 && std::count(gfs.begin(), gfs.end(), 123) == 1);
  EXPECT_EQ(std::count(gfs.begin(), gfs.end(), 121) + std::count(gfs.begin(), gfs.end(), 122), 0);
  EXPECT_EQ(supported_forecast_hours(ModelId::Aifs, 0).size(), 7309u);
  EXPECT_EQ(supported_forecast_hours(ModelId::Hrrr, 6).size(), 49u);
  EXPECT_EQ(supported_forecast_hours(ModelId::Hrrr, 7).size(), 19u);
  for (ModelId m : {ModelId::Href, ModelId::Nbm, ModelId::Refs}) {
    auto hours = supported_forecast_hours(m, 0);
    EXPECT_EQ(std::count(hours.begin(), hours.end(), 0), 0);
  }
}

// The published hours as refusals print them: runs of evenly spaced hours.
TEST(PublishedForecastHours, TextPerModelAndCycle) {
  // Each run of evenly spaced hours prints as start-end, with "every N" added when the step is not
  // 1; an empty list prints none, and a single hour prints alone.
  const std::pair<std::pair<ModelId, std::uint8_t>, const char*> cases[] = {
      {{ModelId::Hrrr, 12}, "0-48"},
      {{ModelId::Hrrr, 1}, "0-18"},
      {{ModelId::Gfs, 12}, "0-120, 123-384 every 3"},
      {{ModelId::Gefs, 0}, "0-240 every 3, 246-384 every 6"},
      {{ModelId::Nam, 6}, "0-36, 39-84 every 3"},
      {{ModelId::Hgefs, 6}, "0-240 every 6"},
      {{ModelId::EcmwfOpenData, 12}, "0-144 every 3, 150-360 every 6"},
      {{ModelId::EcmwfOpenData, 3}, "none"},
      {{ModelId::Href, 0}, "1-48"},
      {{ModelId::Rtma, 7}, "0"},
      {{ModelId::Aifs, 6}, "0-43848 every 6"},
  };
  for (const auto& [key, text] : cases) {
    SCOPED_TRACE(std::string(velmora_core::slug(key.first)) + " cycle " + std::to_string(key.second));
    EXPECT_EQ(published_forecast_hours_text(key.first, key.second), text);
  }
}

// A run's unpublished hour is refused naming the model, the cycle and the hours it publishes;
// a published hour passes.
TEST(PublishedForecastHours, UnpublishedHoursAreRefused) {
  // The expected outcome for one model, cycle and hour.
  struct Case {
    ModelId model;
    std::uint8_t cycle;
    std::uint16_t hour;
    const char* refusal;  // nullptr: published
  };
  // The refusal pads the cycle to two digits and ends with the same run text
  // published_forecast_hours_text gives. Hours past the end, in a gap or before the first
  // published hour are all refused.
  const Case cases[] = {
      {ModelId::Hrrr, 12, 48, nullptr},
      {ModelId::Hrrr, 12, 49, "forecast hour 49 is not published for hrrr 12z runs (0-48)"},
      {ModelId::Hrrr, 12, 60, "forecast hour 60 is not published for hrrr 12z runs (0-48)"},
      {ModelId::Hrrr, 1, 18, nullptr},
      {ModelId::Hrrr, 1, 19, "forecast hour 19 is not published for hrrr 01z runs (0-18)"},
      {ModelId::Gfs, 12, 120, nullptr},
      {ModelId::Gfs, 12, 123, nullptr},
      {ModelId::Gfs, 12, 121, "forecast hour 121 is not published for gfs 12z runs (0-120, 123-384 every 3)"},
      {ModelId::Href, 0, 0, "forecast hour 0 is not published for href 00z runs (1-48)"},
      {ModelId::EcmwfOpenData, 3, 0, "forecast hour 0 is not published for ecmwf-open-data 03z runs (none)"},
  };
  for (const Case& c : cases) {
    const auto refusal = unpublished_forecast_hour(c.model, c.cycle, c.hour);
    SCOPED_TRACE(std::string(velmora_core::slug(c.model)) + " " + std::to_string(c.cycle) + "z f" +
                 std::to_string(c.hour));
    if (c.refusal == nullptr) {
      // For a published hour the optional is empty; the streamed *refusal is evaluated only when
      // EXPECT_FALSE fails, that is, only when a refusal exists.
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      // ASSERT guards the dereference on the next line.
      ASSERT_TRUE(refusal);
      EXPECT_EQ(*refusal, c.refusal);
    }
  }
}

}  // namespace
}  // namespace velmora_models
