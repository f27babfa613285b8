// Projected contour geometry: the checks and their messages, band colours and the threshold,
// ring conversion, isolines as two-point lines, and the stage times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/layers/contour_fill.hpp"
#include "velmora_render/map/error.hpp"

namespace velmora_render::contour_fill {
namespace {

namespace vc = velmora_contour;
// Used to corrupt projected points, field values and contour levels; the refusal messages below
// print them as "NaN" and "inf".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The all-zero colour that band_color returns when no colour applies; the threshold test also
// checks that no kept fill polygon carries it.
constexpr Rgba kTransparent{0, 0, 0, 0};
// Distinct palette colours, so a band's colour shows which interval or palette entry chose it;
// kUnder and kOver differ from all three, so the open-band cases cannot match by accident.
constexpr Rgba kRed{220, 20, 30, 255};
constexpr Rgba kGreen{20, 200, 40, 255};
constexpr Rgba kBlue{10, 30, 230, 255};
constexpr Rgba kUnder{1, 2, 3, 255};
constexpr Rgba kOver{250, 251, 252, 255};
// Isoline colour for calls whose line style does not matter to the check.
constexpr Rgba kBlack{0, 0, 0, 255};

// Builds a field of nx by ny row-major values and dereferences the result of make without checking
// it, so callers must pass exactly nx * ny values.
request::Field2D field_of(std::size_t nx, std::size_t ny, std::vector<float> values) {
  request::LatLonGrid grid;
  grid.nx = nx;
  grid.ny = ny;
  return *request::Field2D::make("t", "K", std::move(grid), std::move(values));
}

// Projected points (c, r) for c < nx, r < ny, row-major.
ProjectedDomain unit_domain(std::size_t nx, std::size_t ny) {
  // Each grid point projects to its own column and row index, so on a ramp whose value equals its
  // column, a band edge or isoline at value v lies at x = v.
  ProjectedDomain d;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      d.x.push_back(static_cast<double>(c));
      d.y.push_back(static_cast<double>(r));
    }
  }
  // Extent from the first to the last column and row, e.g. (0, 3, 0, 2) for the 4 x 3 ramp.
  d.extent = {0.0, static_cast<double>(nx - 1), 0.0, static_cast<double>(ny - 1)};
  return d;
}

// Levels 0, 1 and 2 give the two intervals [0, 1) and [1, 2], coloured red and blue; the extend
// mode decides whether open bands below 0 and above 2 exist, and the optional threshold is passed
// into the scale unchanged.
ColorScale three_level_scale(ExtendMode extend, std::optional<double> threshold = std::nullopt) {
  return ColorScale::discrete(DiscreteColorScale{threshold, {0.0, 1.0, 2.0}, {kRed, kBlue}, extend});
}

// Turns a result into text for assertion messages, so a failed ASSERT_TRUE shows the refusal
// rather than only that the call failed.
std::string error_text(const tl::expected<ProjectedContourGeometry, VelmoraRenderError>& got) {
  return got ? std::string("(no error)") : to_string(got.error());
}

// A 4 x 3 grid whose values rise along x: 0, 1, 2, 3 in every row.
struct Ramp {
  // Value equals column index, which equals projected x, so a level L crosses every row's cells at
  // x = L; the three rows make two rows of cells, so a level inside the data gives two pieces.
  request::Field2D field = field_of(4, 3, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3});
  ProjectedDomain domain = unit_domain(4, 3);
};

// One refused call; an empty levels list asks for no isolines, and message is the full text that
// to_string must give.
struct FailureCase {
  const char* name;
  request::Field2D field;
  ProjectedDomain domain;
  ColorScale scale;
  std::vector<double> levels;
  std::string message;
};

