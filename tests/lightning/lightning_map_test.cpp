// The GLM lightning map: the output slug, the box's centre and frame grid (across 180 degrees
// and the globe), the window text, the map request as built, and the run's failures and its
// empty-box case on the real G18 file (flashes on both sides of 180 degrees).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "velmora_lightning/lightning_map.hpp"
#include "velmora_lightning/map_options.hpp"
#include "velmora_lightning/markers.hpp"

namespace velmora_lightning {
namespace {

namespace fs = std::filesystem;
using velmora_core::UtcTime;

// The run tests copy this one file into a temporary folder, so the run reads exactly one file
// (n_files is 1) and its output goes under the "20230126T1900Z" stamp folder the tests expect.
const fs::path kG18 = fs::path(VELMORA_SHARED_DATA) / "glm" / "stactools-goes-glm" /
                      "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc";

// The returned value is dereferenced without a check, so the fields must form a valid civil time;
// every call here uses 2024-05-01.
UtcTime at(unsigned h, unsigned m, unsigned s) { return *UtcTime::from_civil(2024, 5, 1, h, m, s); }

// Only position and time are set; every other GlmFlash field keeps its default.
GlmFlash flash_at(double lat, double lon, UtcTime t) {
  GlmFlash f;
  f.lat = lat;
  f.lon = lon;
  f.time_utc = t;
  return f;
}

// The process id keeps parallel test runs apart. The folder is removed before it is made, so
// leftovers from an earlier run cannot change the result.
fs::path temp_folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("velmora_lightning_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Each separator byte becomes its own underscore, so "a/b/../c" has four underscores between b and
// c. Underscores are then trimmed from both ends ("__x__" gives "x"), and '-' is kept.
TEST(LightningMap, SlugTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c :
       {Case{" Pacific Southwest! ", "pacific_southwest"}, Case{"!!!", ""}, Case{"", ""}, Case{"a/b/../c", "a_b____c"},
        Case{"North-East_2", "north-east_2"}, Case{"\xC3\x9Cn\xC3\xAF", "n"}, Case{"__x__", "x"}})
    EXPECT_EQ(lightning_domain_slug(c.in), c.out) << c.in;
}

// A box across 180 degrees (170 to -170) is centred on 180, and 350 to 10 wraps to 0. The full
// circle, written as -180..180 or 0..360, is centred on 0. A zero-width box (10, 10) is centred on
// its own edge.
TEST(LightningMap, CentreTable) {
  struct Case {
    double west, east, centre;
  };
  for (const Case c : {Case{170, -170, 180}, Case{-179.5, 179.5, 0}, Case{-180, 180, 0}, Case{-130, -60, -95},
                       Case{0, 360, 0}, Case{10, 10, 10}, Case{-10, 30, 10}, Case{350, 10, 0}})
    EXPECT_DOUBLE_EQ(box_center_longitude(c.west, c.east), c.centre) << c.west << " " << c.east;
}

// Full longitude spans and half-globe spans count as wide. A 70-degree box over North America
// (-130..-60) and the 20-degree box across 180 do not.
TEST(LightningMap, WideBoxesLeaveTheCone) {
  struct Case {
    velmora_render::GeographicBounds box;
    bool wide;
  };
  for (const Case c :
       {Case{{-180, 180, -90, 90}, true}, Case{{180, 0, -90, 90}, true}, Case{{-179, 179, -80, 80}, true},
        Case{{-150, 150, -70, 70}, true}, Case{{-180, 0, 0, 80}, true}, Case{{-130, -60, 20, 55}, false},
        Case{{170, -170, -40, 50}, false}, Case{{-125, -114, 32, 42}, false}, Case{{-180, 180, -40, 50}, true},
        // Round the south pole, which the northern cone spreads without bound; southern boxes
        // away from it keep the cone.
        Case{{-120, -30, -90, -20}, true}, Case{{-120, -100, -90, -60}, true}, Case{{-180, 0, -80, 0}, true},
        Case{{110, 155, -45, -10}, false}, Case{{-82, -34, -56, 13}, false}, Case{{150, -170, -50, -10}, false}})
    EXPECT_EQ(lightning_box_is_wide(c.box), c.wide)
        << c.box.west << " " << c.box.east << " " << c.box.south << " " << c.box.north;
}

// The grid is 48 by 48 and row-major: index 47 is the last column of the first row (the east
// edge), and index 47*48 is the first column of the last row (the north edge). Longitudes stay
// wrapped, so the east edge of the box across 180 reads -170, not 190.
TEST(LightningMap, FrameGridOverTheArc) {
  const LightningFrameGrid across = lightning_frame_grid(170, -170, -40, 50);
  ASSERT_EQ(across.latitudes.size(), 48u * 48u);
  ASSERT_EQ(across.longitudes.size(), 48u * 48u);
  EXPECT_FLOAT_EQ(across.longitudes[0], 170.0f);
  EXPECT_FLOAT_EQ(across.longitudes[47], -170.0f);
  EXPECT_FLOAT_EQ(across.latitudes[0], -40.0f);
  EXPECT_FLOAT_EQ(across.latitudes[47 * 48], 50.0f);
  // The globe: 48 columns over 360 degrees, from the wrapped west.
  const LightningFrameGrid globe = lightning_frame_grid(-180, 180, -40, 50);
  // The globe's west edge -180 is written in wrapped form as 180, and the last column is also 180,
  // a full turn later.
  EXPECT_FLOAT_EQ(globe.longitudes[0], 180.0f);
  // Column 24 is 24 steps of 360/47 past 180 (about 183.83), then wrapped down by 360: 180 +
  // 183.83 - 360 gives about 3.83.
  EXPECT_NEAR(globe.longitudes[24], 180.0f + 24 * 360.0f / 47 - 360.0f, 1e-4);
  EXPECT_FLOAT_EQ(globe.longitudes[47], 180.0f);
}

TEST(LightningMap, WindowText) {
  const std::vector<GlmFlash> in = {flash_at(30, -100, at(12, 29, 0)), flash_at(31, -100, at(12, 1, 30))};
  // Given an end time, the window starts at the earliest flash (12:01:30) and ends at that time
  // (12:45:10), not at the latest flash (12:29). Seconds are dropped from the text.
  EXPECT_EQ(lightning_window_text(at(12, 45, 10), in), "12:01-12:45Z");
  // With no flashes, both ends are the given time.
  EXPECT_EQ(lightning_window_text(at(12, 45, 10), {}), "12:45-12:45Z");
  // With no end given, the latest flash ends the window. That flash is listed first here, so list
  // order does not pick the ends.
  EXPECT_EQ(lightning_window_text(std::nullopt, in), "12:01-12:29Z");
  // With neither an end time nor any flash, there is no window to show, and a fixed text is
  // returned instead.
  EXPECT_EQ(lightning_window_text(std::nullopt, {}), "no flashes in domain");
  // Ends on two UTC days give both dates: month, day and time within a year, the whole dates
  // alone across years (across the new year's midnight, and years apart).
  struct Case {
    UtcTime first, last;
    const char* text;
  };
  // Each case is checked twice: once with an explicit end, and once with the later flash listed
  // first and no end. Both must give the same text.
  for (const Case& c : {
           // 23:59:41 prints as 23:59 and 00:00:04 as 00:00, so seconds are cut, not rounded.
           // Rounding would have moved the first end to midnight.
           Case{*UtcTime::from_civil(2025, 4, 6, 23, 59, 41), *UtcTime::from_civil(2025, 4, 7, 0, 0, 4),
                "04-06 23:59Z to 04-07 00:00Z"},
           Case{*UtcTime::from_civil(2024, 2, 28, 22, 10, 0), *UtcTime::from_civil(2024, 3, 1, 1, 5, 0),
                "02-28 22:10Z to 03-01 01:05Z"},
           Case{*UtcTime::from_civil(2020, 12, 31, 23, 59, 41), *UtcTime::from_civil(2021, 1, 1, 0, 0, 4),
                "2020-12-31 to 2021-01-01"},
           Case{*UtcTime::from_civil(2018, 10, 17, 10, 26, 21), *UtcTime::from_civil(2025, 4, 7, 13, 0, 39),
                "2018-10-17 to 2025-04-07"},
       }) {
    const std::vector<GlmFlash> first = {flash_at(30, -100, c.first)};
    EXPECT_EQ(lightning_window_text(c.last, first), c.text);
    const std::vector<GlmFlash> both = {flash_at(30, -100, c.last), flash_at(31, -100, c.first)};
    EXPECT_EQ(lightning_window_text(std::nullopt, both), c.text);
  }
}

TEST(LightningMap, SubtitleOfAWindowAcrossDays) {
  GlmLightningRenderRequest request;
  request.domain = "southeast";
  request.domain_label = "Southeast";
  // The fields are west, east, south, north, as in the bounds error text checked in RunFailures.
  request.bounds = {-95, -75, 24, 37};
  request.width = 600;
  request.height = 480;
  CollectedGlmFlashes collected;
  collected.flashes = {flash_at(30, -85, *UtcTime::from_civil(2025, 4, 6, 22, 10, 5)),
                       flash_at(31, -84, *UtcTime::from_civil(2025, 4, 7, 13, 0, 25))};
  // The last collected time is the later flash, so the window's end is 13:00:25, shown as 13:00.
  collected.last_time = collected.flashes[1].time_utc;
  // The third argument holds the flashes to draw; here it is the whole collection.
  auto map = build_lightning_map_request(request, collected, collected.flashes);
  ASSERT_TRUE(map) << to_string(map.error());
  EXPECT_EQ(map->subtitle_left, "Southeast | 04-06 22:10Z to 04-07 13:00Z");
  // max_age_min is never set here, so the right subtitle shows the request's default recency
  // window of 30 minutes.
  EXPECT_EQ(map->subtitle_right, "2 flashes | recency <= 30 min");
}

TEST(LightningMap, RequestAsBuilt) {
  GlmLightningRenderRequest request;
  request.domain = "pac";
  request.domain_label = "Pacific";
  request.bounds = {170, -170, -40, 50};
  // A fractional window is shown in whole minutes in the subtitle ("7 min"), but the marker
  // colours below divide by the full 7.4.
  request.max_age_min = 7.4;
  request.width = 900;
  request.height = 700;
  CollectedGlmFlashes collected;
  // The third flash, at longitude 0, lies outside the box. It is left out of the drawn list but
  // still sets the collection's last time, 19:00:20.
  collected.flashes = {flash_at(10, 175, at(19, 0, 5)), flash_at(12, -175, at(19, 0, 15)),
                       flash_at(10, 0, at(19, 0, 20))};
  collected.last_time = at(19, 0, 20);
  const std::vector<GlmFlash> in(collected.flashes.begin(), collected.flashes.begin() + 2);
  auto map = build_lightning_map_request(request, collected, in);
  ASSERT_TRUE(map) << to_string(map.error());
  EXPECT_EQ(map->title, "GOES GLM Lightning");
  EXPECT_EQ(map->subtitle_left, "Pacific | 19:00-19:00Z");
  // The count is of the flashes passed in to draw (2), not of all collected flashes (3).
  EXPECT_EQ(map->subtitle_right, "2 flashes | recency <= 7 min");
  // A quiet folder: no flash at all, the window at its latest scan.
  CollectedGlmFlashes quiet;
  // With no flash and no last time, the latest scan start gives both ends of the window.
  quiet.last_scan_start = at(6, 12, 0);
  auto quiet_map = build_lightning_map_request(request, quiet, {});
  ASSERT_TRUE(quiet_map) << to_string(quiet_map.error());
  EXPECT_EQ(quiet_map->subtitle_left, "Pacific | 06:12-06:12Z");
  EXPECT_EQ(quiet_map->subtitle_right, "0 flashes | recency <= 7 min");
  EXPECT_TRUE(quiet_map->projected_markers.empty());
  // The remaining checks are on the map with flashes. They pin the fixed render settings the
  // builder applies whatever the box.
  EXPECT_FALSE(map->show_colorbar);
  EXPECT_EQ(map->supersample_factor, 2u);
  EXPECT_TRUE(map->sharpen);
  EXPECT_EQ(map->chrome_scale, velmora_render::ChromeScale::automatic(1500, 1300, 1.0f, 2.4f));
  EXPECT_EQ(map->width, 900u);
  EXPECT_EQ(map->height, 700u);
  // Each flash's marker over its dark halo, oldest first.
  ASSERT_EQ(map->projected_markers.size(), 4u);
  const auto& halo = map->projected_markers[0];
  const auto& mark = map->projected_markers[1];
  EXPECT_EQ(halo.x, mark.x);
  // The halo shares the marker's position but is one pixel larger in radius and two pixels wider
  // in stroke, so it shows as an outline around the marker.
  EXPECT_EQ(halo.radius_px, mark.radius_px + 1);
  EXPECT_EQ(halo.width_px, mark.width_px + 2);
  EXPECT_EQ(mark.shape, kGlmMarkerShapePlus);
  EXPECT_EQ(mark.width_px, 2u);
  // The newest in the box is 5 s older than the latest collected flash, which ages the markers.
  EXPECT_EQ(map->projected_markers[3].color, glm_recency_color(5.0 / 60.0 / 7.4));
  // Entry 1 is the oldest flash's marker (19:00:05), 15 s old: about 0.034 of the window.
  EXPECT_EQ(map->projected_markers[1].color, glm_recency_color(15.0 / 60.0 / 7.4));
  // Markers on both sides of 180 degrees straddle the map's centre line.
  EXPECT_LT(map->projected_markers[1].x, 0.0);
  EXPECT_GT(map->projected_markers[3].x, 0.0);
}

// The whole circle however it is written ([-180,180], [0,360], [-360,0], [-90,270], and 359
// degrees wide) draws one frame, round the globe: flashes over the Americas, Africa and the west
// Pacific all fall inside it.
TEST(LightningMap, WholeCircleFramesAreOneWorldFrame) {
  CollectedGlmFlashes collected;
  // The four flashes lie over the Americas, Africa and both sides of 180, so one frame must cover
  // the whole circle.
  collected.flashes = {flash_at(10, -100, at(19, 0, 5)), flash_at(-5, 20, at(19, 0, 10)),
                       flash_at(12, 170, at(19, 0, 15)), flash_at(-20, -170, at(19, 0, 20))};
  collected.last_time = at(19, 0, 20);
  // The lambda uses EXPECT, since an ASSERT cannot return from a function that returns a value.
  // Callers check the result with ASSERT themselves.
  const auto build = [&](double west, double east) {
    GlmLightningRenderRequest request;
    request.domain = "world";
    request.domain_label = "World";
    request.bounds = {west, east, -60, 60};
    request.width = 900;
    request.height = 700;
    auto map = build_lightning_map_request(request, collected, collected.flashes);
    EXPECT_TRUE(map) << west << " " << east;
    return map;
  };
  const auto world = build(-180, 180);
  ASSERT_TRUE(world && world->projected_domain);
  const velmora_render::FrameExtent& frame = world->projected_domain->extent;
  // Four flashes, each with a halo and a marker.
  ASSERT_EQ(world->projected_markers.size(), 8u);
  for (const auto& marker : world->projected_markers) {
    EXPECT_GE(marker.x, frame.x_min);
    EXPECT_LE(marker.x, frame.x_max);
    EXPECT_GE(marker.y, frame.y_min);
    EXPECT_LE(marker.y, frame.y_max);
  }
  for (const auto& [west, east] : {std::pair{0.0, 360.0}, {-360.0, 0.0}, {-90.0, 270.0}, {-179.5, 179.5}}) {
    const auto same = build(west, east);
    ASSERT_TRUE(same && same->projected_domain) << west << " " << east;
    // Each other way of writing the full circle must give exactly the same extent and marker
    // positions as -180..180.
    EXPECT_EQ(same->projected_domain->extent, frame) << west << " " << east;
    EXPECT_EQ(same->projected_markers, world->projected_markers) << west << " " << east;
  }
}

TEST(LightningMap, RunFailures) {
  const fs::path folder = temp_folder("failures");
  GlmLightningRenderRequest request;
  request.domain = "box";
  request.out_dir = folder / "out";
  request.bounds = {-10, 10, 0, 5};
  request.data_dir = folder / "missing";
  // The missing data folder is reported first, and the message names the path.
  EXPECT_EQ(to_string(render_glm_lightning_map(request).error()),
            "GLM data dir not found: " + request.data_dir.string());
  // A plain file passes the folder test and fails in the collection.
  std::ofstream(folder / "plain") << "x";
  request.data_dir = folder / "plain";
  auto plain = render_glm_lightning_map(request);
  ASSERT_FALSE(plain);
  // This text comes from the operating system, so only a substring is checked.
  EXPECT_NE(to_string(plain.error()).find("Not a directory"), std::string::npos) << to_string(plain.error());
  // Invalid bounds are found after the output folder is made.
  fs::create_directories(folder / "glm");
  fs::copy_file(kG18, folder / "glm" / kG18.filename());
  request.data_dir = folder / "glm";
  // south equals north (5, 5), which breaks the south < north rule.
  request.bounds = {-10, 10, 5, 5};
  auto bad = render_glm_lightning_map(request);
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()),
            "bounds must be finite [west,east,south,north] values with south < north and valid latitudes");
  // The output tree, down to raw, exists even though the run failed, because it is made before the
  // bounds are checked.
  EXPECT_TRUE(fs::is_directory(folder / "out" / "lightning" / "box" / "20230126T1900Z" / "raw"));
  fs::remove_all(folder);
}

