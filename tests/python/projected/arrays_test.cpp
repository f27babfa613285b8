// The caller's arrays: strided copies, shape checks, releases and the 32-bit conversion.
#include "velmora_projected/arrays.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spec_support.hpp"

namespace velmora_projected {
namespace {

// Tests the copying of caller arrays: an ArrayView wraps caller memory with a shape, byte strides
// and an optional release callback. extract_array and the lat/lon and render extractors copy views
// into row-major Array2Data, reporting emptiness, shape mismatches and out-of-range latitudes with
// exact messages. ensure_placeable, no_finite_value_notes and to_f32 then check or convert the
// copied data. Release counters confirm that every view handed in is released, whether extraction
// succeeds or fails. iota builds 0, 1, …, n−1 as doubles for the expected values.
std::vector<double> iota(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
  return v;
}

// Views of one logical 3 x 4 array [[0..3], [4..7], [8..11]] in several memory layouts.
TEST(ProjectedArrays, EveryLayoutCopiesInLogicalRowMajorOrder) {
  const std::vector<double> expected = iota(12);
  const std::vector<double> c_order = expected;
  // Column-major: element (r, c) sits at c*3 + r, so the view's strides are one double down a
  // column and three doubles across a row.
  std::vector<double> fortran(12);  // column-major
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 4; ++c) fortran[c * 3 + r] = expected[r * 4 + c];
  // The -1 fill marks the skipped slots, so a copy that read them would differ from `expected`.
  std::vector<double> padded(3 * 8, -1.0);  // every other column of a 3 x 8 block
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 4; ++c) padded[r * 8 + 2 * c] = expected[r * 4 + c];
  std::vector<double> reversed(12);  // rows and columns stored backwards
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 4; ++c) reversed[(2 - r) * 4 + (3 - c)] = expected[r * 4 + c];
  constexpr std::ptrdiff_t d = sizeof(double);
  const auto bytes = [](const std::vector<double>& v) { return reinterpret_cast<const std::byte*>(v.data()); };

  std::vector<ArrayView> views;
  views.emplace_back(bytes(c_order), std::array<std::size_t, 2>{3, 4}, std::array<std::ptrdiff_t, 2>{4 * d, d});
  views.emplace_back(bytes(fortran), std::array<std::size_t, 2>{3, 4}, std::array<std::ptrdiff_t, 2>{d, 3 * d});
  views.emplace_back(bytes(padded), std::array<std::size_t, 2>{3, 4}, std::array<std::ptrdiff_t, 2>{8 * d, 2 * d});
  // The base points at the last stored element (offset 11), and the negative strides walk
  // backward, so logical (0, 0) is read from offset 11 and (2, 3) from offset 0.
  views.emplace_back(bytes(reversed) + 11 * d, std::array<std::size_t, 2>{3, 4},
                     std::array<std::ptrdiff_t, 2>{-4 * d, -d});
  for (auto& view : views) {
    // The view is moved in, since extraction takes ownership of it.
    auto copied = extract_array("lat", std::move(view));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->ny, 3u);
    EXPECT_EQ(copied->nx, 4u);
    EXPECT_EQ(copied->values, expected);
  }
}