// Each case breaks one precondition, apart from the last domain edit, which breaks two to show
// which point is reported.
TEST(ProjectedContourGeometry, RefusalsAndTheirMessages) {
  const Ramp ramp;
  // Both lists lose their last point, yet the expected message names x with 11 of 12, so the x
  // length is checked before the y length.
  ProjectedDomain short_x = ramp.domain;
  short_x.x.pop_back();
  short_x.y.pop_back();  // both short: x is named
  // One extra y point makes 13 where 12 are expected.
  ProjectedDomain short_y = ramp.domain;
  short_y.y.push_back(0.0);
  // Paired with nan_at_7 in one case: the value at index 7 is missing, yet its infinite x is still
  // refused, so the coordinate check does not skip points with missing values; index 7 on a 4-wide
  // grid is column 3, row 1, hence "(inf, 1)".
  ProjectedDomain inf_at_7 = ramp.domain;
  inf_at_7.x[7] = kInf;
  request::Field2D nan_at_7 = ramp.field;
  nan_at_7.values_mut()[7] = static_cast<float>(kNaN);
  // Index 2 has a NaN y and index 5 an infinite x; only index 2 is named, so points are checked in
  // index order and the first fault ends the check; point 2 has x = 2, hence "(2, NaN)".
  ProjectedDomain nan_y_at_2 = ramp.domain;
  nan_y_at_2.y[2] = kNaN;
  nan_y_at_2.x[5] = kInf;  // the first point at fault is reported

  const FailureCase cases[] = {
      {"x list of the wrong length",
       ramp.field,
       short_x,
       three_level_scale(ExtendMode::Neither),
       {},
       "field grid shape does not match render layer length for projected_contour_fill_x: expected 12, got 11"},
      {"y list of the wrong length",
       ramp.field,
       short_y,
       three_level_scale(ExtendMode::Neither),
       {},
       "field grid shape does not match render layer length for projected_contour_fill_y: expected 12, got 13"},
      {"one column",
       field_of(1, 3, {0, 1, 2}),
       unit_domain(1, 3),
       three_level_scale(ExtendMode::Neither),
       {},
       "failed to build projected contour topology: grid shape must be at least 2x2, got 1x3"},
      {"one row",
       field_of(5, 1, {0, 1, 2, 3, 4}),
       unit_domain(5, 1),
       three_level_scale(ExtendMode::Neither),
       {},
       "failed to build projected contour topology: grid shape must be at least 2x2, got 5x1"},
      {"the empty grid",
       request::Field2D{},
       ProjectedDomain{},
       three_level_scale(ExtendMode::Neither),
       {},
       "failed to build projected contour topology: grid shape must be at least 2x2, got 0x0"},
      {"infinite projected x at index 7 under a NaN value",
       nan_at_7,
       inf_at_7,
       three_level_scale(ExtendMode::Neither),
       {},
       "failed to build projected contour topology: projected grid point at 7 was not finite: (inf, 1)"},
      {"the first non-finite point is reported",
       ramp.field,
       nan_y_at_2,
       three_level_scale(ExtendMode::Neither),
       {},
       "failed to build projected contour topology: projected grid point at 2 was not finite: (2, NaN)"},
      {"a scale with a single level",
       ramp.field,
       ramp.domain,
       ColorScale::discrete(DiscreteColorScale{std::nullopt, {1.0}, {kRed}, ExtendMode::Both}),
       {},
       "failed to build projected contour topology: at least two thresholds are required to form bins"},
      {"scale levels not ascending",
       ramp.field,
       ramp.domain,
       ColorScale::discrete(DiscreteColorScale{std::nullopt, {0.0, 2.0, 1.0}, {kRed, kBlue}, ExtendMode::Both}),
       {},
       "failed to build projected contour topology: levels must be strictly ascending; values at 1 and 2 were 2 "
       "and 1"},
      {"a NaN contour level",
       ramp.field,
       ramp.domain,
       three_level_scale(ExtendMode::Neither),
       {0.5, kNaN},
       "failed to build projected contour topology: level at index 1 was not finite: NaN"},
      {"contour levels not ascending",
       ramp.field,
       ramp.domain,
       three_level_scale(ExtendMode::Neither),
       {1.5, 0.5},
       "failed to build projected contour topology: levels must be strictly ascending; values at 0 and 1 were 1.5 "
       "and 0.5"},
  };
  // SCOPED_TRACE tags every failure with the case name; the isoline colour and width are fixed
  // because no case reaches line building.
  for (const FailureCase& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto got = build_projected_contour_geometry_profile(cs.field, cs.domain, cs.scale, cs.levels, kBlack, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(to_string(got.error()), cs.message);
  }
}

// Beyond the text, the error value itself must compare equal to a shape mismatch that carries the
// layer name, the expected count and the count found, and topology refusals carry their kind and
// message.
TEST(ProjectedContourGeometry, ErrorKindsAndPayloads) {
  const Ramp ramp;
  ProjectedDomain short_x = ramp.domain;
  // Only x is shortened to 3; y keeps its 12 points, so the x list is the one reported.
  short_x.x.resize(3);
  auto got = build_projected_contour_geometry_profile(ramp.field, short_x, three_level_scale(ExtendMode::Neither), {},
                                                      kBlack, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), VelmoraRenderError(render_error::LayerShapeMismatch{"projected_contour_fill_x", 12, 3}));
  // A 1 x 2 grid falls below the 2 x 2 minimum.
  got = build_projected_contour_geometry_profile(field_of(1, 2, {0, 1}), unit_domain(1, 2),
                                                 three_level_scale(ExtendMode::Neither), {}, kBlack, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), VelmoraRenderErrorKind::ContourTopology);
  EXPECT_EQ(debug_string(got.error()), "ContourTopology(\"grid shape must be at least 2x2, got 1x2\")");
}

