// The engine on map coordinates in metres (a few million), where one unit in the last place of
// a coordinate is a quarter to a half of the 1e-9 point key: an edge's crossing must come out
// bit for bit the same whichever way the edge is walked, or the fragment merge leaves the
// shared edge in place (a slit, a ring split in two, or a ring that loops back on itself).
//
// The regression cells are real HRRR cells: the 2 m temperature of
// hrrr.t06z.wrfsfcf01-TMP.grib2 on the HRRR Lambert grid (3 km spacing, metres on the
// R = 6 370 000 m sphere), filled with bins every 0.5 K from 262 K to 317.5 K, extend Both.
// Before crossings were computed from a fixed end, the first two covered 98.9 % and 90.6 % of
// their cell, the third had a zero-width slit and the fourth split one band in two.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "../../src/contour/src/crossing.hpp"
#include "velmora_contour/engine.hpp"

namespace {

using namespace velmora_contour;

std::vector<double> half_kelvin_thresholds() {
  std::vector<double> t;
  for (int i = 0; i < 112; ++i) t.push_back(262.0 + 0.5 * i);
  return t;
}

struct MetreCell {
  const char* name;
  double x0, x1, y0, y1;
  // Row-major: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
  std::array<double, 4> z;
  std::size_t bins;  // bins the cell's values reach; each gives exactly one polygon
};

TEST(MetreScaleBands, HrrrCellsCoverTheirCellWithOneSimpleRingPerBin) {
  const MetreCell cases[] = {
      {"row 528 col 298: a ring looped back on itself (98.9 % covered)",
       -0x1.b832cddad2944p+20,
       -0x1.b7774ddad2944p+20,
       -0x1.76fc2df5d9800p+11,
       0x1.e905134000000p-4,
       {300.3622741699219, 308.1122741699219, 302.2997741699219, 309.7997741699219},
       20},
      {"row 557 col 192: a ring looped back on itself (90.6 % covered)",
       -0x1.02eae6ed694a2p+21,
       -0x1.028d26ed694a2p+21,
       0x1.48201e9051340p+16,
       0x1.53d81e9051340p+16,
       {286.7372741699219, 290.3622741699219, 286.1122741699219, 289.1747741699219},
       9},
      {"row 516 col 351: a zero-width slit",
       -0x1.91614ddad2944p+20,
       -0x1.90a5cddad2944p+20,
       -0x1.30afc2df5d980p+15,
       -0x1.193fc2df5d980p+15,
       {303.4247741699219, 303.2997741699219, 302.3622741699219, 300.0497741699219},
       7},
      {"row 432 col 464: one band split in two along a triangle edge",
       -0x1.3e9dcddad2944p+20,
       -0x1.3de24ddad2944p+20,
       -0x1.1c2df85bebb30p+18,
       -0x1.193ff85bebb30p+18,
       {296.6122741699219, 297.0497741699219, 292.2997741699219, 291.1122741699219},
       13},
  };
  const auto bins = *LevelBins::with_extend(half_kelvin_thresholds(), ExtendMode::Both);
  const ContourEngine engine;
  for (const MetreCell& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto grid = ProjectedGrid::make(2, 2, {{cs.x0, cs.y0}, {cs.x1, cs.y0}, {cs.x0, cs.y1}, {cs.x1, cs.y1}});
    const auto field = *ScalarField2D::make(std::move(*grid), {cs.z.begin(), cs.z.end()});
    const FillTopology fill = engine.extract_filled_bands(field, bins);
    ASSERT_EQ(fill.polygons().size(), cs.bins);
    std::set<std::size_t> seen;
    double area = 0.0;
    for (const BandPolygon& p : fill.polygons()) {
      EXPECT_TRUE(seen.insert(p.bin_index).second) << "bin " << p.bin_index << " came in two pieces";
      std::set<PointKey> keys;
      for (const Point2& pt : p.polygon.exterior) {
        EXPECT_TRUE(keys.insert(PointKey::of(pt)).second) << "bin " << p.bin_index << " visits a point twice";
      }
      area += std::abs(shoelace_area(p.polygon.exterior));
    }
    const double cell_area = (cs.x1 - cs.x0) * (cs.y1 - cs.y0);
    EXPECT_NEAR(area / cell_area, 1.0, 1e-9);
  }
}

// Random edges at metre scale: walking an edge either way gives the same bits.
TEST(MetreScaleCrossings, EitherDirectionGivesTheSameBits) {
  std::mt19937_64 rng(20240613);
  std::uniform_real_distribution<double> coord(-3.2e6, 3.2e6);
  std::uniform_real_distribution<double> step(-3000.0, 3000.0);
  std::uniform_real_distribution<double> value(250.0, 320.0);
  std::size_t differing_before = 0;
  for (int i = 0; i < 200000; ++i) {
    const Point2 a{coord(rng), coord(rng)};
    const Point2 b{a.x + step(rng), a.y + step(rng)};
    const double va = value(rng);
    const double vb = value(rng);
    const double level = std::min(va, vb) + 0.37 * std::abs(vb - va);
    const Point2 ab = detail::edge_crossing_point(a, va, b, vb, level);
    const Point2 ba = detail::edge_crossing_point(b, vb, a, va, level);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(ab.x), std::bit_cast<std::uint64_t>(ba.x)) << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(ab.y), std::bit_cast<std::uint64_t>(ba.y)) << i;
    // Interpolating from the walk's own first end does not have this property.
    const double f = (level - vb) / (va - vb);
    const Point2 from_b{b.x + f * (a.x - b.x), b.y + f * (a.y - b.y)};
    if (!(from_b == ab)) ++differing_before;
  }
  // About one edge in a thousand (205 with this seed).
  EXPECT_GT(differing_before, 50u) << "the case no longer exercises last-bit differences";
}