TEST(ProjectedArrays, EmptyArraysAndShapes) {
  const std::vector<double> none;
  // A zero row count and a zero column count get the same message.
  for (const auto shape : {std::array<std::size_t, 2>{0, 5}, std::array<std::size_t, 2>{5, 0}}) {
    auto out = extract_array("contour_field", ArrayView::of(none, shape[0], shape[1]));
    ASSERT_FALSE(out);
    EXPECT_EQ(to_string(out.error()), "contour_field must be a non-empty 2-D array");
  }
  const std::vector<double> a(200, 40.0);
  const std::vector<double> b(210, 40.0);
  // The lat and lon views share the same 200 values but have transposed shapes. The message names
  // lat's shape as the expected one.
  auto pair = extract_lat_lon_arrays(ArrayView::of(a, 10, 20), ArrayView::of(a, 20, 10));
  ASSERT_FALSE(pair);
  EXPECT_EQ(to_string(pair.error()), "lon shape mismatch: expected (10, 20), got (20, 10)");
  // `b` holds 210 values so that its 10 x 21 view is valid. The field is compared against lat's 10
  // x 20 shape.
  auto render =
      extract_projected_render_arrays({ArrayView::of(a, 10, 20), ArrayView::of(a, 10, 20), ArrayView::of(b, 10, 21),
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(render);
  EXPECT_EQ(to_string(render.error()), "field shape mismatch: expected (10, 20), got (10, 21)");
  const std::vector<double> one{7.0};
  // A 1 x 1 array is the smallest accepted size.
  auto single = extract_projected_render_arrays(
      {ArrayView::of(one, 1, 1), ArrayView::of(one, 1, 1), ArrayView::of(one, 1, 1), {}, {}, {}, {}});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->field.values, one);
}

// The optional arrays are checked non-empty only; their shapes are the render's to compare.
TEST(ProjectedArrays, OptionalArraysAndReleases) {
  const std::vector<double> a = iota(6);
  const std::vector<double> other = iota(12);
  const std::vector<double> none;
  int released = 0;
  const auto counted = [&](const std::vector<double>& v, std::size_t ny, std::size_t nx) {
    return ArrayView::of(v, ny, nx, [&released] { ++released; });
  };
  auto ok = extract_projected_render_arrays({counted(a, 2, 3), counted(a, 2, 3), counted(a, 2, 3), counted(other, 3, 4),
                                             std::nullopt, counted(a, 2, 3), counted(a, 2, 3)});
  ASSERT_TRUE(ok);
  // Six views were handed in (the overlay is absent), and each one was released once.
  EXPECT_EQ(released, 6);
  EXPECT_EQ(ok->contour_field->ny, 3u);
  EXPECT_FALSE(ok->overlay_field);
  EXPECT_TRUE(ok->wind_u && ok->wind_v);

  released = 0;
  auto empty = extract_projected_render_arrays({counted(a, 2, 3), counted(a, 2, 3), counted(a, 2, 3), std::nullopt,
                                                counted(none, 0, 3), counted(a, 2, 3), counted(a, 2, 3)});
  ASSERT_FALSE(empty);
  EXPECT_EQ(to_string(empty.error()), "overlay_field must be a non-empty 2-D array");
  EXPECT_EQ(released, 6);  // every view, copied or not

  released = 0;
  // lat fails first, yet lon's view is still released.
  auto early = extract_lat_lon_arrays(counted(none, 0, 0), counted(a, 2, 3));
  ASSERT_FALSE(early);
  EXPECT_EQ(to_string(early.error()), "lat must be a non-empty 2-D array");
  EXPECT_EQ(released, 2);
}

// Latitudes outside -90 to 90 (lat and lon swapped, say) are refused with the first one's row
// and column, before lon is looked at; the ends of the range and NaN pass.
TEST(ProjectedArrays, LatitudesOutsideTheGlobe) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> lon(6, -100.0);
  const struct {
    std::vector<double> lat;
    const char* message;  // empty: accepted
  } cases[] = {
      {{-105, -101, -97, -93, -89, -85}, "lat[0, 0] is -105: expected latitudes between -90 and 90 degrees"},
      {{30, 31, 32, 33, 90.5, -91}, "lat[1, 1] is 90.5: expected latitudes between -90 and 90 degrees"},
      {{30, inf, 32, 33, 34, 35}, "lat[0, 1] is inf: expected latitudes between -90 and 90 degrees"},
      {{-90, 90, nan, 0, -0.0, 89.999}, ""},
      {{30, 31, 32, 33, 90.000000002, 34}, "lat[1, 1] is 90.000000002: expected latitudes between -90 and 90 degrees"},
      {{90.00000000000256, -90.0000000000001, 30, 31, 32, 33}, ""},
  };
  for (const auto& c : cases) {
    int released = 0;
    const auto counted = [&](const std::vector<double>& v) {
      return ArrayView::of(v, 2, 3, [&released] { ++released; });
    };
    auto pair = extract_lat_lon_arrays(counted(c.lat), counted(lon));
    // Both views are released whether extraction succeeds or fails.
    EXPECT_EQ(released, 2);
    // The render path is given lon's values as its field and must report the same latitude message
    // as the lat/lon pair.
    auto render = extract_projected_render_arrays(
        {ArrayView::of(c.lat, 2, 3), ArrayView::of(lon, 2, 3), ArrayView::of(lon, 2, 3), {}, {}, {}, {}});
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(pair && render) << (pair ? (render ? "" : to_string(render.error())) : to_string(pair.error()));
      continue;
    }
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error().kind(), ProjectedErrorKind::Value);
    EXPECT_EQ(to_string(pair.error()), c.message);
    ASSERT_FALSE(render);
    EXPECT_EQ(to_string(render.error()), c.message);
  }
}