// The colour of each band piece of the ramp 0, 1, 2, 3 along x.
std::vector<std::pair<double, Rgba>> band_colours_by_x(const ProjectedContourGeometry& g) {
  // Takes the mean x of each polygon's first ring as its place; on the ramp this mean lies within
  // the band's value range, which identifies the band. Every polygon must have a non-empty first
  // ring, or front() and the division fail.
  std::vector<std::pair<double, Rgba>> out;
  for (const auto& p : g.fill_polygons) {
    double sum = 0.0;
    for (const auto& pt : p.rings.front()) sum += pt.first;
    out.emplace_back(sum / static_cast<double>(p.rings.front().size()), p.color);
  }
  return out;
}

TEST(ProjectedContourGeometry, ThresholdDropsBandsWhoseUpperEdgeItReaches) {
  // Threshold 1.0, levels (0, 1, 2), Neither: [0, 1) is dropped (1.0 >= 1), [1, 2] kept.
  const Ramp ramp;
  const auto got = build_projected_contour_geometry_profile(ramp.field, ramp.domain,
                                                            three_level_scale(ExtendMode::Neither, 1.0), {}, kBlack, 1);
  ASSERT_TRUE(got) << error_text(got);
  ASSERT_EQ(got->fill_polygons.size(), 2u);  // column 1 of cells, rows 0 and 1
  // Every point of a kept polygon lies between x 1 and 2, that is, values 1 to 2 on the ramp, so
  // the dropped band leaves no polygon at all, not even a transparent one.
  for (const auto& p : got->fill_polygons) {
    for (const auto& pt : p.rings.front()) {
      EXPECT_GE(pt.first, 1.0);
      EXPECT_LE(pt.first, 2.0);
    }
    EXPECT_EQ(p.role, PolygonRole::Generic);
    EXPECT_NE(p.color, kTransparent);
  }
  // Without the threshold both bands are filled: four cells' worth.
  const auto all = build_projected_contour_geometry_profile(ramp.field, ramp.domain,
                                                            three_level_scale(ExtendMode::Neither), {}, kBlack, 1);
  ASSERT_TRUE(all);
  // Two bands in each of two rows of cells; the cells from x 2 to 3 lie at or above the top level
  // and add nothing under Neither.
  EXPECT_EQ(all->fill_polygons.size(), 4u);
}

