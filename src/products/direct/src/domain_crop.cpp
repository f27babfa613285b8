/*
 * Decides and applies the direct lane's domain crop: which rows and columns of each field's grid
 * survive the cut to the render bounds, with a margin of cells around them. plan_direct_crop makes
 * a DirectCropPlan from a grid's coordinates, and apply_crop_plan cuts a field with it.
 * plan_fields and cut_planned_fields share one plan among fields of the same grid and cut them in
 * parallel. prepare_direct_domain runs these in order: it picks the render bounds, cuts the
 * reference fill field, builds the projected maps on that cut, may grow the plan so the maps'
 * frames are covered, then cuts every field and rekeys the maps. Composite layouts and frame
 * ratios size the maps, which prepare_projected_maps builds once per distinct frame.
 */
#include "velmora_products/direct/domain_crop.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include <tbb/parallel_for.h>

#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_products/direct/frame_window.hpp"
#include "velmora_render/frame_aspect.hpp"

namespace velmora_products::direct {
namespace {

namespace vr = velmora_render;
using velmora_core::numeric::saturating_cast;
using velmora_core::numeric::saturating_round;

// These margin defaults apply when the settings read below are absent or rejected. The geographic
// degrees are turned into cells by the grid spacing and kept between the minimum and the cap.
constexpr std::size_t kDefaultDomainPadCells = 6;
constexpr std::size_t kDefaultInverseRasterPadCells = 1000;
constexpr double kDefaultGeographicPadDeg = 12.0;
constexpr double kLambertGeographicPadDeg = 18.0;
constexpr std::size_t kSinglePointPadCells = 24;  // also when no grid spacing is found
constexpr std::size_t kMinGeographicPadCells = 12;
constexpr std::size_t kMaxGeographicPadCells = 96;
constexpr std::size_t kMaxLambertGeographicPadCells = 128;
// A longitude span at or above this counts as the whole circle, so bounds a degree short of 360
// still avoid a seam cut.
constexpr double kWholeCircleDeg = 359.0;

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

bool covers_grid(const velmora_volumes::GridCropWindow& w, std::size_t nx, std::size_t ny) noexcept {
  return w.x_start == 0 && w.x_end == nx && w.y_start == 0 && w.y_end == ny;
}

// Values above the range of size_t are clamped to its maximum instead of wrapping; a setting that
// yields no value gives nullopt.
std::optional<std::size_t> cells_setting(std::string_view name) {
  const auto value = velmora_core::settings::unsigned_decimal(name);
  if (!value) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*value, kMax));
}

// Fold a longitude difference onto the shorter way round.
double folded_difference(double a, double b) noexcept {
  double d = std::abs(velmora_core::wrap_longitude(a) - velmora_core::wrap_longitude(b));
  if (d > 180.0) d = 360.0 - d;
  return d;
}

// The smallest positive finite spacing along sample rows and columns (none when there is none).
std::optional<double> smallest_spacing(const velmora_core::LatLonGrid& grid) {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const auto& lat = grid.lat();
  const auto& lon = grid.lon();
  double best = std::numeric_limits<double>::infinity();
  const auto take = [&](double d) {
    if (std::isfinite(d) && d > 0.0) best = std::min(best, d);
  };
  // Only three rows (first, middle, last) and three columns are sampled, not the whole grid.
  // Longitude steps are folded, so a step from 179.5 to -179.5 counts as 1 rather than 359.
  if (nx > 1) {
    for (const std::size_t r : {std::size_t{0}, ny / 2, ny - 1}) {
      for (std::size_t c = 0; c + 1 < nx; ++c) take(folded_difference(lon[r * nx + c + 1], lon[r * nx + c]));
    }
  }
  if (ny > 1) {
    for (const std::size_t c : {std::size_t{0}, nx / 2, nx - 1}) {
      for (std::size_t r = 0; r + 1 < ny; ++r) {
        take(std::abs(static_cast<double>(lat[(r + 1) * nx + c]) - static_cast<double>(lat[r * nx + c])));
      }
    }
  }
  // No positive finite step at all, for example when every coordinate is equal or NaN, gives
  // nullopt, and the caller falls back to the single-point margin.
  if (!std::isfinite(best)) return std::nullopt;
  return best;
}

