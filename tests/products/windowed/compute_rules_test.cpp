// Windowed product fields: scales, titles, lead labels, the domain window and the global rule,
// the frame window of a domain shaped unlike the canvas, the compute blockers and the bounded
// workers' error rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/geo.hpp"
#include "velmora_presentation/operational_scales.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/windowed/compute.hpp"
#include "velmora_products/windowed/render.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/renderer.hpp"

using namespace velmora_products::windowed;
namespace vr = velmora_render;
using P = HrrrWindowedProduct;

namespace {

// Reads the product's colour scale and requires the discrete alternative. A scale of any other
// kind records a failure here, and std::get then throws std::bad_variant_access, which gtest
// reports as an error in the calling test.
vr::DiscreteColorScale discrete_of(P product) {
  const vr::ColorScale scale = windowed_product_scale(product);
  EXPECT_EQ(scale.value.index(), 0u);
  return std::get<0>(scale.value);
}

// One expected shape of a discrete scale: how many levels, the first and last level, how many
// colours, and which ends extend past the bar.
struct ScaleCase {
  P product;
  std::size_t levels;
  double first;
  double last;
  std::size_t colors;
  vr::ExtendMode extend;
};

TEST(WindowedScales, TwoMetreScalesByTable) {
  // Level counts follow from span and step. The 2 m temperature scale runs from -50 to 50.5 in
  // steps of 0.5, so (50.5 + 50) / 0.5 + 1 = 202 levels, with 201 colours between them. Range
  // scales extend only above their top; the others extend at both ends.
  const ScaleCase cases[] = {
      {P::Temp2m0to24hMax, 202, -50.0, 50.5, 201, vr::ExtendMode::Both},
      {P::Temp2m24to48hMin, 202, -50.0, 50.5, 201, vr::ExtendMode::Both},
      {P::Temp2m0to48hRange, 82, 0.0, 40.5, 81, vr::ExtendMode::Max},
      {P::Rh2m0to24hMax, 102, 0.0, 101.0, vr::weather_palette(vr::WeatherPalette::Rh).size(), vr::ExtendMode::Both},
      {P::Rh2m0to48hMin, 102, 0.0, 101.0, vr::weather_palette(vr::WeatherPalette::Rh).size(), vr::ExtendMode::Both},
      {P::Rh2m24to48hRange, 102, 0.0, 101.0, vr::weather_palette(vr::WeatherPalette::Rh).size(), vr::ExtendMode::Max},
      {P::Dewpoint2m0to24hMax, 72, -40.0, 31.0, 71, vr::ExtendMode::Both},
      {P::Dewpoint2m0to48hMin, 72, -40.0, 31.0, 71, vr::ExtendMode::Both},
      {P::Dewpoint2m24to48hRange, 82, 0.0, 40.5, 81, vr::ExtendMode::Max},
      {P::Vpd2m0to24hMax, 22, 0.0, 42.0, 15, vr::ExtendMode::Max},
      {P::Vpd2m24to48hMin, 22, 0.0, 42.0, 15, vr::ExtendMode::Max},
      {P::Vpd2m0to48hRange, 17, 0.0, 32.0, 15, vr::ExtendMode::Max},
      {P::Wind10m0to48hMax, 61, 10.0, 70.0, vr::weather_palette(vr::WeatherPalette::Winds).size(),
       vr::ExtendMode::Both},
  };
  for (const ScaleCase& c : cases) {
    // The slug names the failing product in every message from this iteration.
    SCOPED_TRACE(std::string(slug(c.product)));
    const vr::DiscreteColorScale s = discrete_of(c.product);
    // ASSERT ends the test on a wrong count, so front(), back() and the indexed loop below never
    // run on a vector of unexpected length.
    ASSERT_EQ(s.levels.size(), c.levels);
    EXPECT_EQ(s.levels.front(), c.first);
    EXPECT_EQ(s.levels.back(), c.last);
    EXPECT_EQ(s.colors.size(), c.colors);
    EXPECT_EQ(s.extend, c.extend);
    EXPECT_FALSE(s.threshold.has_value());
    // Checked over every adjacent pair, not only between the two ends.
    for (std::size_t i = 1; i < s.levels.size(); ++i) EXPECT_LT(s.levels[i - 1], s.levels[i]);
  }
}

// The same index formula, -50 + 0.5 k rounded to three decimals, is repeated here so EXPECT_EQ can
// compare doubles exactly. For k = 3 it gives -48.5.
TEST(WindowedScales, LevelsAreMadeByIndexAndRoundedToThreeDecimals) {
  const vr::DiscreteColorScale t = discrete_of(P::Temp2m0to24hMax);
  for (std::size_t k = 0; k < t.levels.size(); ++k)
    EXPECT_EQ(t.levels[k], std::round((-50.0 + 0.5 * static_cast<double>(k)) * 1000.0) / 1000.0);
  // The range scale starts at 0 with the same 0.5 step: index 3 is 1.5, and index 81, the last of
  // 82, is 40.5.
  const vr::DiscreteColorScale r = temp2m_range_scale();
  EXPECT_EQ(r.levels[81], 40.5);
  EXPECT_EQ(r.levels[3], 1.5);
}

TEST(WindowedScales, PaletteSourcesAndTheFifteenDeficitColours) {
  // The fifteen expected colours of the vapour pressure deficit scale, in bar order.
  const char* hex[] = {"#185a91", "#2781ac", "#43a4b8", "#6ebea8", "#9ad38e", "#c4e27e", "#e5e87e", "#f7db76",
                       "#f8c366", "#f0a355", "#e28248", "#cf6441", "#b84a3d", "#9d353c", "#80253f"};
  const vr::DiscreteColorScale v = discrete_of(P::Vpd2m0to24hRange);
  ASSERT_EQ(v.colors.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(v.colors[i], vr::Rgba::from_hex(hex[i]));
    // from_hex on these six-digit strings must give fully opaque colours.
    EXPECT_EQ(v.colors[i].a, 255);
  }
  // The 0-24 h max scale uses the same fifteen colours as the range scale.
  EXPECT_EQ(discrete_of(P::Vpd2m0to24hMax).colors, v.colors);
  // Temperature colours come from the palette cropped to -40..120 on the Fahrenheit axis and cut
  // into 201 colours, one per gap between the 202 levels.
  EXPECT_EQ(discrete_of(P::Temp2m0to24hMin).colors,
            vr::temperature_palette_cropped_f(vr::TemperatureCropF{-40.0, 120.0}, 201));
  const vr::DiscreteColorScale d = discrete_of(P::Dewpoint2m24to48hMax);
  // Dewpoint colours are derived from the scale's own levels, so they follow any change made to
  // those levels.
  EXPECT_EQ(d.colors, vr::dewpoint_palette_celsius_for_levels(d.levels));
  EXPECT_EQ(discrete_of(P::Rh2m0to24hRange).colors, vr::weather_palette(vr::WeatherPalette::Rh));
  EXPECT_EQ(discrete_of(P::Wind10m1hMax).colors, vr::weather_palette(vr::WeatherPalette::Winds));
  const std::string_view stops[] = {"#0f5575", "#6d8c77", "#f8eea2", "#aa714d", "#5f0000",
                                    "#852c40", "#b28f85", "#e7e0da", "#959391"};
  // The 2 m range bar interpolates nine hex stops into 81 colours, one per gap between its 82
  // levels.
  EXPECT_EQ(temp2m_range_scale().colors, vr::lerp_hex(stops, 81));
  // Every QPF window shares one inch scale from the presentation layer.
  for (P p : {P::Qpf1h, P::Qpf6h, P::Qpf12h, P::Qpf24h, P::QpfTotal})
    EXPECT_EQ(discrete_of(p), velmora_presentation::qpf_inches_scale());
  // Helicity is compared as a whole ColorScale against the preset rather than through discrete_of,
  // so this holds whichever alternative the preset uses.
  for (P p : {P::Uh25km1h, P::Uh25km3h, P::Uh25kmRunMax})
    EXPECT_EQ(windowed_product_scale(p), vr::ColorScale::preset(vr::WeatherPreset::Uh));
}

TEST(WindowedTitles, EveryFamilyByTable) {
  // One title per product family. Windows and reductions appear in parentheses, except for QPF,
  // which puts its window in front.
  const std::pair<P, const char*> cases[] = {
      {P::Qpf1h, "1-h QPF"},
      {P::QpfTotal, "Total QPF"},
      {P::Uh25km3h, "Updraft Helicity: 2-5 km AGL (3 h max)"},
      {P::Uh25kmRunMax, "Updraft Helicity: 2-5 km AGL (run max)"},
      {P::Wind10m24to48hMax, "10 m Wind Speed (24-48 h max)"},
      {P::Temp2m0to24hMax, "2 m Temperature (0-24 h max)"},
      {P::Rh2m24to48hMin, "2 m Relative Humidity (24-48 h min)"},
      {P::Dewpoint2m0to24hRange, "2 m Dewpoint Range (0-24 h)"},
      {P::Vpd2m0to48hRange, "2 m Vapor Pressure Deficit Range (0-48 h)"},
  };
  for (const auto& [p, title] : cases) EXPECT_EQ(windowed_product_title(p), title);
}

// The lead label names the span of forecast time a map covers: a window of N hours ending at
// F covers F-N..F, whatever way the product was made (one direct N-hour record or N hourly
// increments); run totals and run maxima cover F000..F.
TEST(WindowedLeadLabels, ByTable) {
  // One lead-label expectation: the product, the forecast hour and the label it must give.
  struct Case {
    P product;
    std::uint16_t f;
    const char* label;
  };
  // Worked cases: Qpf24h at F030 covers 30 - 24 = 6 to 30, giving F006-F030. At F65535 the 6-hour
  // start is 65529, with no wrap of the 16-bit hour. A run total at F000 gives the single label
  // F000. Fixed-window products ignore hours past their end, so Wind10m0to24hMax at F030 still
  // reads F000-F024.
  const Case cases[] = {
      {P::Qpf6h, 6, "F000-F006"},
      {P::Uh25km3h, 6, "F003-F006"},
      {P::Qpf1h, 6, "F005-F006"},
      {P::QpfTotal, 6, "F000-F006"},
      {P::Qpf6h, 12, "F006-F012"},
      {P::Qpf12h, 12, "F000-F012"},
      {P::Qpf24h, 30, "F006-F030"},
      {P::QpfTotal, 18, "F000-F018"},
      {P::QpfTotal, 0, "F000"},
      {P::Qpf1h, 1, "F000-F001"},
      {P::Uh25km1h, 9, "F008-F009"},
      {P::Uh25kmRunMax, 9, "F000-F009"},
      {P::Wind10m1hMax, 9, "F008-F009"},
      {P::Wind10mRunMax, 9, "F000-F009"},
      {P::Wind10m0to24hMax, 30, "F000-F024"},
      {P::Wind10m24to48hMax, 48, "F024-F048"},
      {P::Wind10m0to48hMax, 48, "F000-F048"},
      {P::Qpf6h, 65535, "F65529-F65535"},
      // 2 m snapshots are instants: the first and last hour sampled.
      {P::Temp2m24to48hMax, 60, "F025-F048"},
      {P::Vpd2m0to24hMin, 30, "F001-F024"},
      {P::Rh2m0to48hRange, 48, "F001-F048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << slug(c.product) << " F" << c.f);
    EXPECT_EQ(windowed_lead_label(c.product, c.f), c.label);
  }
}

TEST(WindowedFileNames, FromTheTemplate) {
  // The name fields, in order, are model, run date, cycle hour with a z, three-digit lead, domain,
  // and product slug.
  EXPECT_EQ(windowed_output_file_name(velmora_core::ModelId::Hrrr, "20240101", 0, 6, "conus", P::Qpf6h),
            "velmora_hrrr_20240101_0z_f006_conus_qpf_6h.png");
}

// Builds a global grid in row-major order. Row y runs from 90 at the top to -90 at the bottom in
// steps of 180 / (ny - 1), and column x runs from 0 eastward in steps of 360 / nx. So 36 x 19 puts
// a point every 10 degrees, with longitudes 0..350.
velmora_core::LatLonGrid global_grid(std::size_t nx, std::size_t ny) {
  std::vector<float> lat, lon;
  for (std::size_t y = 0; y < ny; ++y)
    for (std::size_t x = 0; x < nx; ++x) {
      lat.push_back(static_cast<float>(90.0 - 180.0 * static_cast<double>(y) / static_cast<double>(ny - 1)));
      lon.push_back(static_cast<float>(static_cast<double>(x) * 360.0 / static_cast<double>(nx)));
    }
  return *velmora_core::LatLonGrid::make(nx, ny, lat, lon);
}

// A box between the points takes the cells across it (velmora_products::common::box_cells), not
// the whole grid: columns 1 and 2 (10 and 20 E), rows 8 and 9 (10 N and the equator), padded.
TEST(WindowedDomainWindow, NoPointInsideTakesTheCellsAcrossTheBox) {
  // Columns 1..2 and rows 8..9 make the half-open window 1..3 by 8..10. A pad of 6 saturates the
  // left edge at 0 and gives x 0..9 and y 2..16.
  const auto grid = global_grid(36, 19);
  const auto window = domain_crop_window(grid, {"d", 10.5, 11.0, 5.0, 6.0}, 6);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(*window, (velmora_volumes::GridCropWindow{0, 9, 2, 16}));
}

// West -180 and east 180 both normalise to 180: read literally the box would hold the 180
// meridian alone and a global map would be drawn on a strip. The whole circle is kept.
TEST(WindowedDomainWindow, AWholeCircleBoxKeepsEveryLongitude) {
  const auto grid = global_grid(36, 19);
  // A box covering the whole globe gives no window at all.
  EXPECT_FALSE(domain_crop_window(grid, {"d", -180.0, 180.0, -90.0, 90.0}, 0).has_value());
  // With latitudes -10..10, only rows 8, 9 and 10 (10 N, 0 and 10 S) are taken, while all 36
  // columns stay.
  const auto band = domain_crop_window(grid, {"d", -180.0, 180.0, -10.0, 10.0}, 0);
  ASSERT_TRUE(band.has_value());
  EXPECT_EQ(*band, (velmora_volumes::GridCropWindow{0, 36, 8, 11}));
}

TEST(WindowedDomainWindow, PadsWithSaturationAndCutsExactlyWithZero) {
  const auto grid = global_grid(36, 19);  // every 10 degrees
  // A zero pad cuts exactly on the grid points the box touches. Longitudes 20, 30 and 40 are
  // columns 2..4, and latitudes 10..-10 are rows 8..10, giving the half-open window 2..5 by 8..11.
  const auto exact = domain_crop_window(grid, {"d", 20.0, 40.0, -10.0, 10.0}, 0);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, (velmora_volumes::GridCropWindow{2, 5, 8, 11}));
  // The pad of 6 applies on each side: 2 - 6 saturates to 0, 5 + 6 = 11, 8 - 6 = 2 and 11 + 6 =
  // 17.
  const auto padded = domain_crop_window(grid, {"d", 20.0, 40.0, -10.0, 10.0}, 6);
  EXPECT_EQ(*padded, (velmora_volumes::GridCropWindow{0, 11, 2, 17}));
  // The largest pad must not wrap around. The call returns no window, as it does for the
  // whole-globe box.
  EXPECT_FALSE(
      domain_crop_window(grid, {"d", 20.0, 40.0, -10.0, 10.0}, std::numeric_limits<std::uint64_t>::max()).has_value());
  // Across the date line: columns 170..180 and -170 (190) make the window 17..19 with 0 pad.
  const auto wrap = domain_crop_window(grid, {"d", 170.0, -170.0, -10.0, 10.0}, 0);
  ASSERT_TRUE(wrap.has_value());
  // 170 E is column 17 and -170 is 190 E, column 19, so the half-open end is 20.
  EXPECT_EQ(wrap->x_start, 17u);
  EXPECT_EQ(wrap->x_end, 20u);
}

struct FrameWindowCase {
  // frame is the projected extent to cut to, pad is the number of cells added on each side, and
  // expected is the window, or nullopt when no projected point falls inside.
  vr::FrameExtent frame;
  std::uint64_t pad;
  std::optional<velmora_volumes::GridCropWindow> expected;
};

// A 10 x 8 grid whose projected x is the column and y the row; point (4, 2) does not project.
TEST(WindowedFrameWindow, PointsInsideTheFramePadded) {
  // x and y hold projected coordinates in row-major order, one pair per cell of the 10 x 8 grid.
  std::vector<double> x, y;
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 0; c < 10; ++c) {
      // The lost point is NaN in both coordinates, so no comparison with a frame can count it as
      // inside.
      const bool lost = r == 2 && c == 4;
      x.push_back(lost ? std::nan("") : static_cast<double>(c));
      y.push_back(lost ? std::nan("") : static_cast<double>(r));
    }
  // Frame x 2.5..5.5 holds columns 3..5 and frame y 1..3 holds rows 1..3, giving the half-open
  // window 3..6 by 1..4. A pad of 2 widens that to 1..8 by 0..6, with the row start saturating at
  // 0. A frame around the whole grid with the largest pad returns the full 0..10 by 0..8 window
  // rather than none.
  const std::vector<FrameWindowCase> cases = {
      {{2.5, 5.5, 1.0, 3.0}, 0, velmora_volumes::GridCropWindow{3, 6, 1, 4}},
      {{2.5, 5.5, 1.0, 3.0}, 2, velmora_volumes::GridCropWindow{1, 8, 0, 6}},
      {{-1.0, 20.0, -1.0, 20.0},
       std::numeric_limits<std::uint64_t>::max(),
       velmora_volumes::GridCropWindow{0, 10, 0, 8}},
      {{3.5, 4.5, 1.5, 2.5}, 0, std::nullopt},  // only the point that does not project
      {{20.0, 30.0, 0.0, 7.0}, 6, std::nullopt},
  };
  // The streamed frame bounds and pad identify which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(frame_crop_window(x, y, 10, 8, c.frame, c.pad), c.expected)
        << c.frame.x_min << " " << c.frame.x_max << " pad " << c.pad;
  }
}