TEST(ProjectedContourGeometry, OpenBandsTakeTheUnderAndOverColours) {
  // Extend Both on levels (0.5, 1.5, 2.5): below 0.5 and from 2.5 up are the open bands.
  const Ramp ramp;
  const ColorScale scale =
      ColorScale::discrete(DiscreteColorScale{std::nullopt, {0.5, 1.5, 2.5}, {kRed, kBlue}, ExtendMode::Both});
  const auto got = build_projected_contour_geometry_profile(ramp.field, ramp.domain, scale, {}, kBlack, 1);
  ASSERT_TRUE(got) << error_text(got);
  // The expected under and over colours come from a colour map built from the same palette, levels
  // and options as the build uses, so the test follows whatever colours the map derives.
  const LeveledColormap cmap = LeveledColormap::from_palette_with_options(
      std::vector<Rgba>{kRed, kBlue}, std::vector<double>{0.5, 1.5, 2.5}, ExtendMode::Both, std::nullopt,
      LeveledColormapOptions{8, 5, 8, 1, kNoLevelMinimum});
  ASSERT_TRUE(cmap.under_color && cmap.over_color);
  bool under = false, over = false;
  for (const auto& [x, colour] : band_colours_by_x(*got)) {
    // A mean x below 0.5 or above 2.5 can only belong to a piece of an open band.
    if (x < 0.5) {
      EXPECT_EQ(colour, *cmap.under_color);
      under = true;
    }
    if (x > 2.5) {
      EXPECT_EQ(colour, *cmap.over_color);
      over = true;
    }
  }
  // Both open bands must actually appear, or the colour checks above would pass with nothing to
  // check.
  EXPECT_TRUE(under && over);
}

struct BandColourCase {
  const char* name;
  LeveledColormap cmap;
  vc::LevelBin bin;
  Rgba expected;
};

// A bin whose two edges lie at finite values, lower then upper.
vc::LevelBin finite_bin(double lower, double upper) {
  return {vc::BinEdge::at(lower), vc::BinEdge::at(upper), 0, false};
}

// band_color reads the colour of a finite bin at its midpoint: e.g. bin (0.5, 1.5) has midpoint
// 1.0, which is on level 1, so it takes [1, 2) and green; bin (2.5, 2.5) has midpoint 2.5 in [2,
// 3), so blue.
TEST(BandColor, TheRulesOfEachKindOfBin) {
  LeveledColormap plain;  // levels 0..3, three colours, no under or over colour
  plain.levels = {0, 1, 2, 3};
  plain.colors = {kRed, kGreen, kBlue};
  LeveledColormap ends = plain;
  ends.under_color = kUnder;
  ends.over_color = kOver;
  LeveledColormap thresholded = ends;
  // 1.6 lies between the midpoints 1.5 of bin (1, 2) and 1.6 of bin (1.2, 2.0), so the two
  // threshold cases show that the midpoint is compared and that equality keeps the band.
  thresholded.threshold = 1.6;
  LeveledColormap few_colours = plain;  // more intervals than colours
  few_colours.colors = {kRed};
  // Colours but no levels: any finite bin must come out transparent, even with an under colour
  // set.
  LeveledColormap no_levels;
  no_levels.colors = {kRed};
  no_levels.under_color = kUnder;
  // Levels but no colours: every bin, open or finite, must come out transparent.
  LeveledColormap no_colours;
  no_colours.levels = {0, 1};
  // Open bins have one edge at infinity; they are coloured from the under or over colour, else
  // from the first or last palette entry.
  const vc::LevelBin open_low{vc::BinEdge::neg_infinity(), vc::BinEdge::at(0), 0, false};
  const vc::LevelBin open_high{vc::BinEdge::at(3), vc::BinEdge::pos_infinity(), 4, true};

  const BandColourCase cases[] = {
      {"open below: the under colour", ends, open_low, kUnder},
      {"open below without one: the first colour", plain, open_low, kRed},
      {"open below without colours: transparent", no_colours, open_low, kTransparent},
      {"open above: the over colour", ends, open_high, kOver},
      {"open above without one: the last colour", plain, open_high, kBlue},
      {"open above without colours: transparent", no_colours, open_high, kTransparent},
      {"finite: the interval of its midpoint", plain, finite_bin(1, 2), kGreen},
      {"finite: a midpoint on a level takes the interval above it", plain, finite_bin(0.5, 1.5), kGreen},
      {"finite below the first level: the under colour", ends, finite_bin(-2, -1), kUnder},
      {"finite below the first level without one: transparent", plain, finite_bin(-2, -1), kTransparent},
      {"finite at or past the last level: the over colour", ends, finite_bin(3, 5), kOver},
      {"finite past the last level without one: the last colour", plain, finite_bin(3, 5), kBlue},
      {"finite: more intervals than colours reuse the last one", few_colours, finite_bin(2, 3), kRed},
      {"finite: the threshold above the midpoint hides it", thresholded, finite_bin(1, 2), kTransparent},
      {"finite: the threshold at the midpoint keeps it", thresholded, finite_bin(1.2, 2.0), kGreen},
      {"finite: a colour map without levels is transparent", no_levels, finite_bin(0, 1), kTransparent},
      {"finite: a colour map without colours is transparent", no_colours, finite_bin(0, 1), kTransparent},
      {"finite: lower not below upper reads the lower edge", plain, finite_bin(2.5, 2.5), kBlue},
  };
  // few_colours has one colour for three intervals, so bin (2, 3), midpoint 2.5 in the third
  // interval, falls back to the last and only colour.
  for (const BandColourCase& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(band_color(cs.cmap, cs.bin), cs.expected);
  }
}

