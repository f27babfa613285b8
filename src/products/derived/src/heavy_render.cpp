// The heavy entraining-CAPE maps: one ECAPE run for the three parcels on the domain's crop,
// the composites and ratios built on it, and every heavy recipe drawn from those fields.
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "batch_internal.hpp"
#include "messages.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_pipeline/heavy_guard.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/time_labels.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/derived/style.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;
using Kind = vr::WeatherProductKind;

namespace {

// Marks a cell with no value; because `ecape_cape_ratio` tests `std::isfinite`, a blanked ECAPE
// cell also yields a NaN ratio.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The units of the heavy panel fields.
constexpr std::string_view kEnergyUnits = "J/kg";
constexpr std::string_view kRatioUnits = "ratio";
constexpr std::string_view kIndexUnits = "dimensionless";

// One row links a recipe to the panel kind it draws and that field's units; the lookups below scan
// the rows in order and stop at the first match.
struct HeavyKindRow {
  DerivedRecipe recipe;
  Kind kind;
  std::string_view units;
};
// Each heavy recipe draws the panel field of the kind with its slug, in these units.
constexpr std::array<HeavyKindRow, 16> kHeavyKinds = {{
    {DerivedRecipe::Sbecape, Kind::SbEcape, kEnergyUnits},
    {DerivedRecipe::Mlecape, Kind::MlEcape, kEnergyUnits},
    {DerivedRecipe::Muecape, Kind::MuEcape, kEnergyUnits},
    {DerivedRecipe::SbEcapeDerivedCapeRatio, Kind::SbEcapeDerivedCapeRatio, kRatioUnits},
    {DerivedRecipe::MlEcapeDerivedCapeRatio, Kind::MlEcapeDerivedCapeRatio, kRatioUnits},
    {DerivedRecipe::MuEcapeDerivedCapeRatio, Kind::MuEcapeDerivedCapeRatio, kRatioUnits},
    {DerivedRecipe::SbEcapeNativeCapeRatio, Kind::SbEcapeNativeCapeRatio, kRatioUnits},
    {DerivedRecipe::MlEcapeNativeCapeRatio, Kind::MlEcapeNativeCapeRatio, kRatioUnits},
    {DerivedRecipe::MuEcapeNativeCapeRatio, Kind::MuEcapeNativeCapeRatio, kRatioUnits},
    {DerivedRecipe::Sbncape, Kind::SbNcape, kEnergyUnits},
    {DerivedRecipe::Sbecin, Kind::SbEcin, kEnergyUnits},
    {DerivedRecipe::Mlecin, Kind::MlEcin, kEnergyUnits},
    {DerivedRecipe::EcapeScp, Kind::EcapeScpExp, kIndexUnits},
    {DerivedRecipe::EcapeEhi01km, Kind::EcapeEhi0To1KmExp, kIndexUnits},
    {DerivedRecipe::EcapeEhi03km, Kind::EcapeEhi0To3KmExp, kIndexUnits},
    {DerivedRecipe::EcapeStp, Kind::EcapeStpExp, kIndexUnits},
}};

// The units of a heavy panel kind's field.
std::string_view units_of(Kind kind) noexcept {
  // A kind missing from the table gives an empty view, so a panel made for it would carry empty
  // units.
  for (const auto& row : kHeavyKinds) {
    if (row.kind == kind) return row.units;
  }
  return {};
}

// A recipe that is not heavy gives `nullopt`; the render loop then finds no panel for it and fails
// with `HeavyMissingField`.
std::optional<Kind> heavy_kind(DerivedRecipe recipe) noexcept {
  for (const auto& row : kHeavyKinds) {
    if (row.recipe == recipe) return row.kind;
  }
  return std::nullopt;
}

// The parcel's failed cells hold no value: NaN in each of its grids.
void blank_failed(velmora_calc::ecape::EcapeFieldsWithFailureMask& parcel) {
  // The `i < grid->size()` check keeps a grid shorter than the mask from being written past its
  // end. This has to run before the ratios and composites read the grids, so that failed cells
  // carry through as NaN.
  for (std::size_t i = 0; i < parcel.failure_mask.size(); ++i) {
    if (!parcel.failure_mask[i]) continue;
    for (auto* grid :
         {&parcel.ecape_jkg, &parcel.ncape_jkg, &parcel.cape_jkg, &parcel.cin_jkg, &parcel.lfc_m, &parcel.el_m}) {
      if (i < grid->size()) (*grid)[i] = kNaN;
    }
  }
}

// The grid cut round the globe (columns repeating every `period` a turn on), its projected
// points and the panels' values, each row with `copies` columns a turn west and east of it.
tl::expected<void, DerivedError> copy_grid_round_the_turn(
    velmora_presentation::TurnCopies copies, std::size_t period, velmora_core::LatLonGrid& grid, vr::ProjectedMap& map,
    std::vector<velmora_presentation::WeatherPanelField>& panels) {
  namespace vp = velmora_presentation;
  // With no copies on either side there is nothing to widen, and the grid, map and panels are
  // returned unchanged.
  if (copies == vp::TurnCopies{}) return {};
  // Read before `grid` is replaced, because the old rows of this width are the source of every
  // copy.
  const std::size_t nx = grid.nx();
  auto lat = vp::turn_copied_rows(std::span<const float>(grid.lat()), nx, period, copies, 0.0f);
  auto lon = vp::turn_copied_rows(std::span<const float>(grid.lon()), nx, period, copies, 360.0f);
  // The new width adds the copied columns on both sides; for example, nx 1440 with 3 west and 3
  // east gives 1446 columns.
  auto copied =
      velmora_core::LatLonGrid::make(nx + copies.west + copies.east, grid.ny(), std::move(lat), std::move(lon));
  // `make` runs before anything is reassigned, so on failure the grid, map and panels are left as
  // they were and the error is reported as a core error.
  if (!copied) return tl::unexpected(DerivedError::core(std::move(copied.error())));
  grid = std::move(*copied);
  // The map and every panel are widened with the same width, period and copies as the grid, which
  // keeps each array aligned cell by cell with the new grid.
  map.x = vp::turn_copied_rows(std::span<const double>(map.x), nx, period, copies, 360.0);
  map.y = vp::turn_copied_rows(std::span<const double>(map.y), nx, period, copies, 0.0);
  for (auto& panel : panels)
    panel.values = vp::turn_copied_rows(std::span<const double>(panel.values), nx, period, copies, 0.0);
  return {};
}

// Stops at the shorter of mask and values, so a length mismatch leaves the extra cells untouched
// instead of failing.
void blank_where(std::vector<double>& values, const std::vector<bool>& mask) {
  for (std::size_t i = 0; i < mask.size() && i < values.size(); ++i) {
    if (mask[i]) values[i] = kNaN;
  }
}

}  // namespace

