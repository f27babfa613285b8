#pragma once
// Hour field loading: one forecast hour of a run as decoded fields. The model's surface file
// is fetched through the download cache (an HRRR "sfc" hour as a fixed 15-message subset by
// .idx byte ranges, any other file whole), every field the selected-field cache holds is taken
// from it, the rest is decoded once and stored back, and selectors the file lacks become
// blockers. A field the cache cannot keep is used all the same; the first such failure under a
// cache folder is noted on standard error with the file's path.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_timeseries/error.hpp"
#include "velmora_timeseries/report.hpp"

namespace velmora_timeseries {

// The run an hour belongs to.
struct HourRun {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  velmora_core::CycleSpec cycle;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
};

// The .idx patterns of an HRRR surface hour, in request order (GUST at two levels,
// mean-sea-level pressure under three names).
extern const std::array<std::string_view, 15> kHrrrSurfacePatterns;

// The forecast-hour limit of point loading: below 1000, below 43849 for aifs.
bool forecast_hour_in_range(velmora_core::ModelId model, std::uint16_t forecast_hour);

struct LoadedHour {
  PointTimeseriesFetchInfo fetch;
  // Fields from the selected-field cache (in selector order), then the decoded ones; wind
  // components earth-relative (turn_winds_earth_relative).
  std::vector<velmora_core::SelectedField2D> fields;
  // One per selector the file did not hold: "missing GRIB message for selector {key}".
  std::vector<PointTimeseriesBlocker> blockers;
};

// Turns every pair of grid-relative wind components (u and v of one level and product on one
// grid) towards east and north, by the angle of the grid's x axis at each point
// (velmora_core::grid_x_axis_angle_at; for a Lambert grid n (lon - LoV), for a rotated
// latitude/longitude grid the bearing of its rows from its own point positions), and marks them
// earth-relative: every wind the point series and its store report is earth-relative. The
// decode caches keep the values as the file stores them. A pair on a grid whose axes are not
// known here is left as stored.
void turn_winds_earth_relative(std::vector<velmora_core::SelectedField2D>& fields);

tl::expected<LoadedHour, TimeseriesError> load_hour_fields(const HourRun& run, std::uint16_t forecast_hour,
                                                           const std::string& product,
                                                           const std::vector<velmora_core::FieldSelector>& selectors,
                                                           const std::filesystem::path& cache_dir, bool use_cache);

}  // namespace velmora_timeseries