// A field with no projection counts as not latitude/longitude.
bool is_latlon_projection(const velmora_core::SelectedField2D& field) {
  return field.projection() &&
         std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(*field.projection());
}

// The columns of a periodic grid (step 9): nullopt for all columns, else the window's columns.
struct ColumnRange {
  std::size_t c0;
  std::size_t c_last;
};
// Returns nullopt, meaning every column is kept, in four cases: whole-circle bounds, a grid whose
// step does not close the circle, every column marked, or twice the margin filling the widest
// unmarked gap.
std::optional<ColumnRange> periodic_columns(const velmora_core::LatLonGrid& grid,
                                            const std::vector<std::uint8_t>& marked, std::size_t pad,
                                            const LongitudeWindow& window) {
  const std::size_t nx = grid.nx();
  if (window.span >= kWholeCircleDeg) return std::nullopt;
  // With fewer than two columns there is no step to test, so the single column is the range.
  if (nx < 2) return ColumnRange{0, 0};
  double d =
      velmora_core::step_longitude_difference(static_cast<double>(grid.lon()[1]) - static_cast<double>(grid.lon()[0]));
  d = std::abs(d);
  // The grid counts as periodic when nx steps, or nx − 1 steps (a repeated seam column), make 360
  // degrees within one and a half steps. For example, 1440 columns of 0.25 make exactly 360.
  const double tolerance = std::max(1.5 * d, 1e-6);
  const double n = static_cast<double>(nx);
  if (!std::isfinite(d) || d < 1e-9 ||
      !(std::abs(n * d - 360.0) <= tolerance || std::abs((n - 1.0) * d - 360.0) <= tolerance)) {
    return std::nullopt;
  }
  std::vector<std::size_t> columns;
  for (std::size_t c = 0; c < nx; ++c) {
    if (marked[c] != 0) columns.push_back(c);
  }
  if (columns.size() == nx) return std::nullopt;
  std::size_t best_gap = 0;
  std::size_t best_a = 0;
  std::size_t best_b = 0;
  bool found = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t a = columns[i];
    const std::size_t b = columns[(i + 1) % columns.size()];
    // Gaps are counted circularly between consecutive marked columns, the last back to the first.
    // Example: nx = 360 with columns 0–9 and 350–359 marked gives a gap of 340 between 9 and 350,
    // and 0 between 359 and 0.
    const std::size_t gap = b <= a ? b + nx - a - 1 : b - a - 1;
    if (!found || gap > best_gap) {
      best_gap = gap;
      best_a = a;
      best_b = b;
      found = true;
    }
  }
  if (!found || velmora_core::numeric::saturating_add(pad, pad) >= best_gap) return std::nullopt;
  const std::size_t shift = pad % nx;
  // The window starts pad columns before the column after the widest gap and ends pad columns
  // after the one before it. Continuing the example with pad 12: c0 = 338 and c_last = 21, so c0 >
  // c_last and the caller makes a wrapped window.
  return ColumnRange{(best_b + nx - shift) % nx, (best_a + shift) % nx};
}

}  // namespace

std::size_t domain_crop_pad_cells() {
  // The base margin in cells comes from the setting when present, else 6.
  return cells_setting("VELMORA_DOMAIN_CROP_PAD_CELLS").value_or(kDefaultDomainPadCells);
}

std::size_t inverse_raster_crop_pad_cells() {
  const auto value = cells_setting("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS");
  // Zero is treated like an absent setting, so the inverse-raster margin is never 0.
  return (!value || *value == 0) ? kDefaultInverseRasterPadCells : *value;
}

double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant) {
  const double fallback = variant == velmora_presentation::PresentationVariant::FixedLambert ? kLambertGeographicPadDeg
                                                                                             : kDefaultGeographicPadDeg;
  const auto value =
      velmora_core::settings::real("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", velmora_core::settings::Trim::Yes);
  // Non-finite, zero or negative values fall back to 18 degrees for the fixed Lambert variant and
  // to 12 otherwise.
  if (!value || !std::isfinite(*value) || *value <= 0.0) return fallback;
  return *value;
}