// Builds a row-major regular grid: rows go north from south and columns go east from west, each
// one step apart.
velmora_core::LatLonGrid regular_grid(double west, double south, double step, std::size_t nx, std::size_t ny) {
  std::vector<float> lat, lon;
  for (std::size_t y = 0; y < ny; ++y)
    for (std::size_t x = 0; x < nx; ++x) {
      lat.push_back(static_cast<float>(south + step * static_cast<double>(y)));
      lon.push_back(static_cast<float>(west + step * static_cast<double>(x)));
    }
  return *velmora_core::LatLonGrid::make(nx, ny, lat, lon);
}

// A domain taller than the canvas: the map frame is widened to the canvas aspect ratio, so the
// cut grid must reach beyond the domain's own longitudes to the frame's edges (else the data
// would stop at a vertical edge inside the frame). The frame itself is the domain window's.
TEST(WindowedFrameWindow, ATallDomainsGridReachesTheWidenedFrame) {
  // 281 columns and 141 rows at 0.25 degrees span 70 by 35 degrees.
  const auto grid = regular_grid(-130.0, 20.0, 0.25, 281, 141);  // -130..-60, 20..55
  const velmora_presentation::DomainSpec domain{"southern_plains", -104.0, -92.0, 30.0, 40.0};
  const double aspect = 1.4;
  const std::uint64_t pad = 6;
  // The reference is built from the domain alone: its window and cut, then a map projected over
  // that cut with the domain's bounds and an aspect ratio of 1.4.
  const auto domain_window = domain_crop_window(grid, domain, pad);
  ASSERT_TRUE(domain_window.has_value());
  const auto domain_cut = velmora_volumes::crop_latlon_grid(grid, *domain_window);
  ASSERT_TRUE(domain_cut.has_value());
  const auto domain_map = velmora_presentation::build_projected_map_with_projection(
      domain_cut->lat(), domain_cut->lon(), std::nullopt, aspect, domain.bounds());
  ASSERT_TRUE(domain_map.has_value());

  // windowed_map_grid starts from the full grid and must land on the same frame as the reference.
  const auto made = windowed_map_grid(grid, std::nullopt, domain, aspect, pad);
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(made->window.has_value());
  ASSERT_TRUE(made->cut.has_value());
  const auto& w = *made->window;
  EXPECT_EQ(made->map.extent, domain_map->extent);
  // The cut is exactly the window's size, and the map holds one projected x and one projected y
  // per cut cell.
  EXPECT_EQ(made->cut->nx(), w.width());
  EXPECT_EQ(made->cut->ny(), w.height());
  EXPECT_EQ(made->map.x.size(), w.width() * w.height());
  EXPECT_EQ(made->map.y.size(), w.width() * w.height());
  // Wider than the domain window on both sides, never narrower in rows.
  EXPECT_LT(w.x_start, domain_window->x_start);
  EXPECT_GT(w.x_end, domain_window->x_end);
  EXPECT_LE(w.y_start, domain_window->y_start);
  EXPECT_GE(w.y_end, domain_window->y_end);

  // Every grid point the frame shows is in the window, and the cut's positions are the map's.
  const auto& f = made->map.extent;
  // Projects every point of the full grid with the made map's projector. Row-major index i gives
  // column i % nx and row i / nx.
  const std::size_t nx = grid.nx();
  for (std::size_t i = 0; i < grid.lat().size(); ++i) {
    const auto p = made->map.projector.project(grid.lat()[i], grid.lon()[i]);
    const std::size_t c = i % nx;
    const std::size_t r = i / nx;
    const bool inside_window = c >= w.x_start && c < w.x_end && r >= w.y_start && r < w.y_end;
    // Any point drawn inside the frame must have survived the cut.
    if (p.x >= f.x_min && p.x <= f.x_max && p.y >= f.y_min && p.y <= f.y_max) {
      ASSERT_TRUE(inside_window) << "column " << c << " row " << r;
    }
    if (inside_window) {
      // The same point's position within the cut, in row-major order using the cut's width.
      const std::size_t j = (r - w.y_start) * w.width() + (c - w.x_start);
      // Exact equality: the cut's stored projection must match the full-grid projection bit for
      // bit.
      ASSERT_EQ(made->map.x[j], p.x);
      ASSERT_EQ(made->map.y[j], p.y);
    }
  }
}

