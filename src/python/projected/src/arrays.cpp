// The caller's arrays: strided views copied into owned row-major grids.
#include "velmora_projected/arrays.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_projected {

using detail::ProjectedMessage;

// Narrows each value to float in the same row-major order, so the result still holds ny * nx
// entries and a NaN stays NaN.
std::vector<float> Array2Data::to_f32() const {
  std::vector<float> out;
  out.reserve(values.size());
  for (const double v : values) out.push_back(static_cast<float>(v));
  return out;
}

// Strides are in bytes, per row and per column; `release` is the action that gives the caller's
// buffer back, run once when the view is released or destroyed.
ArrayView::ArrayView(const std::byte* base, std::array<std::size_t, 2> shape, std::array<std::ptrdiff_t, 2> strides,
                     std::function<void()> release)
    : base_(base), shape_(shape), strides_(strides), release_(std::move(release)) {}

// Views a contiguous row-major vector: with ny = 2 and nx = 3 the strides are {24, 8} bytes, so
// cell (1, 2) lies 24 + 16 = 40 bytes in, which is index 5. The vector must outlive the view.
ArrayView ArrayView::of(const std::vector<double>& values, std::size_t ny, std::size_t nx,
                        std::function<void()> release) {
  return ArrayView(reinterpret_cast<const std::byte*>(values.data()), {ny, nx},
                   {static_cast<std::ptrdiff_t>(nx * sizeof(double)), static_cast<std::ptrdiff_t>(sizeof(double))},
                   std::move(release));
}