LongitudeWindow longitude_window(const vr::GeographicBounds& bounds) noexcept {
  LongitudeWindow w;
  w.west = velmora_core::wrap_longitude(bounds.west);
  w.east = velmora_core::wrap_longitude(bounds.east);
  const double raw = std::abs(bounds.east - bounds.west);
  // Whole-circle bounds are detected from the raw, unwrapped width, because their two wrapped ends
  // may coincide and give a span near 0.
  if (raw >= kWholeCircleDeg) {
    w.whole_circle = true;
    w.span = std::min(raw, 360.0);
  } else {
    // Otherwise the span runs east from west, adding 360 when the window crosses the antimeridian:
    // west 170 and east -170 give 20.
    w.span = (w.east < w.west ? w.east + 360.0 : w.east) - w.west;
  }
  if (w.span >= kWholeCircleDeg) {
    w.centre = 0.0;
  } else {
    // The centre is the midpoint along that eastward run. For 170 to -170 it is the midpoint of
    // 170 and 190, which is 180, then wrapped.
    const double east = w.east < w.west ? w.east + 360.0 : w.east;
    w.centre = velmora_core::wrap_longitude((w.west + east) / 2.0);
  }
  return w;
}

// Moves each finite longitude by whole turns of 360 until it lies within 180 degrees of centre;
// non-finite values are left as they are. Example: with centre 170, the value -175 gives d = -345,
// so one turn is added and it becomes 185.
void shift_longitudes_near(std::span<float> lon, double centre) noexcept {
  for (float& value : lon) {
    const double l = value;
    if (!std::isfinite(l)) continue;
    const double d = l - centre;
    double turns = 0.0;
    if (d > 180.0) {
      turns = -std::ceil((d - 180.0) / 360.0);
    } else if (d < -180.0) {
      turns = std::ceil((-180.0 - d) / 360.0);
    }
    if (turns != 0.0) value = static_cast<float>(l + 360.0 * turns);
  }
}