// A pole computed in floating point is the pole: within 1e-9 degrees past it, the latitude is
// set to it.
TEST(ProjectedArrays, LatitudesJustPastAPoleAreThePole) {
  const std::vector<double> lat{90.00000000000256, -90.0000000000001, 30, 89.5, 45, -45};
  const std::vector<double> lon(6, -100.0);
  auto pair = extract_lat_lon_arrays(ArrayView::of(lat, 2, 3), ArrayView::of(lon, 2, 3));
  ASSERT_TRUE(pair);
  // Only the two near-pole values change; the rest are copied unchanged.
  EXPECT_EQ(pair->lat.values, (std::vector<double>{90, -90, 30, 89.5, 45, -45}));
}

// Coordinates that cannot place a grid, lat before lon; one differing finite value is enough.
TEST(ProjectedArrays, CoordinatesThatCannotPlaceTheGrid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> lat;
    std::vector<double> lon;
    const char* message;  // empty: placeable
  } cases[] = {
      {{nan, nan, nan, nan},
       {nan, nan, nan, nan},
       "lat has no finite value: the grid cannot be placed on the map; expected latitudes in degrees"},
      {{35, 35, nan, 35},
       {-100, -99, -100, -99},
       "lat is 35 at every point: the grid cannot be placed on the map; expected latitudes that differ across the "
       "grid"},
      {{30, 31, 30, 31},
       {inf, nan, -inf, nan},
       "lon has no finite value: the grid cannot be placed on the map; expected longitudes in degrees"},
      {{30, 31, 30, 31},
       {-100.5, -100.5, -100.5, -100.5},
       "lon is -100.5 at every point: the grid cannot be placed on the map; expected longitudes that differ across "
       "the grid"},
      {{nan, 30, 31, nan}, {-100, nan, nan, -99}, ""},
  };
  for (const auto& c : cases) {
    const Array2Data lat{c.lat, 2, 2};
    const Array2Data lon{c.lon, 2, 2};
    auto placed = ensure_placeable(lat, lon);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(placed);
      continue;
    }
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind(), ProjectedErrorKind::Value);
    EXPECT_EQ(to_string(placed.error()), c.message);
  }
}

// One note per data array without a finite value, in argument order.
TEST(ProjectedArrays, NotesOfArraysWithoutFiniteValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Array2Data finite{{1, nan}, 1, 2};
  const Array2Data empty{{nan, std::numeric_limits<double>::infinity()}, 1, 2};
  ProjectedRenderArrays arrays{finite, finite, finite, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(no_finite_value_notes(arrays).empty());
  arrays.field = empty;
  arrays.overlay_field = empty;
  // wind_u is finite and gives no note, so only field, overlay_field and wind_v are reported.
  arrays.wind_u = finite;
  arrays.wind_v = empty;
  EXPECT_EQ(no_finite_value_notes(arrays),
            (std::vector<std::string>{
                "field has no finite value (every value NaN, infinite or masked): the map shows none of it",
                "overlay_field has no finite value (every value NaN, infinite or masked): the map shows none of it",
                "wind_v has no finite value (every value NaN, infinite or masked): the map shows none of it"}));
}

TEST(ProjectedArrays, ToF32) {
  // ±1e39 exceeds float's range and converts to ±infinity, NaN stays NaN, 0.1 becomes the nearest
  // float 0.1f, and an empty array gives an empty vector.
  const Array2Data data{{1e39, -1e39, std::numeric_limits<double>::quiet_NaN(), 0.1}, 1, 4};
  const std::vector<float> f = data.to_f32();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(f[1], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(f[2]));
  EXPECT_EQ(f[3], 0.1f);
  EXPECT_TRUE(Array2Data{}.to_f32().empty());
}

}  // namespace
}  // namespace velmora_projected