// Keyed by recipe rather than kind; a recipe that is not heavy gives an empty view.
std::string_view heavy_recipe_units(DerivedRecipe recipe) noexcept {
  for (const auto& row : kHeavyKinds) {
    if (row.recipe == recipe) return row.units;
  }
  return {};
}

// The output is as long as the shorter input, and every cell starts as NaN. A cell gets a ratio
// only where both values are finite and CAPE is at least 100: ECAPE 1500 over CAPE 2000 gives
// 0.75, while CAPE 80 leaves NaN, so small denominators never make a ratio.
std::vector<double> ecape_cape_ratio(std::span<const double> ecape, std::span<const double> cape) {
  const std::size_t n = std::min(ecape.size(), cape.size());
  std::vector<double> out(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(ecape[i]) && std::isfinite(cape[i]) && cape[i] >= 100.0) out[i] = ecape[i] / cape[i];
  }
  return out;
}

tl::expected<std::vector<velmora_presentation::WeatherPanelField>, DerivedError>
compute_ecape_map_fields_with_prepared_volume(const velmora_volumes::SurfaceFields& surface,
                                              const velmora_volumes::PressureFields& pressure,
                                              const velmora_volumes::PreparedHeavyVolume& volume) {
  namespace calc = velmora_calc;
  // The prepared volume sets the shape that every parcel, wind and composite computation below is
  // checked against.
  const std::size_t nx = volume.shape.nx;
  const std::size_t ny = volume.shape.ny;
  const std::size_t nz = volume.shape.nz;
  // The volume's levels and above-ground heights combine with the pressure fields' temperature,
  // moisture and winds; the classic mixed-layer CAPE call further down reuses these same inputs.
  const calc::ThermoVolumeInputs thermo{volume.levels_pa,
                                        pressure.temperature_c_3d,
                                        pressure.qvapor_kgkg_3d,
                                        volume.height_agl_3d,
                                        pressure.u_ms_3d,
                                        pressure.v_ms_3d,
                                        nz};
  const calc::SurfaceInputs sfc{surface.psfc_pa, surface.t2_k, surface.q2_kgkg, surface.u10_ms, surface.v10_ms};

  // Runs the three parcels in one call. A failure returns the calc error, and each parcel's failed
  // cells are then set to NaN before any later step reads them.
  auto triplet = calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(nx, ny, thermo, sfc, {});
  if (!triplet) return tl::unexpected(DerivedError::calc(std::move(triplet.error())));
  blank_failed(triplet->sb);
  blank_failed(triplet->ml);
  blank_failed(triplet->mu);

  // The 3-D winds and heights must each hold nx·ny·nz values (100×80×40 gives 320000) before the
  // wind bundle reads them; a mismatch returns a `length_mismatch` error that names the field.
  const std::size_t n3 = nx * ny * nz;
  if (pressure.u_ms_3d.size() != n3)
    return tl::unexpected(DerivedError::calc(calc::CalcError::length_mismatch("u_3d_ms", n3, pressure.u_ms_3d.size())));
  if (pressure.v_ms_3d.size() != n3)
    return tl::unexpected(DerivedError::calc(calc::CalcError::length_mismatch("v_3d_ms", n3, pressure.v_ms_3d.size())));
  if (volume.height_agl_3d.size() != n3) {
    return tl::unexpected(
        DerivedError::calc(calc::CalcError::length_mismatch("height_agl_3d_m", n3, volume.height_agl_3d.size())));
  }
  // The composites' wind layers start at the ground, as the ECAPE columns do.
  auto winds = calc::severe::compute_surface_wind_diagnostics_bundle(calc::SurfaceWindInputs{
      calc::WindVolumeInputs{pressure.u_ms_3d, pressure.v_ms_3d, volume.height_agl_3d, nx, ny, nz}, volume.levels_pa,
      surface.psfc_pa, surface.u10_ms, surface.v10_ms});
  if (!winds) return tl::unexpected(DerivedError::calc(std::move(winds.error())));

  // SCP is built from the most-unstable parcel's ECAPE with 0–3 km helicity and 0–6 km shear, and
  // EHI from the surface parcel's ECAPE with 0–1 km helicity.
  auto scp_ehi = calc::severe::compute_scp_ehi(
      nx, ny,
      calc::severe::ScpEhiInputs{triplet->mu.ecape_jkg, winds->srh_03km_m2s2, winds->shear_06km_ms,
                                 triplet->sb.ecape_jkg, winds->srh_01km_m2s2});
  if (!scp_ehi) return tl::unexpected(DerivedError::calc(std::move(scp_ehi.error())));

  // The 0–3 km EHI below is computed here, not by the calc library, so both of its inputs are
  // checked to be exactly nx·ny long before the loop indexes them.
  const std::size_t n2 = nx * ny;
  if (triplet->sb.ecape_jkg.size() != n2) {
    return tl::unexpected(
        DerivedError::calc(calc::CalcError::length_mismatch("cape_jkg", n2, triplet->sb.ecape_jkg.size())));
  }
  if (winds->srh_03km_m2s2.size() != n2)
    return tl::unexpected(DerivedError::calc(calc::CalcError::length_mismatch("srh", n2, winds->srh_03km_m2s2.size())));
  std::vector<double> ehi03(n2);
  // For example, ECAPE 2000 J/kg and helicity 250 m²/s² give 500000 / 160000 = 3.125.
  for (std::size_t i = 0; i < n2; ++i) ehi03[i] = triplet->sb.ecape_jkg[i] * winds->srh_03km_m2s2[i] / 160000.0;

  // Classic mixed-layer CAPE is run only so that STP can use its LCL height; STP otherwise takes
  // the mixed-layer parcel's ECAPE and ECIN.
  auto ml_classic = calc::severe::compute_cape_cin(nx, ny, thermo, sfc, "ml");
  if (!ml_classic) return tl::unexpected(DerivedError::calc(std::move(ml_classic.error())));
  auto stp = calc::severe::compute_stp_effective(
      nx, ny,
      calc::severe::StpEffectiveInputs{triplet->ml.ecape_jkg, triplet->ml.cin_jkg, ml_classic->lcl_m,
                                       winds->srh_01km_m2s2, winds->shear_06km_ms});
  if (!stp) return tl::unexpected(DerivedError::calc(std::move(stp.error())));

  // Composites built on a failed parcel hold no value there either.
  blank_where(scp_ehi->scp, triplet->mu.failure_mask);
  blank_where(scp_ehi->ehi, triplet->sb.failure_mask);
  blank_where(ehi03, triplet->sb.failure_mask);
  blank_where(*stp, triplet->ml.failure_mask);

  using velmora_presentation::WeatherPanelField;
  // Thirteen panels are always made. The three native ratios follow only when the surface fields
  // carry native CAPE, which gives at most 16 panels.
  std::vector<WeatherPanelField> out;
  out.reserve(16);
  out.push_back(WeatherPanelField::make(Kind::SbEcape, units_of(Kind::SbEcape), triplet->sb.ecape_jkg));
  out.push_back(WeatherPanelField::make(Kind::MlEcape, units_of(Kind::MlEcape), triplet->ml.ecape_jkg));
  out.push_back(WeatherPanelField::make(Kind::MuEcape, units_of(Kind::MuEcape), triplet->mu.ecape_jkg));
  out.push_back(WeatherPanelField::make(Kind::SbEcapeDerivedCapeRatio, units_of(Kind::SbEcapeDerivedCapeRatio),
                                        ecape_cape_ratio(triplet->sb.ecape_jkg, triplet->sb.cape_jkg)));
  out.push_back(WeatherPanelField::make(Kind::MlEcapeDerivedCapeRatio, units_of(Kind::MlEcapeDerivedCapeRatio),
                                        ecape_cape_ratio(triplet->ml.ecape_jkg, triplet->ml.cape_jkg)));
  out.push_back(WeatherPanelField::make(Kind::MuEcapeDerivedCapeRatio, units_of(Kind::MuEcapeDerivedCapeRatio),
                                        ecape_cape_ratio(triplet->mu.ecape_jkg, triplet->mu.cape_jkg)));
  out.push_back(WeatherPanelField::make(Kind::SbNcape, units_of(Kind::SbNcape), triplet->sb.ncape_jkg));
  out.push_back(WeatherPanelField::make(Kind::SbEcin, units_of(Kind::SbEcin), triplet->sb.cin_jkg));
  out.push_back(WeatherPanelField::make(Kind::MlEcin, units_of(Kind::MlEcin), triplet->ml.cin_jkg));
  out.push_back(WeatherPanelField::make(Kind::EcapeScpExp, units_of(Kind::EcapeScpExp), std::move(scp_ehi->scp)));
  out.push_back(
      WeatherPanelField::make(Kind::EcapeEhi0To1KmExp, units_of(Kind::EcapeEhi0To1KmExp), std::move(scp_ehi->ehi)));
  out.push_back(WeatherPanelField::make(Kind::EcapeEhi0To3KmExp, units_of(Kind::EcapeEhi0To3KmExp), std::move(ehi03)));
  out.push_back(WeatherPanelField::make(Kind::EcapeStpExp, units_of(Kind::EcapeStpExp), std::move(*stp)));
  // Without native CAPE from the source, a native-ratio recipe finds no panel and the render fails
  // with `HeavyMissingField`.
  if (surface.native_sbcape_jkg) {
    out.push_back(WeatherPanelField::make(Kind::SbEcapeNativeCapeRatio, units_of(Kind::SbEcapeNativeCapeRatio),
                                          ecape_cape_ratio(triplet->sb.ecape_jkg, *surface.native_sbcape_jkg)));
  }
  if (surface.native_mlcape_jkg) {
    out.push_back(WeatherPanelField::make(Kind::MlEcapeNativeCapeRatio, units_of(Kind::MlEcapeNativeCapeRatio),
                                          ecape_cape_ratio(triplet->ml.ecape_jkg, *surface.native_mlcape_jkg)));
  }
  if (surface.native_mucape_jkg) {
    out.push_back(WeatherPanelField::make(Kind::MuEcapeNativeCapeRatio, units_of(Kind::MuEcapeNativeCapeRatio),
                                          ecape_cape_ratio(triplet->mu.ecape_jkg, *surface.native_mucape_jkg)));
  }
  return out;
}

