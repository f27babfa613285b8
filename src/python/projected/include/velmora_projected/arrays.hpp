#pragma once
// The caller's 2-D arrays: each copied once into an owned row-major grid of 64-bit floats
// (Array2Data), checked non-empty and, where they must describe one grid, of one shape.
//
// An ArrayView is a borrowed, read-only strided view of a 2-D float64 array: the address of
// element [0][0], the two dimensions and the two strides in bytes (negative strides included).
// The Python binding fills it from the buffer protocol and gives it a release action, run once
// when the view is released (explicitly, or when the view is destroyed): every extract
// function takes its views over and releases each of them on success and on failure alike.
//
// Messages (Value errors): "{name} must be a non-empty 2-D array" and
// "{name} shape mismatch: expected ({ny}, {nx}), got ({ny}, {nx})", the named array being the
// one compared against the expected grid; "lat[{row}, {column}] is {value}: expected latitudes
// between -90 and 90 degrees"; for a render, the coordinates that cannot place the grid
// (ensure_placeable).
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_projected/error.hpp"

namespace velmora_projected {

// Array names as the messages give them.
inline constexpr std::string_view kLatArray = "lat";
inline constexpr std::string_view kLonArray = "lon";
inline constexpr std::string_view kFieldArray = "field";
inline constexpr std::string_view kContourFieldArray = "contour_field";
inline constexpr std::string_view kOverlayFieldArray = "overlay_field";
inline constexpr std::string_view kWindUArray = "wind_u";
inline constexpr std::string_view kWindVArray = "wind_v";

// One checked array: ny rows of nx values, row-major (index = row * nx + column); NaN and
// infinities copied unchanged.
struct Array2Data {
  std::vector<double> values;
  std::size_t ny = 0;
  std::size_t nx = 0;

  // The values rounded one by one to the nearest 32-bit float (beyond its range: infinity).
  std::vector<float> to_f32() const;
  bool operator==(const Array2Data&) const = default;
};

class ArrayView {
 public:
  ArrayView() = default;
  // base: element [0][0]; shape: (rows, columns); strides: bytes between rows and between
  // columns. `release` runs once, when the view is released.
  ArrayView(const std::byte* base, std::array<std::size_t, 2> shape, std::array<std::ptrdiff_t, 2> strides,
            std::function<void()> release = {});
  // A view of a C-ordered block of ny x nx doubles (tests and C++ callers).
  static ArrayView of(const std::vector<double>& values, std::size_t ny, std::size_t nx,
                      std::function<void()> release = {});

  ArrayView(ArrayView&& other) noexcept;
  ArrayView& operator=(ArrayView&& other) noexcept;
  ArrayView(const ArrayView&) = delete;
  ArrayView& operator=(const ArrayView&) = delete;
  ~ArrayView();

  std::array<std::size_t, 2> shape() const noexcept { return shape_; }
  // Element [row][column]; the view must not have been released.
  double at(std::size_t row, std::size_t column) const noexcept;
  // Runs the release action (once); afterwards the view holds nothing.
  void release() noexcept;

 private:
  const std::byte* base_ = nullptr;
  std::array<std::size_t, 2> shape_{0, 0};
  std::array<std::ptrdiff_t, 2> strides_{0, 0};
  std::function<void()> release_;
};

// The seven views of a render; the last four absent when the caller passed None.
struct RenderArrayViews {
  ArrayView lat;
  ArrayView lon;
  ArrayView field;
  std::optional<ArrayView> contour_field;
  std::optional<ArrayView> overlay_field;
  std::optional<ArrayView> wind_u;
  std::optional<ArrayView> wind_v;
};

struct LatLonArrays {
  Array2Data lat;
  Array2Data lon;
};

struct ProjectedRenderArrays {
  Array2Data lat;
  Array2Data lon;
  Array2Data field;
  std::optional<Array2Data> contour_field;
  std::optional<Array2Data> overlay_field;
  std::optional<Array2Data> wind_u;
  std::optional<Array2Data> wind_v;
};

// Copies the view in logical row-major order (any layout gives the C-ordered copy's values) and
// releases it; a dimension of 0 is "{name} must be a non-empty 2-D array".
tl::expected<Array2Data, ProjectedError> extract_array(std::string_view name, ArrayView view);

// "{name} shape mismatch: ..." when actual's (ny, nx) differ from expected's.
tl::expected<void, ProjectedError> ensure_same_shape(const Array2Data& expected, const Array2Data& actual,
                                                     std::string_view name);

// How far past a pole a latitude may lie and still be the pole, degrees: the rounding of a
// latitude computed in floating point.
inline constexpr double kLatitudeTolerance = 1e-9;

// "{name}[{row}, {column}] is {value}: expected latitudes between -90 and 90 degrees" for the
// first value of lat outside -90 to 90 (lat and lon swapped, say); NaN passes. A value within
// kLatitudeTolerance past a pole is set to the pole.
tl::expected<void, ProjectedError> ensure_latitudes(Array2Data& lat, std::string_view name);

// Whether the coordinates can place the grid on a map, lat first, then lon: "{name} has no
// finite value: the grid cannot be placed on the map; expected {latitudes|longitudes} in
// degrees", or "{name} is {value} at every point: the grid cannot be placed on the map; expected
// {latitudes|longitudes} that differ across the grid" when every finite value is the same.
tl::expected<void, ProjectedError> ensure_placeable(const Array2Data& lat, const Array2Data& lon);

// One note for each data array given (field, contour_field, overlay_field, wind_u, wind_v, in
// that order) that holds no finite value: "{name} has no finite value (every value NaN,
// infinite or masked): the map shows none of it".
std::vector<std::string> no_finite_value_notes(const ProjectedRenderArrays& arrays);

// lat and its range, then lon, then lon's shape against lat's.
tl::expected<LatLonArrays, ProjectedError> extract_lat_lon_arrays(ArrayView lat, ArrayView lon);

// lat and lon as above; field and its shape against lat; then each optional array given
// (contour_field, overlay_field, wind_u, wind_v), checked non-empty only (the render compares
// them with field). Stops at the first failure, every view released.
tl::expected<ProjectedRenderArrays, ProjectedError> extract_projected_render_arrays(RenderArrayViews views);

}  // namespace velmora_projected