TEST(ProjectedContourGeometry, NeighbouringCellsGiveSeparatePolygons) {
  // Two cells side by side, both straddling the level 1 along y: one polygon per cell and band.
  const auto field = field_of(3, 2, {0.5, 0.5, 0.5, 1.5, 1.5, 1.5});
  // The scale levels 0, 1 and 2 under Both make four bins; the single isoline level 1.25 is
  // separate from them.
  const auto got = build_projected_contour_geometry_profile(
      field, unit_domain(3, 2), three_level_scale(ExtendMode::Both), std::vector<double>{1.25}, kBlack, 1);
  ASSERT_TRUE(got) << error_text(got);
  // Bins: (-inf, 0) [0, 1) [1, 2) [2, inf); values 0.5..1.5 fill [0, 1) and [1, 2) in each cell.
  ASSERT_EQ(got->fill_polygons.size(), 4u);
  // Sums the areas of pieces whose points all lie at x at most 1; a total of 1.0 means the left
  // cell's two pieces cover it exactly and no piece spans both cells.
  double left_area = 0.0;
  for (const auto& p : got->fill_polygons) {
    const auto& ring = p.rings.front();
    bool left = true;
    for (const auto& pt : ring) left = left && pt.first <= 1.0;
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto& u = ring[i];
      const auto& v = ring[(i + 1) % ring.size()];
      // Shoelace cross term; the absolute value is taken below because the test does not fix ring
      // orientation.
      a += u.first * v.second - v.first * u.second;
    }
    if (left) left_area += std::abs(a) / 2.0;
  }
  EXPECT_NEAR(left_area, 1.0, 1e-12);  // the left cell's two pieces fill it, nothing crosses over
  // The isoline of 1.25: one two-point segment per cell, not joined.
  ASSERT_EQ(got->contour_lines.size(), 2u);
  for (const auto& line : got->contour_lines) {
    ASSERT_EQ(line.points.size(), 2u);
    // Values rise from 0.5 in row 0 to 1.5 in row 1, so 1.25 is reached at (1.25 - 0.5) / (1.5 -
    // 0.5) = 0.75 along y.
    EXPECT_DOUBLE_EQ(line.points[0].second, 0.75);
    EXPECT_DOUBLE_EQ(line.points[1].second, 0.75);
  }
}