TEST(WindowedFrameWindow, NoDomainWindowDrawsTheWholeGrid) {
  const auto grid = regular_grid(-130.0, 20.0, 0.25, 281, 141);
  // A domain wider than the grid on every side asks for no cut.
  const auto made = windowed_map_grid(grid, std::nullopt, {"d", -140.0, -50.0, 10.0, 60.0}, 1.4, 6);
  ASSERT_TRUE(made.has_value());
  EXPECT_FALSE(made->window.has_value());
  EXPECT_FALSE(made->cut.has_value());
  // With no cut, the map carries one projected point per full-grid cell.
  EXPECT_EQ(made->map.x.size(), grid.lat().size());
}

TEST(WindowedDomainWindow, LongitudesNormaliseWithTheDividendsSign) {
  // Results lie in (-180, 180]. 190 becomes -170 and -190 becomes 170, while both -180 and -540
  // land on 180. 725 drops two full turns to reach 5.
  EXPECT_EQ(velmora_core::wrap_longitude(190.0), -170.0);
  EXPECT_EQ(velmora_core::wrap_longitude(-190.0), 170.0);
  EXPECT_EQ(velmora_core::wrap_longitude(180.0), 180.0);
  EXPECT_EQ(velmora_core::wrap_longitude(-180.0), 180.0);
  EXPECT_EQ(velmora_core::wrap_longitude(-540.0), 180.0);
  EXPECT_EQ(velmora_core::wrap_longitude(725.0), 5.0);
}