// The plan depends only on the grid, its projection, the render bounds and the settings. A plan
// with no window means the field is used whole.
DirectCropPlan plan_direct_crop(const velmora_core::SelectedField2D& field, const vr::GeographicBounds& render_bounds) {
  DirectCropPlan plan;
  const auto& grid = field.grid();
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const LongitudeWindow window = longitude_window(render_bounds);
  plan.centre = window.centre;

  // 1-3. The margin.
  std::size_t pad = domain_crop_pad_cells();
  // On latitude/longitude grids the margin is a number of degrees turned into cells. For example,
  // 12 degrees on a 0.25-degree grid gives 48 cells, which is clamped between 12 and the variant's
  // cap and never falls below the base margin.
  if (is_latlon_projection(field)) {
    const auto variant = velmora_presentation::projection_presentation_variant();
    const double degrees = geographic_domain_crop_pad_deg(variant);
    const auto spacing = (nx <= 1 && ny <= 1) ? std::nullopt : smallest_spacing(grid);
    if (!spacing) {
      pad = std::max(pad, kSinglePointPadCells);
    } else {
      const std::size_t cap = variant == velmora_presentation::PresentationVariant::FixedLambert
                                  ? kMaxLambertGeographicPadCells
                                  : kMaxGeographicPadCells;
      // The spacing is floored at 1e-6 so a tiny step cannot divide to infinity, and the
      // saturating cast caps any huge quotient.
      const auto cells = saturating_cast<std::size_t>(std::ceil(degrees / std::max(*spacing, 1e-6)));
      pad = std::max(pad, std::clamp(cells, kMinGeographicPadCells, cap));
    }
  }
  // When the field is drawn by inverse raster, the margin rises to at least that setting, and only
  // such fields may be treated as periodic. cells_margin_only is then false, so grow_to_frames
  // leaves them alone.
  if (velmora_presentation::inverse_raster_projection_for_latlon_mesh(field.projection(), render_bounds, grid.lat(),
                                                                      grid.lon())) {
    pad = std::max(pad, inverse_raster_crop_pad_cells());
    plan.periodic = velmora_presentation::direct_field_has_periodic_geographic_axis(field);
    plan.cells_margin_only = false;
  } else {
    // Otherwise, grids that are not latitude/longitude (including those with no projection) rely
    // on the cell margin alone and may later be grown to the maps' frames.
    plan.cells_margin_only = !is_latlon_projection(field);
  }
  plan.pad = pad;
  // An empty grid, or coordinates shorter than nx·ny, leaves the plan without a window, so the
  // field is kept whole.
  if (nx == 0 || ny == 0 || grid.lat().size() < nx * ny || grid.lon().size() < nx * ny) return plan;

  // 5. Inside cells.
  InsideCells inside;
  std::vector<std::uint8_t> marked(nx, 0);
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      const double lat = grid.lat()[r * nx + c];
      const double lon = grid.lon()[r * nx + c];
      // Points with a non-finite coordinate, or outside the latitude bounds, never count as
      // inside.
      if (!std::isfinite(lat) || !std::isfinite(lon) || lat < render_bounds.south || lat > render_bounds.north)
        continue;
      if (window.span < kWholeCircleDeg) {
        const double l = velmora_core::wrap_longitude(lon);
        // When west > east the window crosses the antimeridian, and a point is inside if it lies
        // east of west or west of east.
        const bool inside_window = window.west <= window.east ? (window.west <= l && l <= window.east)
                                                              : (l >= window.west || l <= window.east);
        if (!inside_window) continue;
      }
      inside.add(r * nx + c, nx);
      // Columns are marked across all rows; periodic_columns uses these marks to find the widest
      // unmarked gap.
      marked[c] = 1;
    }
  }
  // When no point falls inside the bounds, the plan gets no window, so the whole field is kept
  // instead of being cut to nothing.
  if (!inside.any) return plan;

  // 7-9. Rows and columns; sums saturate so a huge margin means the whole grid.
  const velmora_volumes::GridCropWindow padded = inside.padded(pad, nx, ny);
  const std::size_t r0 = padded.y_start;
  const std::size_t r1 = padded.y_end;
  if (!plan.periodic) {
    // A window that would keep every cell is dropped, so apply_crop_plan skips the cut entirely.
    if (covers_grid(padded, nx, ny)) return plan;
    plan.window = padded;
    return plan;
  }
  const auto columns = periodic_columns(grid, marked, pad, window);
  if (!columns) {
    // Every column is kept. When the window holds the grid's own seam (its last and its first
    // column), the kept rows start at the meridian opposite the centre instead: the seam cell
    // then joins two neighbouring columns, which contour layers need, and once the cut
    // longitudes are moved next to the centre they run without a jump.
    const std::size_t first =
        window.span >= kWholeCircleDeg
            ? 0
            : velmora_presentation::seam_free_start_column(
                  std::span<const float>(grid.lon()).subspan(inside.min_y * nx, nx), marked, window.centre);
    // A wrapped window whose start and end are both first keeps all nx columns, rotated. With nx =
    // 360 and first = 180, each row runs columns 180 to 359, then 0 to 179.
    if (first != 0) {
      plan.window = WrappedLongitudeWindow{first, first, r0, r1};
      return plan;
    }
    // Only rows are cut here; when they too span the grid, no window is needed.
    if (r0 == 0 && r1 == ny) return plan;
    plan.window = velmora_volumes::GridCropWindow{0, nx, r0, r1};
  } else if (columns->c0 <= columns->c_last) {
    const std::size_t c1 = columns->c_last + 1;
    if (columns->c0 == 0 && c1 == nx && r0 == 0 && r1 == ny) return plan;
    // c0 ≤ c_last means the kept columns do not cross the grid's seam, so a plain window is
    // enough.
    plan.window = velmora_volumes::GridCropWindow{columns->c0, c1, r0, r1};
  } else {
    // Otherwise the range wraps past the last column, as in the example of c0 = 338 and c_last =
    // 21.
    plan.window = WrappedLongitudeWindow{columns->c0, columns->c_last + 1, r0, r1};
  }
  return plan;
}

