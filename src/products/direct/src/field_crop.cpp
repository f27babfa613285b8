// The fields of a batch cut to the render bounds: one plan per grid, the cuts in parallel.
#include <algorithm>
#include <optional>

#include <tbb/parallel_for.h>

#include "crop_internal.hpp"

namespace velmora_products::direct {

namespace vr = velmora_render;

namespace detail {

// Cuts one field by a precomputed plan; a plan without a window returns the field unchanged. The
// grid is cut first, then the values with the same window, and a periodic cut then has its
// longitudes rebuilt near the plan's centre.
tl::expected<velmora_core::SelectedField2D, DirectError> apply_crop_plan(const velmora_core::SelectedField2D& field,
                                                                         const DirectCropPlan& plan,
                                                                         const vr::GeographicBounds& render_bounds) {
  if (!plan.window) return field;
  const auto& grid = field.grid();
  const std::size_t nx = grid.nx();
  tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> cut_grid;
  if (const auto* plain = std::get_if<velmora_volumes::GridCropWindow>(&*plan.window)) {
    cut_grid = velmora_volumes::crop_latlon_grid(grid, *plain);
  } else {
    // A wrapped window crosses the grid's last column, so lat and lon are cut by the same helper
    // as the values and the grid is rebuilt from the cut arrays.
    const auto& w = std::get<WrappedLongitudeWindow>(*plan.window);
    auto lat = crop_values_f32_for_direct(grid.lat(), nx, w);
    if (!lat) return tl::unexpected(lat.error());
    auto lon = crop_values_f32_for_direct(grid.lon(), nx, w);
    if (!lon) return tl::unexpected(lon.error());
    // Width is the columns from x_start to the east edge plus the first x_end columns; e.g. nx
    // 360, x_start 350, x_end 10 gives 20 columns.
    cut_grid = velmora_core::LatLonGrid::make((nx - w.x_start) + w.x_end, w.y_end - w.y_start, std::move(*lat),
                                              std::move(*lon));
  }
  if (!cut_grid) return tl::unexpected(DirectError::core(cut_grid.error()));
  auto values = crop_values_f32_for_direct(field.values(), nx, *plan.window);
  if (!values) return tl::unexpected(values.error());
  const auto* wrapped = std::get_if<WrappedLongitudeWindow>(&*plan.window);
  // A wrapped window whose x_end passes x_start takes columns x_start to x_end-1 twice, once at
  // each end of the cut row.
  const bool closes_seam = wrapped != nullptr && wrapped->x_end > wrapped->x_start;
  if (plan.periodic && (longitude_window(render_bounds).span < kWholeCircleDeg || closes_seam)) {
    // Sizes are read before take_coordinates, which consumes the grid.
    const std::size_t cnx = cut_grid->nx();
    const std::size_t cny = cut_grid->ny();
    auto [lat, lon] = std::move(*cut_grid).take_coordinates();
    shift_longitudes_near(lon, plan.centre);
    // A cut that repeats its first columns at its end (a window round the whole globe that closes
    // its seam) starts half a turn west of the centre and keeps the repeated columns a turn east
    // of the columns they repeat (a first column exactly opposite the centre is taken at its west
    // end, so the row runs eastward without a jump).
    if (closes_seam && cnx > wrapped->x_end - wrapped->x_start) {
      // E.g. with centre 0, a repeated first column at 180 moves to -180, and its copy at the row
      // end becomes 180.
      const std::size_t repeated = wrapped->x_end - wrapped->x_start;
      for (std::size_t r = 0; r < cny; ++r) {
        float* row = lon.data() + r * cnx;
        for (std::size_t c = 0; c < repeated; ++c) {
          if (static_cast<double>(row[c]) >= plan.centre + 180.0) row[c] -= 360.0f;
        }
        for (std::size_t c = 0; c < repeated; ++c) row[cnx - repeated + c] = row[c] + 360.0f;
      }
    }
    // Rebuilt through make so the shifted coordinates go through the same checks as any new grid.
    auto shifted = velmora_core::LatLonGrid::make(cnx, cny, std::move(lat), std::move(lon));
    if (!shifted) return tl::unexpected(DirectError::core(shifted.error()));
    cut_grid = std::move(shifted);
  }
  auto cropped =
      velmora_core::SelectedField2D::make(field.selector(), field.units(), std::move(*cut_grid), std::move(*values));
  if (!cropped) return tl::unexpected(DirectError::core(cropped.error()));
  // make takes no projection or uv flag, so both are copied from the source field.
  cropped->set_projection(field.projection());
  cropped->set_uv_relative_to_grid(field.uv_relative_to_grid());
  return std::move(*cropped);
}

// Fields with the same grid signature and projection share one crop plan, so plan_direct_crop runs
// once per distinct grid. entries points into `fields`, which must outlive the result; plan_of[i]
// indexes plans for entries[i].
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
  // One slot per entry, each written only by its own task, so the parallel cuts need no lock and
  // results keep entry order.
  std::vector<std::optional<tl::expected<velmora_core::SelectedField2D, DirectError>>> slots(entries.size());
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    slots[i].emplace(apply_crop_plan(entries[i]->second, planned.plans[planned.plan_of[i]].plan, render_bounds));
  });
  FieldsBySelector out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // All cuts have finished by now; the first failure in entry order is returned and the other
    // results are dropped.
    if (!*slots[i]) return tl::unexpected(slots[i]->error());
    out.emplace(entries[i]->first, std::move(**slots[i]));
  }
  return out;
}

}  // namespace detail

// Plans and cuts a single field, with no plan sharing.
tl::expected<velmora_core::SelectedField2D, DirectError> crop_direct_field(const velmora_core::SelectedField2D& field,
                                                                           const vr::GeographicBounds& render_bounds) {
  return detail::apply_crop_plan(field, plan_direct_crop(field, render_bounds), render_bounds);
}

tl::expected<FieldsBySelector, DirectError> crop_direct_fields(const FieldsBySelector& fields,
                                                               const vr::GeographicBounds& render_bounds) {
  return detail::cut_planned_fields(detail::plan_fields(fields, render_bounds), render_bounds);
}

}  // namespace velmora_products::direct