TEST(WindowedDomainWindow, GlobalRule) {
  // The span measured eastward from west to east decides. 170 to -170 is only 20 degrees. A full
  // circle over latitudes 0..90 does not count as global, though one over -60..60 does.
  EXPECT_TRUE(is_global_domain({"g", -180.0, 180.0, -90.0, 90.0}));
  EXPECT_FALSE(is_global_domain({"w", 170.0, -170.0, -60.0, 60.0}));
  EXPECT_TRUE(is_global_domain({"e", -170.0, 170.0, -60.0, 60.0}));  // eastward 340
  EXPECT_FALSE(is_global_domain({"n", -180.0, 180.0, 0.0, 90.0}));
  EXPECT_TRUE(is_global_domain({"w", 0.0, 720.0, -50.0, 50.0}));  // |east - west| counted as 360
  EXPECT_FALSE(is_global_domain({"c", -125.0, -66.0, 24.0, 50.0}));
}

// ---- compute blockers ---------------------------------------------------------------------

const auto kGrid = *velmora_core::LatLonGrid::make(2, 1, {40.0F, 40.0F}, {-100.0F, -99.0F});

// A record for a window of w hours, with one value per kGrid cell.
WindowedFieldRecord rec(std::uint16_t w, double a, double b) { return {w, {a, b}}; }