namespace {

// The field cut by a plan made for its grid.
tl::expected<velmora_core::SelectedField2D, DirectError> apply_crop_plan(const velmora_core::SelectedField2D& field,
                                                                         const DirectCropPlan& plan,
                                                                         const vr::GeographicBounds& render_bounds) {
  // With no window, the field is returned as it is.
  if (!plan.window) return field;
  const auto& grid = field.grid();
  const std::size_t nx = grid.nx();
  tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> cut_grid;
  if (const auto* plain = std::get_if<velmora_volumes::GridCropWindow>(&*plan.window)) {
    cut_grid = velmora_volumes::crop_latlon_grid(grid, *plain);
  } else {
    const auto& w = std::get<WrappedLongitudeWindow>(*plan.window);
    auto lat = crop_values_f32_for_direct(grid.lat(), nx, w);
    if (!lat) return tl::unexpected(lat.error());
    auto lon = crop_values_f32_for_direct(grid.lon(), nx, w);
    if (!lon) return tl::unexpected(lon.error());
    // The width is the tail after x_start plus the x_end leading columns, matching the layout
    // crop_wrapped produces.
    cut_grid = velmora_core::LatLonGrid::make((nx - w.x_start) + w.x_end, w.y_end - w.y_start, std::move(*lat),
                                              std::move(*lon));
  }
  if (!cut_grid) return tl::unexpected(DirectError::core(cut_grid.error()));
  auto values = crop_values_f32_for_direct(field.values(), nx, *plan.window);
  if (!values) return tl::unexpected(values.error());
  // Periodic cuts short of the whole circle get their longitudes moved near the window's centre.
  // With centre 180, a row crossing the seam then runs 179 to 181 instead of 179 to -179.
  if (plan.periodic && longitude_window(render_bounds).span < kWholeCircleDeg) {
    const std::size_t cnx = cut_grid->nx();
    const std::size_t cny = cut_grid->ny();
    // The coordinates are taken out of the cut grid, shifted in place, then rebuilt through make,
    // whose failure is checked.
    auto [lat, lon] = std::move(*cut_grid).take_coordinates();
    shift_longitudes_near(lon, plan.centre);
    auto shifted = velmora_core::LatLonGrid::make(cnx, cny, std::move(lat), std::move(lon));
    if (!shifted) return tl::unexpected(DirectError::core(shifted.error()));
    cut_grid = std::move(shifted);
  }
  auto cropped =
      velmora_core::SelectedField2D::make(field.selector(), field.units(), std::move(*cut_grid), std::move(*values));
  if (!cropped) return tl::unexpected(DirectError::core(cropped.error()));
  // The projection is copied onto the cut field so later steps still see the native projection.
  cropped->set_projection(field.projection());
  return std::move(*cropped);
}

}  // namespace

tl::expected<velmora_core::SelectedField2D, DirectError> crop_direct_field(const velmora_core::SelectedField2D& field,
                                                                           const vr::GeographicBounds& render_bounds) {
  // Plans the field's own grid on each call; for several fields on one grid, crop_direct_fields
  // shares a single plan.
  return apply_crop_plan(field, plan_direct_crop(field, render_bounds), render_bounds);
}

velmora_render::ProductVisualMode prepared_visual_mode(const velmora_models::PlotRecipe& recipe,
                                                       const FieldSelector& fill) {
  return visual_mode_for_direct_recipe(recipe, fill.vertical.kind(), direct_contour_only(recipe, fill, false));
}

vr::GeographicBounds direct_render_bounds(const DirectBatchRequest& request,
                                          const std::vector<PlannedDirectRecipe>& recipes,
                                          const FieldsBySelector& fields) {
  // The first recipe whose fill field is present sets the bounds, computed by the presentation
  // layer from that field, its visual mode and the output size. With no such recipe, the request's
  // domain bounds are used unchanged.
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    const auto it = fields.find(*fill->selector);
    if (it == fields.end()) continue;
    return velmora_presentation::render_bounds_for_direct_field(request.domain.bounds(), it->second,
                                                                prepared_visual_mode(*planned.recipe, *fill->selector),
                                                                request.output_width, request.output_height);
  }
  return request.domain.bounds();
}