// Leaves the source with no base and no release action, so the buffer is given back once, by
// whichever view ends up holding it.
ArrayView::ArrayView(ArrayView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      shape_(std::exchange(other.shape_, {0, 0})),
      strides_(std::exchange(other.strides_, {0, 0})),
      release_(std::exchange(other.release_, {})) {}

// Gives back this view's own buffer before taking the other's; the self check keeps a view from
// releasing the buffer it would then hold.
ArrayView& ArrayView::operator=(ArrayView&& other) noexcept {
  if (this != &other) {
    release();
    base_ = std::exchange(other.base_, nullptr);
    shape_ = std::exchange(other.shape_, {0, 0});
    strides_ = std::exchange(other.strides_, {0, 0});
    release_ = std::exchange(other.release_, {});
  }
  return *this;
}

ArrayView::~ArrayView() { release(); }

// Byte offset row * row stride + column * column stride; strides are signed, so a reversed axis
// works. Nothing checks the bounds: callers keep row below ny and column below nx.
double ArrayView::at(std::size_t row, std::size_t column) const noexcept {
  const std::byte* p =
      base_ + static_cast<std::ptrdiff_t>(row) * strides_[0] + static_cast<std::ptrdiff_t>(column) * strides_[1];
  double v = 0.0;
  std::memcpy(&v, p, sizeof v);  // the buffer need not be aligned
  return v;
}

// The action is taken out before it runs, so a second call does nothing. This matters because
// extract_array releases a view that its destructor releases again.
void ArrayView::release() noexcept {
  auto action = std::exchange(release_, {});
  base_ = nullptr;
  shape_ = {0, 0};
  if (action) action();
}

// An empty axis fails before anything is allocated. The copy is row-major (values[r * nx + c]),
// and the caller's buffer is given back as soon as the copy is done. On failure, the view is
// released when the parameter is destroyed.
tl::expected<Array2Data, ProjectedError> extract_array(std::string_view name, ArrayView view) {
  const auto [ny, nx] = view.shape();
  if (ny == 0 || nx == 0) return detail::value_error<ProjectedMessage::EmptyArray>(name);
  Array2Data out;
  out.ny = ny;
  out.nx = nx;
  out.values.resize(ny * nx);
  std::size_t i = 0;
  for (std::size_t r = 0; r < ny; ++r)
    for (std::size_t c = 0; c < nx; ++c) out.values[i++] = view.at(r, c);
  view.release();
  return out;
}

tl::expected<void, ProjectedError> ensure_same_shape(const Array2Data& expected, const Array2Data& actual,
                                                     std::string_view name) {
  if (expected.ny != actual.ny || expected.nx != actual.nx)
    return detail::value_error<ProjectedMessage::ShapeMismatch>(name, expected.ny, expected.nx, actual.ny, actual.nx);
  return {};
}

// Works in place. NaN and |v| <= 90 stay as they are, and a value within the tolerance is set to
// ±90 with its sign. Any other value, infinities included, fails with the row i / nx and column i
// % nx, so with nx = 4, i = 9 is row 2, column 1.
tl::expected<void, ProjectedError> ensure_latitudes(Array2Data& lat, std::string_view name) {
  for (std::size_t i = 0; i < lat.values.size(); ++i) {
    double& v = lat.values[i];
    if (!(std::fabs(v) > 90.0)) continue;  // NaN passes: a cell without a position
    // A pole computed in floating point (np.arange(-90, 90.1, 0.2) ends at 90.00000000000256)
    // is the pole.
    if (std::fabs(v) <= 90.0 + kLatitudeTolerance) {
      v = std::copysign(90.0, v);
      continue;
    }
    return detail::value_error<ProjectedMessage::LatitudeOutOfRange>(name, i / lat.nx, i % lat.nx,
                                                                     velmora_core::text::format_float(v));
  }
  return {};
}

namespace {

// The first finite value of one coordinate array and whether another finite value differs
// from it: no finite value, or one value everywhere, cannot place a grid.
tl::expected<void, ProjectedError> ensure_coordinate_spread(const Array2Data& values, std::string_view name,
                                                            std::string_view word) {
  // Returns success at the second finite value that differs from the first. [NaN, 5, 5] fails as
  // constant 5, and [NaN, inf] fails as having no finite value.
  std::optional<double> first;
  for (const double v : values.values) {
    if (!std::isfinite(v)) continue;
    if (!first) {
      first = v;
    } else if (v != *first) {
      return {};
    }
  }
  if (!first) return detail::value_error<ProjectedMessage::NoFiniteCoordinate>(name, word);
  return detail::value_error<ProjectedMessage::ConstantCoordinate>(name, velmora_core::text::format_float(*first),
                                                                   word);
}

bool has_finite_value(const Array2Data& values) noexcept {
  return std::any_of(values.values.begin(), values.values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// Latitudes are judged first, so when both arrays fail, the message is about the latitudes.
tl::expected<void, ProjectedError> ensure_placeable(const Array2Data& lat, const Array2Data& lon) {
  if (auto spread = ensure_coordinate_spread(lat, kLatArray, "latitudes"); !spread) return spread;
  return ensure_coordinate_spread(lon, kLonArray, "longitudes");
}

// Gives notes, not errors. Optional arrays that are absent are skipped, and the notes come in the
// order field, contour field, overlay field, wind u, wind v.
std::vector<std::string> no_finite_value_notes(const ProjectedRenderArrays& arrays) {
  std::vector<std::string> notes;
  const std::pair<std::string_view, const Array2Data*> data[] = {
      {kFieldArray, &arrays.field},
      {kContourFieldArray, arrays.contour_field ? &*arrays.contour_field : nullptr},
      {kOverlayFieldArray, arrays.overlay_field ? &*arrays.overlay_field : nullptr},
      {kWindUArray, arrays.wind_u ? &*arrays.wind_u : nullptr},
      {kWindVArray, arrays.wind_v ? &*arrays.wind_v : nullptr},
  };
  for (const auto& [name, values] : data) {
    if (values != nullptr && !has_finite_value(*values))
      notes.push_back(detail::message_text<ProjectedMessage::NoFiniteValue>(name));
  }
  return notes;
}

// The latitudes are copied and range-checked before the longitudes are touched. The longitude
// shape is then compared with the latitude shape, and a mismatch is reported under the longitude
// name.
tl::expected<LatLonArrays, ProjectedError> extract_lat_lon_arrays(ArrayView lat, ArrayView lon) {
  auto lat_data = extract_array(kLatArray, std::move(lat));
  if (!lat_data) return tl::unexpected(lat_data.error());  // lon is released with its parameter
  if (auto inside = ensure_latitudes(*lat_data, kLatArray); !inside) return tl::unexpected(inside.error());
  auto lon_data = extract_array(kLonArray, std::move(lon));
  if (!lon_data) return tl::unexpected(lon_data.error());
  if (auto same = ensure_same_shape(*lat_data, *lon_data, kLonArray); !same) return tl::unexpected(same.error());
  return LatLonArrays{std::move(*lat_data), std::move(*lon_data)};
}

tl::expected<ProjectedRenderArrays, ProjectedError> extract_projected_render_arrays(RenderArrayViews views) {
  auto grid = extract_lat_lon_arrays(std::move(views.lat), std::move(views.lon));
  if (!grid) return tl::unexpected(grid.error());
  auto field = extract_array(kFieldArray, std::move(views.field));
  if (!field) return tl::unexpected(field.error());
  // Comparing the field with the latitude shape is enough, since the longitudes already match it.
  if (auto same = ensure_same_shape(grid->lat, *field, kFieldArray); !same) return tl::unexpected(same.error());

  ProjectedRenderArrays out{std::move(grid->lat), std::move(grid->lon), std::move(*field), {}, {}, {}, {}};
  const std::pair<std::optional<ArrayView>*, std::optional<Array2Data>*> optional_arrays[] = {
      {&views.contour_field, &out.contour_field},
      {&views.overlay_field, &out.overlay_field},
      {&views.wind_u, &out.wind_u},
      {&views.wind_v, &out.wind_v},
  };
  // Runs parallel to optional_arrays, entry by entry, and the loop bound of 4 matches both.
  constexpr std::string_view kNames[] = {kContourFieldArray, kOverlayFieldArray, kWindUArray, kWindVArray};
  for (std::size_t i = 0; i < 4; ++i) {
    auto& [view, slot] = optional_arrays[i];
    if (!view->has_value()) continue;
    auto data = extract_array(kNames[i], std::move(**view));
    // Empties the moved-from optional, so `views` no longer holds a view for this slot.
    view->reset();
    if (!data) return tl::unexpected(data.error());  // the later views are released with `views`
    *slot = std::move(*data);
  }
  return out;
}

}  // namespace velmora_projected