// width is the width requested, lines the expected count of segments, and drawn_width the width
// each segment must carry.
struct IsolineCase {
  const char* name;
  std::vector<double> levels;
  std::uint32_t width;
  std::size_t lines;
  std::uint32_t drawn_width;
};

TEST(ProjectedContourGeometry, IsolinesAreTwoPointLinesInTheirStyle) {
  const Ramp ramp;  // values 0..3 along x on a 4 x 3 grid: a level crosses one column of 2 cells
  const Rgba colour{12, 34, 56, 200};
  // On the ramp 1.5 crosses only the cells between x 1 and 2, one per cell row, giving 2 lines;
  // two levels give 4; 7.0 lies above the largest value 3 and gives none.
  const IsolineCase cases[] = {
      {"no levels: no lines", {}, 2, 0, 0},
      {"one level", {1.5}, 2, 2, 2},
      {"levels in order, a width of 0 drawn as 1", {0.5, 2.25}, 0, 4, 1},
      {"a level outside the data", {7.0}, 3, 0, 0},
  };
  for (const IsolineCase& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto got = build_projected_contour_geometry_profile(
        ramp.field, ramp.domain, three_level_scale(ExtendMode::Neither), cs.levels, colour, cs.width);
    ASSERT_TRUE(got) << error_text(got);
    ASSERT_EQ(got->contour_lines.size(), cs.lines);
    for (std::size_t i = 0; i < got->contour_lines.size(); ++i) {
      const auto& line = got->contour_lines[i];
      EXPECT_EQ(line.points.size(), 2u);
      EXPECT_EQ(line.color, colour);
      EXPECT_EQ(line.width, cs.drawn_width);
      EXPECT_EQ(line.role, LineRole::Generic);
      // Levels in order: the lines of the first level come first.
      const double level = cs.levels[i / 2];
      EXPECT_DOUBLE_EQ(line.points[0].first, level);
      EXPECT_DOUBLE_EQ(line.points[1].first, level);
    }
    // With no levels the two isoline stage times must be zero.
    if (cs.levels.empty()) {
      EXPECT_EQ(got->isolines_ms, 0u);
      EXPECT_EQ(got->isoline_polylines_ms, 0u);
    }
  }
}

TEST(ProjectedContourGeometry, MissingValuesLeaveTheirCellsOut) {
  // 3 x 3 grid, the centre value NaN: every cell touches it, nothing is filled or traced.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The centre value is index 4; on a 3 x 3 grid all four cells share it.
  const auto field = field_of(3, 3, {0, 1, 2, 0, nan, 2, 0, 1, 2});
  const auto got = build_projected_contour_geometry_profile(
      field, unit_domain(3, 3), three_level_scale(ExtendMode::Both), std::vector<double>{0.5, 1.5}, kBlack, 1);
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_TRUE(got->fill_polygons.empty());
  EXPECT_TRUE(got->contour_lines.empty());
  // A corner value NaN leaves only its own cell out.
  const auto corner = field_of(3, 3, {nan, 1, 2, 0, 1, 2, 0, 1, 2});
  const auto some = build_projected_contour_geometry_profile(
      corner, unit_domain(3, 3), three_level_scale(ExtendMode::Both), std::vector<double>{0.5}, kBlack, 1);
  ASSERT_TRUE(some);
  for (const auto& p : some->fill_polygons) {
    // No kept fill point may lie inside cell (0, 0), where both coordinates are below 1.
    for (const auto& pt : p.rings.front()) EXPECT_FALSE(pt.first < 1.0 && pt.second < 1.0);
  }
  EXPECT_EQ(some->contour_lines.size(), 1u);  // the 0.5 line of cell (0, 0) is gone, that of (0, 1) stays
}