struct ToleranceCase {
  const char* name;
  Point2 a;
  double va;
  Point2 b;
  double vb;
  Point2 expected;
};

TEST(MetreScaleCrossings, ValuesWithinTheToleranceGiveTheEndFirstInXyOrder) {
  const ToleranceCase cases[] = {
      {"smaller x first, given first", {1, 5}, 1.0, {2, 0}, 1.0 + 0.5e-9, {1, 5}},
      {"smaller x first, given second", {2, 0}, 1.0 + 0.5e-9, {1, 5}, 1.0, {1, 5}},
      {"equal x: smaller y", {3, 4}, 1.0, {3, -4}, 1.0, {3, -4}},
  };
  for (const ToleranceCase& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(detail::edge_crossing_point(cs.a, cs.va, cs.b, cs.vb, 1.0 + 0.25e-9), cs.expected);
  }
}

// Isolines: on a metre-scale grid, the crossing on an edge shared by two cells is the same
// point in both, bit for bit, so every segment end inside the grid is met by exactly one other.
TEST(MetreScaleIsolines, CellsSharingAnEdgeShareItsCrossingExactly) {
  constexpr std::size_t nx = 60;
  constexpr std::size_t ny = 45;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> noise(-0.4, 0.4);
  std::vector<Point2> points;
  std::vector<double> values;
  const double x0 = -0x1.b832cddad2944p+20;
  const double y0 = 0x1.48201e9051340p+16;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      // A slightly rotated Lambert-like lattice, 3 km apart.
      const double x = x0 + 3000.0 * static_cast<double>(c) + 21.7 * static_cast<double>(r);
      const double y = y0 + 3000.0 * static_cast<double>(r) - 13.1 * static_cast<double>(c);
      points.push_back({x, y});
      values.push_back(290.0 + 6.0 * std::sin(0.21 * static_cast<double>(c)) * std::cos(0.17 * static_cast<double>(r)) +
                       noise(rng));
    }
  }
  const auto field = *ScalarField2D::make(*ProjectedGrid::make(nx, ny, std::move(points)), std::move(values));
  const std::vector<double> levels = {285.15, 287.35, 289.9, 291.05, 293.7, 295.25};
  const ContourEngine engine;
  std::size_t shared = 0;
  for (const auto& layer : engine.extract_isolines(field, levels)) {
    SCOPED_TRACE(layer.level);
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> ends;
    auto bits = [](Point2 p) {
      return std::pair{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
    };
    for (const auto& s : layer.segments) {
      ++ends[bits(s.start)];
      ++ends[bits(s.end)];
    }
    // An end met once lies on the grid's outer edge.
    for (const auto& s : layer.segments) {
      for (const Point2 p : {s.start, s.end}) {
        const int n = ends[bits(p)];
        EXPECT_TRUE(n == 2 || (n == 1 && (s.col == 0 || s.row == 0 || s.col + 2 == nx || s.row + 2 == ny)))
            << "cell " << s.col << "," << s.row << " end met " << n << " times";
        if (n == 2) ++shared;
      }
    }
  }
  EXPECT_GT(shared, 1000u);
}

}  // namespace