TEST(WindowedCompute, QpfDirectAndSummedRoutes) {
  HourOutcomeMap<HrrrApcpDecode> apcp;
  // Hours 1..12 each carry a 1-hour record of 25.4 at the first cell and 2.54 h at the second.
  // Hour 12 is then replaced with one that also carries a 6-hour record.
  for (std::uint16_t h = 1; h <= 12; ++h) apcp[h] = HrrrApcpDecode{{rec(1, 25.4, 2.54 * h)}};
  apcp[12] = HrrrApcpDecode{{rec(1, 25.4, 0.0), rec(6, 254.0, 50.8)}};
  // At F012 the 6-hour record is used directly: 254 mm at the first cell is 254 / 25.4 = 10
  // inches.
  const auto direct = compute_windowed_product(P::Qpf6h, 12, kGrid, apcp, {}, {}, {});
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(direct->metadata.strategy, "direct APCP 6h accumulation");
  EXPECT_EQ(direct->metadata.contributing_forecast_hours, std::vector<std::uint16_t>{12});
  EXPECT_EQ(direct->field.values()[0], 10.0F);
  EXPECT_EQ(direct->field.units(), "in");
  EXPECT_EQ(direct->field.name(), "qpf_6h");
  // F011 has no 6-hour record, so hours 6..11 are summed. Six increments of 25.4 mm make 6 inches.
  const auto summed = compute_windowed_product(P::Qpf6h, 11, kGrid, apcp, {}, {}, {});
  ASSERT_TRUE(summed.has_value());
  EXPECT_EQ(summed->metadata.strategy, "sum of 6 hourly APCP increments");
  EXPECT_EQ(summed->metadata.contributing_forecast_hours, (std::vector<std::uint16_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(summed->field.values()[0], 6.0F);
  // The run total sums every hourly increment and carries no fixed window length.
  const auto total = compute_windowed_product(P::QpfTotal, 12, kGrid, apcp, {}, {}, {});
  EXPECT_EQ(total->metadata.strategy, "sum of all available hourly APCP increments");
  EXPECT_FALSE(total->metadata.window_hours.has_value());
}

// A windowed map request as the render stage styles it, for the computed field.
vr::MapRenderRequest styled_map(P product, const ComputedWindowedField& computed) {
  const auto& f = computed.field;
  // Copies the grid and field into the renderer's request types. Each make result is dereferenced
  // without a check.
  auto grid = vr::request::LatLonGrid::make(f.grid().nx(), f.grid().ny(), f.grid().lat(), f.grid().lon());
  auto field = vr::request::Field2D::make(f.name(), f.units(), std::move(*grid), f.values());
  // The request is built with the helicity kind, then takes the computed scale and the product's
  // windowed colour options.
  vr::MapRenderRequest map = vr::MapRenderRequest::for_weather_product(std::move(*field), vr::WeatherProductKind::Uh);
  map.color_scale = computed.scale;
  set_windowed_colour_options(map, product, false);
  return map;
}

// 6-h QPF names inches and shows one labelled box per level, each box the colour the map
// paints for its amounts, in every plot style; helicity names m²/s², wind maxima knots.
TEST(WindowedColourBar, UnitsAndBoxes) {
  HourOutcomeMap<HrrrApcpDecode> apcp;
  // Six hourly records ending at F006 give the summed 6-hour QPF.
  for (std::uint16_t h = 1; h <= 6; ++h) apcp[h] = HrrrApcpDecode{{rec(1, 25.4, 2.54 * h)}};
  const auto qpf = compute_windowed_product(P::Qpf6h, 6, kGrid, apcp, {}, {}, {});
  ASSERT_TRUE(qpf.has_value()) << qpf.error();
  const vr::MapRenderRequest map = styled_map(P::Qpf6h, *qpf);
  EXPECT_TRUE(map.colorbar_boxes);
  const std::vector<double> levels = map.color_scale.resolved_discrete().levels;
  // 26 levels bound 25 boxes, with one tick per level.
  ASSERT_EQ(levels.size(), 26u);
  // Both plot styles must give the same units, labels and box colours.
  for (const vr::StaticPlotStyle style : {vr::StaticPlotStyle{vr::StaticPlotStyle::Baseline},
                                          vr::StaticPlotStyle{vr::StaticPlotStyle::OperationalFast}}) {
    const vr::RenderOpts o = vr::colour_options_for(map, style);
    EXPECT_EQ(o.colorbar_units, "in");
    const vr::ColorbarScale bar = vr::colorbar_scale(o);
    ASSERT_EQ(bar.ticks.size(), 26u);
    EXPECT_EQ(bar.ticks[0].label, "0.01");
    EXPECT_EQ(bar.ticks[1].label, "0.05");
    EXPECT_EQ(bar.ticks[25].label, "15");
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      // Boxes have equal width whatever the spacing of the levels. Box i is centred at (i + 0.5) /
      // 25 of the bar, which is 0.02 for the first box. It must show the colour the map uses for
      // its lower level and for the midpoint up to the next level.
      const double rel = (static_cast<double>(i) + 0.5) / 25.0;
      EXPECT_EQ(vr::colorbar_color_at(o, rel), o.colormap.color_for_value(levels[i])) << levels[i];
      EXPECT_EQ(vr::colorbar_color_at(o, rel), o.colormap.color_for_value((levels[i] + levels[i + 1]) / 2));
    }
  }
  // The other families keep a bar in proportion, with their own unit.
  auto grid = vr::request::LatLonGrid::make(1, 1, {40.0f}, {-100.0f});
  vr::MapRenderRequest uh = vr::MapRenderRequest::for_weather_product(
      *vr::request::Field2D::make("uh", "m^2/s^2", std::move(*grid), {10.0f}), vr::WeatherProductKind::Uh);
  set_windowed_colour_options(uh, P::Uh25km3h, false);
  EXPECT_FALSE(uh.colorbar_boxes);
  EXPECT_EQ(vr::colour_options_for(uh, vr::StaticPlotStyle{vr::StaticPlotStyle::Baseline}).colorbar_units,
            "m\u00b2/s\u00b2");
}

TEST(WindowedCompute, BlockerTexts) {
  HourOutcomeMap<HrrrApcpDecode> apcp;
  // Every hour 1..30 gets a 1-hour record, then hours 9 and 12 are removed.
  for (std::uint16_t h = 1; h <= 30; ++h) apcp[h] = HrrrApcpDecode{{rec(1, 1.0, 1.0)}};
  apcp.erase(9);
  apcp.erase(12);
  // The 24-hour window at F030 needs hours 7..30. Of the two absent hours, 9 is reported and 12 is
  // not.
  EXPECT_EQ(compute_windowed_product(P::Qpf24h, 30, kGrid, apcp, {}, {}, {}).error(), "missing APCP fetch for F009");
  // A failed fetch's own message is passed through unchanged.
  apcp[9] = tl::unexpected(std::string("hour 9 fetch failed: boom"));
  EXPECT_EQ(compute_windowed_product(P::Qpf24h, 30, kGrid, apcp, {}, {}, {}).error(), "hour 9 fetch failed: boom");
  // A file holding only a 12-hour record lacks the 1-hour field the sum needs.
  apcp[9] = HrrrApcpDecode{{rec(12, 1.0, 1.0)}};
  EXPECT_EQ(compute_windowed_product(P::Qpf24h, 30, kGrid, apcp, {}, {}, {}).error(),
            "APCP F009 missing 1-hour accumulation field");
  // What the hour's file holds instead, when its decode says.
  apcp[9] = HrrrApcpDecode{{rec(12, 1.0, 1.0)}, "the file holds a 1-hour window ending at hour 8"};
  EXPECT_EQ(compute_windowed_product(P::Qpf24h, 30, kGrid, apcp, {}, {}, {}).error(),
            "APCP F009 missing 1-hour accumulation field: the file holds a 1-hour window ending at hour 8");
  // The 1-hour product at F009 reads the same hour and reports the same text.
  EXPECT_EQ(compute_windowed_product(P::Qpf1h, 9, kGrid, apcp, {}, {}, {}).error(),
            "APCP F009 missing 1-hour accumulation field: the file holds a 1-hour window ending at hour 8");
  // Three values against a two-cell grid. Hour 12 is restored first, so this is the first fault
  // the sum meets.
  apcp[9] = HrrrApcpDecode{{WindowedFieldRecord{1, {1.0, 2.0, 3.0}}}};
  apcp[12] = HrrrApcpDecode{{rec(1, 1.0, 1.0)}};
  EXPECT_EQ(compute_windowed_product(P::Qpf24h, 30, kGrid, apcp, {}, {}, {}).error(),
            "length mismatch for window_field: expected 2, got 3");
  // F031 lies beyond every fetched hour.
  EXPECT_EQ(compute_windowed_product(P::Qpf1h, 31, kGrid, apcp, {}, {}, {}).error(), "missing APCP fetch for F031");

  HourOutcomeMap<HrrrUhDecode> uh;
  uh[5] = HrrrUhDecode{{rec(1, 1.0, 1.0)}};
  // Three hours ending at F005 start at F003, the first hour missing.
  EXPECT_EQ(compute_windowed_product(P::Uh25km3h, 5, kGrid, {}, uh, {}, {}).error(),
            "missing native UH fetch for F003");
  // A 2-hour record does not stand in for the 1-hour maximum.
  uh[5] = HrrrUhDecode{{rec(2, 1.0, 1.0)}};
  EXPECT_EQ(compute_windowed_product(P::Uh25km1h, 5, kGrid, {}, uh, {}, {}).error(),
            "native UH F005 missing 1-hour max field");
  HourOutcomeMap<HrrrWind10mMaxDecode> wind;
  // The 24-48 h window at F060 still starts at F025. With an empty map, that is the first hour
  // missing.
  EXPECT_EQ(compute_windowed_product(P::Wind10m24to48hMax, 60, kGrid, {}, {}, wind, {}).error(),
            "missing native 10 m wind max fetch for F025");
  // A decode with no records at all.
  wind[7] = HrrrWind10mMaxDecode{{}};
  EXPECT_EQ(compute_windowed_product(P::Wind10m1hMax, 7, kGrid, {}, {}, wind, {}).error(),
            "native 10 m wind F007 missing 1-hour max field");

  HourOutcomeMap<HrrrSurfaceSnapshotDecode> snap;
  // Snapshots at hours 1..24 that hold only temperature.
  for (std::uint16_t h = 1; h <= 24; ++h)
    snap[h] = HrrrSurfaceSnapshotDecode{std::vector<double>{280.0, 281.0}, {}, {}};
  EXPECT_EQ(compute_windowed_product(P::Rh2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F001 missing 2 m relative humidity field");
  EXPECT_EQ(compute_windowed_product(P::Dewpoint2m0to24hMin, 24, kGrid, {}, {}, {}, snap).error(),
            "native F001 missing 2 m dewpoint field");
  // VPD accepts either humidity field, so the text names both.
  EXPECT_EQ(compute_windowed_product(P::Vpd2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F001 missing 2 m RH/dewpoint field for VPD");
  // Hour 1 is made complete so the check reaches hour 2, whose single RH value does not match two
  // temperatures.
  snap[2] = HrrrSurfaceSnapshotDecode{std::vector<double>{280.0, 281.0}, std::vector<double>{1.0}, {}};
  snap[1] = HrrrSurfaceSnapshotDecode{std::vector<double>{280.0, 281.0}, std::vector<double>{1.0, 2.0}, {}};
  EXPECT_EQ(compute_windowed_product(P::Vpd2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F002 VPD length mismatch: temperature has 2, RH has 1");
  // With no RH, the dewpoint is used, and its length is checked against temperature.
  snap[2] = HrrrSurfaceSnapshotDecode{std::vector<double>{280.0, 281.0}, {}, std::vector<double>{1.0, 2.0, 3.0}};
  EXPECT_EQ(compute_windowed_product(P::Vpd2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F002 VPD length mismatch: temperature has 2, dewpoint has 3");
  // With only dewpoint at F002, both VPD and the temperature product stop there on the missing
  // temperature.
  snap[2] = HrrrSurfaceSnapshotDecode{{}, {}, std::vector<double>{1.0, 2.0}};
  EXPECT_EQ(compute_windowed_product(P::Vpd2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F002 missing 2 m temperature field for VPD");
  EXPECT_EQ(compute_windowed_product(P::Temp2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "native F002 missing 2 m temperature field");
  // With hour 2 whole again and hour 3 removed, the missing fetch is reported instead.
  snap.erase(3);
  snap[2] = HrrrSurfaceSnapshotDecode{std::vector<double>{280.0, 281.0}, {}, {}};
  EXPECT_EQ(compute_windowed_product(P::Temp2m0to24hMax, 24, kGrid, {}, {}, {}, snap).error(),
            "missing native surface snapshot fetch for F003");
}

TEST(WindowedCompute, MissingEverywhereAndHumidityRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  HourOutcomeMap<HrrrSurfaceSnapshotDecode> snap;
  // At every hour, cell 0's temperature is NaN. RH is 104 and 120 at the two cells, and dewpoint
  // is 290 at both.
  for (std::uint16_t h = 1; h <= 24; ++h)
    snap[h] = HrrrSurfaceSnapshotDecode{std::vector<double>{nan, 300.0}, std::vector<double>{104.0, 120.0},
                                        std::vector<double>{290.0, 290.0}};
  // With no valid sample, the reductions keep their starting values: max and range give negative
  // infinity and min gives positive infinity.
  const auto range = compute_windowed_product(P::Temp2m0to24hRange, 24, kGrid, {}, {}, {}, snap);
  EXPECT_EQ(range->field.values()[0], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(compute_windowed_product(P::Temp2m0to24hMax, 24, kGrid, {}, {}, {}, snap)->field.values()[0],
            -std::numeric_limits<float>::infinity());
  EXPECT_EQ(compute_windowed_product(P::Temp2m0to24hMin, 24, kGrid, {}, {}, {}, snap)->field.values()[0],
            std::numeric_limits<float>::infinity());
  // An RH of 104 % is capped at 100.
  EXPECT_EQ(compute_windowed_product(P::Rh2m0to24hMax, 24, kGrid, {}, {}, {}, snap)->field.values()[0], 100.0F);
  // Humidity wins over dew point; 120 % gives no deficit.
  EXPECT_EQ(compute_windowed_product(P::Vpd2m0to24hMax, 24, kGrid, {}, {}, {}, snap)->field.values()[1], 0.0F);
}

TEST(WindowedCompute, StageKeepsJobOrderAndSplitsBlockers) {
  HourOutcomeMap<HrrrApcpDecode> apcp;
  // Only F006 is fetched, with a 1-hour and a 6-hour record.
  apcp[6] = HrrrApcpDecode{{rec(1, 25.4, 0.0), rec(6, 50.8, 0.0)}};
  const std::vector<P> products{P::Qpf6h, P::Qpf12h, P::Qpf1h, P::QpfTotal, P::Qpf6h};
  // Results keep the requested order, duplicates included. A product that fails goes to blockers
  // rather than failing the whole stage.
  const auto out = compute_prepared_windowed_products(products, 6, kGrid, apcp, {}, {}, {});
  ASSERT_TRUE(out.has_value());
  // Five requests yield four products and one blocker.
  ASSERT_EQ(out->products.size(), 4u);
  EXPECT_EQ(out->products[0].product, P::Qpf6h);
  EXPECT_EQ(out->products[1].product, P::Qpf1h);
  EXPECT_EQ(out->products[2].product, P::QpfTotal);
  // At F006 the run total takes the 6-hour record directly.
  EXPECT_EQ(out->products[2].field.metadata.strategy, "direct APCP 6h accumulation");
  EXPECT_EQ(out->products[3].product, P::Qpf6h);
  ASSERT_EQ(out->blockers.size(), 1u);
  EXPECT_EQ(out->blockers[0].product, P::Qpf12h);
  // The 12-hour window at F006 needs hour 1, which was never fetched.
  EXPECT_EQ(out->blockers[0].reason, "missing APCP fetch for F001");
}

TEST(WindowedWorkers, PanicTexts) {
  // A std::string payload is returned as is, a std::exception gives its what() text, and any other
  // payload type falls back to a fixed text.
  EXPECT_EQ(windowed_panic_message(std::make_exception_ptr(std::string("bad"))), "bad");
  EXPECT_EQ(windowed_panic_message(std::make_exception_ptr(std::runtime_error("oops"))), "oops");
  EXPECT_EQ(windowed_panic_message(std::make_exception_ptr(42)), "unknown panic payload");
  // The worker error puts its own prefix before that same text.
  EXPECT_EQ(to_string(windowed_worker_panicked(std::make_exception_ptr(42))),
            "windowed worker panicked: unknown panic payload");
}

}  // namespace