namespace {

using FieldEntry = std::pair<const FieldSelector, velmora_core::SelectedField2D>;

struct GridPlan {
  GridSignature signature;
  std::optional<velmora_core::GridProjection> projection;
  DirectCropPlan plan;
};

// The fields with the plan of each one's grid. One plan per grid: the fields of one model file
// share their grid, so its inside cells are found once (the plan depends only on the grid, its
// projection and the settings).
struct PlannedFields {
  std::vector<const FieldEntry*> entries;
  std::vector<GridPlan> plans;
  std::vector<std::size_t> plan_of;  // per entry
};

// The entries point into fields, so fields must outlive the result. Plans are found by a linear
// search on grid signature and projection: the first field of each grid makes the plan, and later
// fields reuse its index.
PlannedFields plan_fields(const FieldsBySelector& fields, const vr::GeographicBounds& render_bounds) {
  PlannedFields out;
  out.entries.reserve(fields.size());
  for (const auto& entry : fields) out.entries.push_back(&entry);
  out.plan_of.resize(out.entries.size());
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    const auto& field = out.entries[i]->second;
    const GridSignature signature = GridSignature::of(field.grid());
    const auto found = std::find_if(out.plans.begin(), out.plans.end(), [&](const GridPlan& p) {
      return p.signature == signature && p.projection == field.projection();
    });
    if (found != out.plans.end()) {
      out.plan_of[i] = static_cast<std::size_t>(found - out.plans.begin());
    } else {
      out.plan_of[i] = out.plans.size();
      out.plans.push_back({signature, field.projection(), plan_direct_crop(field, render_bounds)});
    }
  }
  return out;
}

tl::expected<FieldsBySelector, DirectError> cut_planned_fields(const PlannedFields& planned,
                                                               const vr::GeographicBounds& render_bounds) {
  const auto& entries = planned.entries;
  std::vector<std::optional<tl::expected<velmora_core::SelectedField2D, DirectError>>> slots(entries.size());
  // Each index writes only its own slot, so the parallel loop needs no lock. The slots start empty
  // and are filled by emplace.
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    slots[i].emplace(apply_crop_plan(entries[i]->second, planned.plans[planned.plan_of[i]].plan, render_bounds));
  });
  FieldsBySelector out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Errors are checked only after every cut finishes, and the first one in entry order is
    // returned. The output keeps each field's own selector.
    if (!*slots[i]) return tl::unexpected(slots[i]->error());
    out.emplace(entries[i]->first, std::move(**slots[i]));
  }
  return out;
}

// The fill selector of the first recipe whose fill field is among the fields.
const FieldSelector* first_fill_selector(const std::vector<PlannedDirectRecipe>& recipes,
                                         const FieldsBySelector& fields) {
  // Uses the same rule as direct_render_bounds, so the reference is the field that set the bounds.
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    if (fields.contains(*fill->selector)) return &*fill->selector;
  }
  return nullptr;
}

// Grows the window of a grid with only the cell margin so it reaches every frame of the maps
// (built on the domain window's cut) and gives the maps the x and y of the grown window's points;
// the maps keep their frames, projectors and basemaps. False, and nothing changed, when every
// frame lies within the window.
bool grow_to_frames(GridPlan& grid_plan, const velmora_core::LatLonGrid& grid, PreparedProjectedMaps& maps) {
  const auto* window =
      grid_plan.plan.window ? std::get_if<velmora_volumes::GridCropWindow>(&*grid_plan.plan.window) : nullptr;
  // Only plain windows of cell-margin plans grow. Latitude/longitude or inverse-raster plans,
  // wrapped windows and absent windows are left as they are.
  if (!grid_plan.plan.cells_margin_only || window == nullptr || maps.empty()) return false;
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  // The maps of one grid share a projector unless their builds chose differently; the whole grid
  // is projected once per distinct projector.
  std::vector<std::pair<vr::ProjectionProjector, ProjectedGridPoints>> projected;
  // Projections are cached by projector in a small vector searched linearly, so each distinct
  // projector projects the whole grid once.
  const auto points_for = [&](const vr::ProjectionProjector& projector) -> const ProjectedGridPoints& {
    for (const auto& [p, points] : projected) {
      if (p == projector) return points;
    }
    projected.emplace_back(projector, project_grid_points(grid, projector));
    return projected.back().second;
  };
  velmora_volumes::GridCropWindow grown = *window;
  for (const auto& [key, map] : maps) {
    // The window passes from map to map, each call starting from the previous result, so the final
    // window reflects every map's frame.
    grown = window_reaching_frame(grown, points_for(map.projector), nx, ny, map.extent, grid_plan.plan.pad);
  }
  if (grown == *window) return false;
  // If growth reaches every cell, the window is dropped so the field is used whole.
  const bool whole = covers_grid(grown, nx, ny);
  if (whole) {
    grid_plan.plan.window.reset();
  } else {
    grid_plan.plan.window = grown;
  }
  for (auto& [key, map] : maps) {
    const ProjectedGridPoints& points = points_for(map.projector);
    // The maps' points are cut with the same grown window the fields will get, so map points and
    // field cells stay aligned.
    map.x = whole ? points.x : velmora_volumes::crop_2d_values(points.x, nx, grown);
    map.y = whole ? points.y : velmora_volumes::crop_2d_values(points.y, nx, grown);
  }
  return true;
}