// Builds the right-hand subtitle: ratio recipes get " | EXP | derived" or " | EXP | native" after
// "source: <slug>", composites get " | experimental", and the rest get the source alone.
std::string heavy_right_subtitle(DerivedRecipe recipe, velmora_core::SourceId source) {
  std::string text = "source: " + std::string(velmora_core::slug(source));
  switch (recipe) {
    case DerivedRecipe::SbEcapeDerivedCapeRatio:
    case DerivedRecipe::MlEcapeDerivedCapeRatio:
    case DerivedRecipe::MuEcapeDerivedCapeRatio: return text + " | EXP | derived";
    case DerivedRecipe::SbEcapeNativeCapeRatio:
    case DerivedRecipe::MlEcapeNativeCapeRatio:
    case DerivedRecipe::MuEcapeNativeCapeRatio: return text + " | EXP | native";
    case DerivedRecipe::EcapeScp:
    case DerivedRecipe::EcapeEhi01km:
    case DerivedRecipe::EcapeEhi03km:
    case DerivedRecipe::EcapeStp: return text + " | experimental";
    default: return text;
  }
}

// Checks the domain first: a guard error becomes a plan error, and a refused domain returns a
// result holding only the reason, with no recipe rendered.
tl::expected<HeavyRendered, DerivedError> render_derived_heavy_recipes(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> heavy,
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_core::LatLonGrid& grid, const vr::ProjectedMap& map, const DerivedRunIdentity& run,
    const std::vector<std::string>& input_fetch_keys) {
  const auto total_start = detail::Clock::now();
  auto guard = velmora_pipeline::guard_heavy_domain(surface, pressure, map, request.domain.slug, 2,
                                                    request.allow_large_heavy_domain);
  if (!guard) return tl::unexpected(DerivedError::plan(velmora_pipeline::to_string(guard.error())));
  if (auto* refused = std::get_if<velmora_pipeline::RefusedHeavyDomain>(&*guard)) {
    HeavyRendered out;
    out.refused = std::move(refused->reason);
    return out;
  }
  const auto* guarded = &std::get<velmora_pipeline::GuardedHeavyDomain>(*guard);

  // These pointers start at the caller's full-domain inputs and switch to the crop's when the
  // guard cut the domain, so all later steps read one consistent set.
  const velmora_volumes::SurfaceFields* sfc = &surface;
  const velmora_volumes::PressureFields* prs = &pressure;
  const velmora_core::LatLonGrid* render_grid = &grid;
  std::optional<vr::ProjectedMap> cropped_map;
  if (guarded->cropped_domain) {
    const auto& cut = *guarded->cropped_domain;
    sfc = &cut.surface;
    prs = &cut.pressure;
    render_grid = &cut.grid;
    // The map is rebuilt for the cut grid using the crop's own projection; a failure ends the run
    // with that error.
    auto built = detail::domain_map_for_cut(request, map, cut.grid, detail::core_projection(cut.surface.projection));
    if (!built) return tl::unexpected(std::move(built.error()));
    cropped_map = std::move(*built);
  }
  const vr::ProjectedMap& render_map = cropped_map ? *cropped_map : map;

  auto volume = velmora_volumes::prepare_heavy_volume_timed(*sfc, *prs, false);
  if (!volume) return tl::unexpected(DerivedError::volume(std::move(volume.error())));
  // This timing covers the whole field computation, including the wind diagnostics, classic CAPE
  // and composites, and it is reported as `ecape_triplet_ms`.
  const auto ecape_start = detail::Clock::now();
  auto panels = compute_ecape_map_fields_with_prepared_volume(*sfc, *prs, *volume);
  const auto ecape_ms = velmora_core::numeric::elapsed_ms(ecape_start);
  if (!panels) return tl::unexpected(std::move(panels.error()));

  // The panels are drawn on the grid cut past its periodic seam where the frame holds it, as the
  // other derived maps are.
  const velmora_presentation::SeamCut seam = detail::grid_seam_cut(request, *render_grid, render_map);
  // Captured before any widening, because the seam cut and the turn copies both need the width the
  // panels were computed on.
  const std::size_t computed_nx = render_grid->nx();
  velmora_core::LatLonGrid seam_grid;
  vr::ProjectedMap seam_map;
  // The seam path works on copies, so `render_grid` and `render_map`, which may be the caller's
  // objects, are never modified.
  if (seam != velmora_presentation::SeamCut{}) {
    seam_grid = *render_grid;
    seam_map = render_map;
    if (auto turned = detail::turn_grid_past_seam(seam, seam_grid, seam_map); !turned)
      return tl::unexpected(std::move(turned.error()));
    // Each panel is cut with the same seam as the grid so its values stay aligned with the turned
    // grid.
    for (auto& panel : *panels)
      panel.values = velmora_presentation::seam_cut_rows(std::span<const double>(panel.values), computed_nx, seam);
    // The heavy panels are filled from their cells alone (no lookup round the globe, no bands):
    // on a plate carree frame wider than the turn the cells are copied a turn west and east, as
    // the other lanes copy their filled bands, so that the fill reaches the frame's edges.
    if (seam.repeats_first) {
      // The number of copies depends on the projector kind, the map's x values, its extent and the
      // computed width; an empty result makes `copy_grid_round_the_turn` return without changes.
      const auto copies =
          common::turn_copies_reaching_frame(seam_map.projector.kind(), seam_map.x, seam_map.extent, computed_nx);
      if (auto copied = copy_grid_round_the_turn(copies, computed_nx, seam_grid, seam_map, *panels); !copied)
        return tl::unexpected(std::move(copied.error()));
    }
  }
  // The seam copies are drawn only when a cut was made; otherwise the computed grid and map are
  // drawn as they are.
  const bool turned = seam != velmora_presentation::SeamCut{};
  const velmora_core::LatLonGrid& draw_grid = turned ? seam_grid : *render_grid;
  const vr::ProjectedMap& draw_map = turned ? seam_map : render_map;

  const auto projection = detail::core_projection(sfc->projection);
  HeavyRendered out;
  velmora_render::Millis render_sum = 0;
  // Recipes render in the order given, each saved to its own file. The first failing recipe ends
  // the call with its error, and the records gathered so far are not returned.
  for (const DerivedRecipe recipe : heavy) {
    const auto kind = heavy_kind(recipe);
    const velmora_presentation::WeatherPanelField* panel = nullptr;
    // Scans every panel; when `kind` is empty, `panel` stays null.
    for (const auto& p : *panels) {
      if (kind && p.kind == *kind) panel = &p;
    }
    if (panel == nullptr)
      return tl::unexpected(DerivedError::input(format_message<DerivedMessage::HeavyMissingField>(slug(recipe))));
    const std::filesystem::path path = request.out_dir / derived_output_file_name(request, run, slug(recipe));
    // The lead label is "F" followed by the forecast hour padded by `zero_pad` to width 3, so hour
    // 6 reads F006.
    const std::string left = velmora_presentation::model_time_subtitle_with_lead_label(
        run.model, run.date_yyyymmdd, run.cycle_utc, run.forecast_hour,
        "F" + velmora_core::text::zero_pad(run.forecast_hour, 3));
    // The clock starts before the request is built and is passed to `save_and_record`, so the
    // recorded timing covers building, fill and overlays as well as saving.
    const auto start = detail::Clock::now();
    auto render = velmora_presentation::build_weather_map_request(draw_grid, draw_map, *panel, request.output_width,
                                                                  request.output_height, left,
                                                                  heavy_right_subtitle(recipe, run.source));
    if (!render) return tl::unexpected(DerivedError::core(std::move(render.error())));
    // The chrome scale and title are set after the request is built, replacing whatever
    // `build_weather_map_request` gave them.
    render->chrome_scale = velmora_presentation::static_chrome_scale();
    const std::string title = derived_title_for_request(request, derived_recipe_row(recipe).title);
    render->title = title;
    // The fill depends on the recipe, the requested contour mode and density; a failure ends the
    // batch.
    auto fill = maybe_apply_native_contour_fill_for_mode_profiled(recipe, *render, request.contour_mode,
                                                                  request.contour_density);
    if (!fill) return tl::unexpected(std::move(fill.error()));
    (void)projection;
    detail::apply_request_overlays(request, *render);
    auto record = detail::save_and_record(request, *render, path, start);
    if (!record) return tl::unexpected(std::move(record.error()));
    // Summed across recipes to give the batch's `render_ms`.
    render_sum += record->timing.render_ms;
    record->recipe_slug = std::string(slug(recipe));
    record->title = title;
    // Every record carries the same fetch keys, because all heavy recipes are drawn from one set
    // of fetched inputs.
    record->input_fetch_keys = input_fetch_keys;
    out.recipes.push_back(std::move(*record));
  }

  // Stages this path does not run on their own (pressure broadcast, its byte count and separate
  // severe fields) are reported as 0, since the composites are already timed within the ECAPE
  // step.
  auto& t = out.timing;
  t.full_cells = guarded->full_grid_cells;
  t.cropped_cells = guarded->cells;
  t.pressure_levels = guarded->pressure_levels;
  // The crop kind follows the guard's `cropped` flag, not whether `cropped_domain` is present.
  t.crop_kind = guarded->cropped ? velmora_pipeline::HeavyCropKind::Crop : velmora_pipeline::HeavyCropKind::Full;
  t.crop_ms = guarded->crop_ms;
  t.prepare_height_agl_ms = volume->prepare_height_agl_ms;
  t.broadcast_pressure_ms = 0;
  t.pressure_3d_bytes = 0;
  t.ecape_triplet_ms = ecape_ms;
  t.severe_fields_ms = 0;
  t.render_ms = render_sum;
  // Measured from before the guard, so the total includes the crop, volume preparation, field
  // computation and every render.
  t.total_ms = velmora_core::numeric::elapsed_ms(total_start);
  return out;
}

}  // namespace velmora_products::derived