TEST(LightningMap, EmptyBoxWritesAnEmptyList) {
  const fs::path folder = temp_folder("empty_box");
  fs::create_directories(folder / "glm");
  fs::copy_file(kG18, folder / "glm" / kG18.filename());
  GlmLightningRenderRequest request;
  // As the slug table shows, "!!!" gives an empty slug.
  request.domain = "!!!";
  request.domain_label = "Nowhere";
  request.out_dir = folder / "out";
  request.data_dir = folder / "glm";
  // This box holds none of the file's 34 flashes.
  request.bounds = {-10, 10, 0, 5};
  request.width = 300;
  request.height = 240;
  auto report = render_glm_lightning_map(request);
  ASSERT_TRUE(report) << to_string(report.error());
  // The total counts every flash in the file, while the in-domain and drawn counts are both zero.
  EXPECT_EQ(report->flash_count_total, 34u);
  EXPECT_EQ(report->flash_count_in_domain, 0u);
  EXPECT_EQ(report->flash_count_drawn, 0u);
  EXPECT_EQ(report->n_files, 1u);
  // An empty slug: the stamp folder lies directly under "lightning".
  EXPECT_EQ(report->data_json_path, folder / "out" / "lightning" / "20230126T1900Z" / "raw" / "glm_flashes.json");
  std::ifstream in(report->data_json_path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // An empty box still writes the JSON file, with an empty flash array.
  EXPECT_NE(text.find("\"flashes\": []"), std::string::npos);
  // The file must end on the closing brace, with nothing written after it.
  EXPECT_EQ(text.back(), '}');
  // The PNG is written even when there are no markers to draw.
  EXPECT_TRUE(fs::is_regular_file(report->png_path));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora_lightning