// The maps under the grid signature of the grid they now serve.
PreparedProjectedMaps rekeyed(PreparedProjectedMaps maps, const GridSignature& signature) {
  PreparedProjectedMaps out;
  out.reserve(maps.size());
  for (auto& [key, map] : maps) {
    ProjectedMapKey moved = key;
    moved.grid = signature;
    out.emplace(moved, std::move(map));
  }
  return out;
}

}  // namespace

tl::expected<FieldsBySelector, DirectError> crop_direct_fields(const FieldsBySelector& fields,
                                                               const vr::GeographicBounds& render_bounds) {
  return cut_planned_fields(plan_fields(fields, render_bounds), render_bounds);
}

tl::expected<DirectDomainWork, DirectError> prepare_direct_domain(const DirectBatchRequest& request,
                                                                  const std::vector<PlannedDirectRecipe>& recipes,
                                                                  const FieldsBySelector& fields,
                                                                  DirectRenderCounters& counters) {
  DirectDomainWork out;
  out.render_bounds = direct_render_bounds(request, recipes, fields);
  // The plans are shared: growing the reference's plan also grows the cut of every other field
  // with the same grid and projection.
  PlannedFields planned = plan_fields(fields, out.render_bounds);
  const FieldSelector* reference = first_fill_selector(recipes, fields);
  bool grown = false;
  if (reference != nullptr) {
    // The maps are built on the reference field's cut to the render bounds.
    const auto at = std::find_if(planned.entries.begin(), planned.entries.end(),
                                 [&](const FieldEntry* entry) { return entry->first == *reference; });
    // first_fill_selector only returns a selector that is among the fields, and every field has an
    // entry, so the search always finds it.
    const std::size_t index = static_cast<std::size_t>(at - planned.entries.begin());
    GridPlan& grid_plan = planned.plans[planned.plan_of[index]];
    // The maps are built on the reference cut made with the ungrown plan. Growth comes afterwards,
    // because it needs the maps' frames.
    auto reference_cut = apply_crop_plan((*at)->second, grid_plan.plan, out.render_bounds);
    if (!reference_cut) return tl::unexpected(reference_cut.error());
    FieldsBySelector reference_only;
    reference_only.emplace(*reference, std::move(*reference_cut));
    auto maps = prepare_projected_maps(request, recipes, reference_only, counters);
    if (!maps) return tl::unexpected(maps.error());
    out.maps = std::move(*maps);
    grown = grow_to_frames(grid_plan, (*at)->second.grid(), out.maps);
  }
  // Every field is cut only after growth, so each one follows the grown plan.
  auto cropped = cut_planned_fields(planned, out.render_bounds);
  if (!cropped) return tl::unexpected(cropped.error());
  out.cropped = std::move(*cropped);
  // After growth the reference grid differs from the one the maps were keyed to, so the maps move
  // to the signature of the cut reference.
  if (grown) out.maps = rekeyed(std::move(out.maps), GridSignature::of(out.cropped.at(*reference).grid()));
  return out;
}