TEST(ProjectedContourGeometry, PresetScalesAreExpanded) {
  // CAPE values on a 3 x 2 grid: the preset gives the same geometry as its discrete scale.
  const auto field = field_of(3, 2, {0, 800, 2600, 150, 1200, 4100});
  const auto domain = unit_domain(3, 2);
  // The preset is built through ColorScale::preset and compared with the discrete scale that
  // scale() gives for the same preset.
  const auto preset =
      build_projected_contour_geometry_profile(field, domain, ColorScale::preset(WeatherPreset::Cape), {}, kBlack, 1);
  const auto discrete = build_projected_contour_geometry_profile(
      field, domain, ColorScale::discrete(scale(WeatherPreset::Cape)), {}, kBlack, 1);
  ASSERT_TRUE(preset && discrete);
  EXPECT_FALSE(preset->fill_polygons.empty());
  // Equality covers the geometry and the colours of every polygon.
  EXPECT_EQ(preset->fill_polygons, discrete->fill_polygons);
}

TEST(ProjectedContourGeometry, BandColoursComeFromTheDensifiedColourMap) {
  // Five levels: the colour map cuts each interval into 8 and spreads the palette 8 steps per
  // interval, so a band's colour is the densified map's colour at the band's midpoint.
  const std::vector<double> levels = {0, 10, 20, 30, 40};
  const std::vector<Rgba> palette = {kRed, kGreen, kBlue, kRed};
  // All four values lie between 10 and 20, so the whole cell sits in one interval of the scale.
  const auto field = field_of(2, 2, {11, 11, 19, 19});
  const auto got = build_projected_contour_geometry_profile(
      field, unit_domain(2, 2),
      ColorScale::discrete(DiscreteColorScale{std::nullopt, levels, palette, ExtendMode::Neither}), {}, kBlack, 1);
  ASSERT_TRUE(got) << error_text(got);
  ASSERT_EQ(got->fill_polygons.size(), 1u);  // the whole cell lies in [10, 20)
  const LeveledColormap cmap = LeveledColormap::from_palette_with_options(
      palette, levels, ExtendMode::Neither, std::nullopt, LeveledColormapOptions{8, 5, 8, 1, kNoLevelMinimum});
  // Five levels make four intervals; cut into 8 each they give 4 * 8 + 1 = 33 levels.
  ASSERT_EQ(cmap.levels.size(), 33u);
  // The geometry is still cut at the scale's own levels, giving one polygon, while its colour is
  // read from the densified map at the band's midpoint (10 + 20) / 2 = 15.
  EXPECT_EQ(got->fill_polygons.front().color, *cmap.color_for_value(15.0));
  // Four levels: not densified, the band takes the one colour of its interval.
  const auto coarse = build_projected_contour_geometry_profile(
      field, unit_domain(2, 2),
      ColorScale::discrete(
          DiscreteColorScale{std::nullopt, {0, 10, 20, 30}, {kRed, kGreen, kBlue}, ExtendMode::Neither}),
      {}, kBlack, 1);
  ASSERT_TRUE(coarse);
  const LeveledColormap coarse_map = LeveledColormap::from_palette_with_options(
      std::vector<Rgba>{kRed, kGreen, kBlue}, std::vector<double>{0, 10, 20, 30}, ExtendMode::Neither, std::nullopt,
      LeveledColormapOptions{8, 5, 8, 1, kNoLevelMinimum});
  // With four levels the map keeps them as they are, so band [10, 20) takes the second colour,
  // green.
  ASSERT_EQ(coarse_map.levels.size(), 4u);
  EXPECT_EQ(coarse->fill_polygons.front().color, coarse_map.colors[1]);
}

TEST(RingToPoints, KeepsFinitePointsInOrder) {
  // Points with a NaN or infinite coordinate are dropped wherever they sit, and the finite ones
  // keep their order; an empty ring gives an empty list.
  const std::vector<vc::Point2> ring = {{0, 0}, {kNaN, 1}, {1, 0}, {1, kInf}, {1, 1}, {-kInf, kNaN}, {0, 1}};
  const std::vector<std::pair<double, double>> expected = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(ring_to_points(ring), expected);
  EXPECT_TRUE(ring_to_points({}).empty());
}

}  // namespace
}  // namespace velmora_render::contour_fill