// The two slugs match the composite panels of the catalogue; any other slug gives nullopt.
std::optional<CompositeLayout> composite_layout(std::string_view slug, std::uint32_t width, std::uint32_t height) {
  const auto scaled = [](double base, std::uint32_t size, double reference) {
    // Panel sizes scale linearly with the output against a 1600 by 900 reference and are never
    // below 1. For example, a width of 800 gives 420 · 800 / 1600 = 210.
    const auto n = saturating_round<std::uint64_t>(base * (static_cast<double>(size) / reference));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, std::numeric_limits<std::uint32_t>::max()));
  };
  const auto header = [](double base, std::uint32_t size) {
    // Header heights scale with the output height against 900 and, unlike panel sizes, may round
    // down to 0.
    const auto n = saturating_round<std::uint64_t>(base * static_cast<double>(size) / 900.0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  };
  if (slug == "cloud_cover_levels") {
    return CompositeLayout{1,
                           3,
                           scaled(420.0, width, 1600.0),
                           scaled(320.0, height, 900.0),
                           header(64.0, height),
                           {"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover"}};
  }
  if (slug == "precipitation_type") {
    return CompositeLayout{
        2,
        2,
        scaled(600.0, width, 1600.0),
        scaled(415.0, height, 900.0),
        header(70.0, height),
        {"categorical_rain", "categorical_freezing_rain", "categorical_ice_pellets", "categorical_snow"}};
  }
  return std::nullopt;
}

double direct_frame_ratio(vr::ProductVisualMode mode, std::uint32_t width, std::uint32_t height) {
  return vr::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
             mode, width, height, true, true, true, velmora_presentation::static_chrome_scale())
      .ratio;
}

tl::expected<PreparedProjectedMaps, DirectError> prepare_projected_maps(const DirectBatchRequest& request,
                                                                        const std::vector<PlannedDirectRecipe>& recipes,
                                                                        const FieldsBySelector& cropped,
                                                                        DirectRenderCounters& counters) {
  PreparedProjectedMaps out;
  const velmora_core::SelectedField2D* reference = nullptr;
  // The reference is the first recipe's fill field found among the cropped fields, the same rule
  // first_fill_selector uses.
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    if (const auto it = cropped.find(*fill->selector); it != cropped.end()) {
      reference = &it->second;
      break;
    }
  }
  // With no reference field, an empty set of maps is returned rather than an error.
  if (reference == nullptr) return out;
  const GridSignature signature = GridSignature::of(reference->grid());

  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> keys;
  for (const auto& planned : recipes) {
    // Composite recipes ask for one map at panel size in PanelMember mode instead of their output
    // size. The set drops duplicate size and mode triples.
    if (const auto layout = composite_layout(planned.recipe->slug, request.output_width, request.output_height)) {
      keys.emplace(layout->panel_width, layout->panel_height,
                   static_cast<std::uint8_t>(vr::ProductVisualMode::PanelMember));
      continue;
    }
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    keys.emplace(request.output_width, request.output_height,
                 static_cast<std::uint8_t>(prepared_visual_mode(*planned.recipe, *fill->selector)));
  }
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>, vr::ProjectedMap> by_ratio;
  for (const auto& [width, height, mode_byte] : keys) {
    const auto mode = static_cast<vr::ProductVisualMode>(mode_byte);
    const double ratio = direct_frame_ratio(mode, width, height);
    // Maps are shared by width, height and the exact bits of the ratio, so two modes with the same
    // frame ratio reuse one build.
    const auto ratio_key = std::make_tuple(width, height, std::bit_cast<std::uint64_t>(ratio));
    auto it = by_ratio.find(ratio_key);
    if (it == by_ratio.end()) {
      auto map = velmora_presentation::build_projected_map_with_projection(
          reference->grid().lat(), reference->grid().lon(), reference->projection(), ratio, request.domain.bounds());
      // The counter is incremented before the result is checked, so it counts failed builds as
      // well.
      counters.projected_map_builds.fetch_add(1, std::memory_order_relaxed);
      if (!map) return tl::unexpected(DirectError::other(std::string(vr::to_string(map.error()))));
      it = by_ratio.emplace(ratio_key, std::move(*map)).first;
    }
    // Each key gets its own copy of the shared map, and all keys carry the reference grid's
    // signature.
    out.emplace(ProjectedMapKey{width, height, mode, signature}, it->second);
  }
  return out;
}

}  // namespace velmora_products::direct
