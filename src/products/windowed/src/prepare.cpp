/*
 * Prepares a windowed batch for one forecast hour F. It makes the folders, settles the grid
 * geometry through one of two fetch routes, loads each input family's hours through one shared
 * plan, and then computes the products on that grid. Geometry comes first because every later load
 * and the compute stage need the grid. When both routes fail only for missing input, the batch
 * comes back with each available product as a blocker rather than as an error. Precipitation is
 * loaded for F first; earlier hours are fetched only when a QPF product's window is absent from
 * F's records.
 */
#include "velmora_products/windowed/prepare.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_presentation/projected_sizes.hpp"
#include "velmora_products/windowed/availability.hpp"
#include "velmora_products/windowed/hour_loads.hpp"
#include "velmora_products/windowed/planning.hpp"
#include "velmora_volumes/heavy.hpp"
#include "velmora_volumes/missing_input.hpp"

namespace velmora_products::windowed {
namespace {

namespace fs = std::filesystem;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::numeric::elapsed_ms;
using velmora_pipeline::LoadedBundleSet;
using Clock = std::chrono::steady_clock;

// The system's text of a failed call: "{message} (os error {code})".
std::string system_error_text(const std::error_code& error) {
  // Keeps both the readable message and the numeric error code in the text that ends up in the
  // output error.
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

tl::expected<void, WindowedError> create_folder(const fs::path& folder) {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing; a folder that already
  // exists leaves ec clear, so reruns into the same folder succeed.
  fs::create_directories(folder, ec);
  if (ec) return tl::unexpected(WindowedError::output(system_error_text(ec)));
  return {};
}

// What either geometry way settles.
struct WindowedGeometry {
  velmora_core::LatLonGrid grid;
  std::optional<velmora_core::GridProjection> projection;
  // Fetch details of the file the grid came from, later moved into the batch's shared timing.
  HrrrFetchRuntimeInfo geometry_fetch;
  velmora_pipeline::PublishedFetchIdentity geometry_input_fetch;
  Millis fetch_geometry_ms = 0;
  Millis decode_geometry_ms = 0;
  // Both flags are copied into the shared timing; the second route has no decode cache and always
  // leaves the decode flag false.
  bool geometry_fetch_cache_hit = false;
  bool geometry_decode_cache_hit = false;
};

// Why a geometry way failed: its text, and whether its input was not to be had (the file of F
// not published, its messages missing: velmora_volumes/missing_input.hpp) rather than a fault.
struct GeometryFailure {
  std::string text;
  bool missing_input = false;
};

// Keeps the volume error's text and asks missing_input whether it counts as absent input, so
// settle_geometry can tell an unpublished file from a real fault.
tl::unexpected<GeometryFailure> volume_failure(const velmora_volumes::VolumeError& error) {
  return tl::make_unexpected(GeometryFailure{velmora_volumes::to_string(error), velmora_volumes::missing_input(error)});
}

// Frames the grid for the domain at the single output size, the way the render stage will.
tl::expected<void, std::string> check_projected_map(std::span<const double> lat_deg, std::span<const double> lon_deg,
                                                    const std::optional<velmora_core::GridProjection>& projection,
                                                    const HrrrWindowedBatchRequest& request) {
  // A one-entry size list: the span built from &size below points at this local pair, which lives
  // through the call.
  const std::pair<std::uint32_t, std::uint32_t> size{request.output_width, request.output_height};
  auto maps = velmora_presentation::build_projected_maps_for_sizes(lat_deg, lon_deg, projection,
                                                                   request.domain.bounds(), {&size, 1});
  if (!maps) return tl::unexpected(std::string(velmora_render::to_string(maps.error())));
  // A build that succeeds but holds no map for this width and height still counts as a failure, so
  // a route is rejected before its grid is used.
  if (maps->find(size.first, size.second) == nullptr)
    return tl::unexpected(windowed_text<WindowedMessage::MissingProjectedMap>());
  return {};
}

// First way: the surface bundle of hour F through the decode cache.
tl::expected<WindowedGeometry, GeometryFailure> surface_bundle_geometry(const HrrrWindowedBatchRequest& request,
                                                                        const ResolvedRun& run) {
  // Fetch and decode may each come from cache depending on request.use_cache; the loader reports
  // each hit separately, and both are copied into the flags below.
  auto loaded = velmora_volumes::load_surface_geometry_from_latest(run, request.forecast_hour, std::nullopt,
                                                                   request.cache_dir, request.use_cache);
  if (!loaded) return volume_failure(loaded.error());
  const velmora_volumes::SurfaceFields& surface = loaded->surface.value;
  std::optional<velmora_core::GridProjection> projection;
  // A surface with no projection leaves this empty, and that empty value is what the framing check
  // and the batch receive.
  if (surface.projection) projection = velmora_volumes::core_grid_projection(*surface.projection);
  // A framing failure is a fault, not missing input: missing_input stays false, so if both routes
  // fail the batch ends in an input error even when the other route's file was absent.
  if (auto framed = check_projected_map(surface.lat_deg, surface.lon_deg, projection, request); !framed)
    return tl::unexpected(GeometryFailure{std::move(framed.error())});

  // A reference into loaded; only loaded->grid is moved out below, so surface_product and fetched
  // stay intact for the fetch records.
  const std::string& product = loaded->surface_product.native_product;
  WindowedGeometry out;
  out.grid = std::move(loaded->grid);
  out.projection = std::move(projection);
  out.geometry_fetch = hrrr_fetch_runtime_info_from_bundle(loaded->fetched.runtime_info(
      product, CanonicalBundleDescriptor::SurfaceAnalysis, velmora_volumes::BundleFamilyKind::Surface));
  out.geometry_input_fetch = windowed_fetch_identity(product, loaded->fetched);
  out.fetch_geometry_ms = loaded->fetch_ms;
  out.decode_geometry_ms = loaded->decode_ms;
  out.geometry_fetch_cache_hit = loaded->fetched.fetch_result.from_cache;
  out.geometry_decode_cache_hit = loaded->surface.from_cache;
  return out;
}

// Second way: only the 2 m messages of hour F, and the grid of the file's first message.
tl::expected<WindowedGeometry, GeometryFailure> minimal_grib_geometry(const HrrrWindowedBatchRequest& request,
                                                                      const ResolvedRun& run) {
  const std::string product = windowed_product_text(run.model);
  std::vector<std::string> patterns;
  // push_unique drops repeated patterns so each is asked for once.
  for (std::string_view p : kSnapshotPatterns) push_unique(patterns, p);

  WindowedGeometry out;
  auto start = Clock::now();
  auto fetched = velmora_volumes::fetch_family_file_with_patterns(
      run.model, run.cycle, request.forecast_hour, run.source, product, patterns, request.cache_dir, request.use_cache);
  // Timed before the result is checked; on failure out is dropped along with its timing.
  out.fetch_geometry_ms = elapsed_ms(start);
  if (!fetched) return volume_failure(fetched.error());

  start = Clock::now();
  auto decoded = velmora_volumes::decode_surface_grid(fetched->bytes);
  out.decode_geometry_ms = elapsed_ms(start);
  if (!decoded) return volume_failure(decoded.error());

  // The grid stores floats, so the decoded coordinates are narrowed here; the framing check below
  // still uses the decoded originals.
  std::vector<float> lat(decoded->lat_deg.begin(), decoded->lat_deg.end());
  std::vector<float> lon(decoded->lon_deg.begin(), decoded->lon_deg.end());
  auto grid = velmora_core::LatLonGrid::make(static_cast<std::size_t>(decoded->nx),
                                             static_cast<std::size_t>(decoded->ny), std::move(lat), std::move(lon));
  // A zero dimension is rejected even if make accepted it, and the error names the decoded nx and
  // ny.
  if (!grid || decoded->nx == 0 || decoded->ny == 0)
    return tl::unexpected(GeometryFailure{velmora_core::to_string(velmora_core::VelmoraError::invalid_grid_shape(
        static_cast<std::size_t>(decoded->nx), static_cast<std::size_t>(decoded->ny)))});
  if (decoded->projection) out.projection = velmora_volumes::core_grid_projection(*decoded->projection);
  if (auto framed = check_projected_map(decoded->lat_deg, decoded->lon_deg, out.projection, request); !framed)
    return tl::unexpected(GeometryFailure{std::move(framed.error())});

  out.grid = std::move(*grid);
  out.geometry_fetch = hrrr_fetch_runtime_info_from_bundle(fetched->runtime_info(
      product, CanonicalBundleDescriptor::SurfaceAnalysis, velmora_volumes::BundleFamilyKind::Surface));
  out.geometry_input_fetch = windowed_fetch_identity(product, *fetched);
  out.geometry_fetch_cache_hit = fetched->fetch_result.from_cache;
  // This route decodes directly, with no decode cache.
  out.geometry_decode_cache_hit = false;
  return out;
}

// Both ways failing is a missing input only when each way's input was missing.
tl::expected<WindowedGeometry, GeometryFailure> settle_geometry(const HrrrWindowedBatchRequest& request,
                                                                const ResolvedRun& run) {
  // The surface bundle route is tried first, and the minimal route runs only when it fails; both
  // failure texts go into the combined message. Example: first route missing input, second a fault
  // gives false, so the caller returns an input error.
  auto first = surface_bundle_geometry(request, run);
  if (first) return std::move(*first);
  auto second = minimal_grib_geometry(request, run);
  if (second) return std::move(*second);
  return tl::unexpected(
      GeometryFailure{windowed_text<WindowedMessage::GeometryUnavailable>(first.error().text, second.error().text),
                      first.error().missing_input && second.error().missing_input});
}

// The accumulation windows a QPF product needs at F, when the file of hour F lacks its own
// window: the product's window hours, else none.
HourSet qpf_fallback_hours(HrrrWindowedProduct product, std::uint16_t forecast_hour, velmora_core::ModelId model,
                           const ApcpHourLoad& apcp) {
  using velmora_core::ModelId;
  // Only these models get fallback hours, and the global ones only up to hour 120. Any other
  // model, or for example a global model at F=126, returns an empty set and no earlier hours are
  // fetched.
  const bool hourly_apcp_model = model == ModelId::Hrrr || model == ModelId::HrrrAk || model == ModelId::Rap;
  const bool global_apcp_model =
      (model == ModelId::Gfs || model == ModelId::Gdas || model == ModelId::Aigfs) && forecast_hour <= 120;
  if (!hourly_apcp_model && !global_apcp_model) return {};
  const auto at_f = apcp.hour_outcomes.find(forecast_hour);
  // No outcome at F, or one that holds no value, also gives none: the fallback only completes a
  // file of F that loaded.
  if (at_f == apcp.hour_outcomes.end() || !at_f->second) return {};
  const WindowedProductSpec& spec = windowed_product_spec(product);
  // A Run window spans the run so far, so the wanted length is F itself. Example: at F=18 a Run
  // product looks for an 18-hour record, while a 6-hour product looks for a 6-hour one.
  const std::uint16_t window = spec.shape == WindowShape::Run ? forecast_hour : spec.length_hours;
  // If F's file already carries a record of that length, the product is computed from F alone.
  for (const WindowedFieldRecord& record : at_f->second->window_records)
    if (record.window_hours == window) return {};
  const auto hours = window_hours_at(product, forecast_hour);
  // window_hours_at may give no hours for this product at F; then nothing is added.
  if (!hours) return {};
  HourSet out;
  for (std::uint16_t h : hours->hours()) out.insert(h);
  return out;
}

// Copies the set in its iteration order for the report's hour lists.
std::vector<std::uint16_t> hour_list(const HourSet& hours) { return {hours.begin(), hours.end()}; }

}  // namespace

// Returns an error for folder failures, geometry faults, plan failures and compute failures;
// missing geometry input instead yields a batch holding only blockers, with no grid, projection or
// products set.
tl::expected<PreparedWindowedBatch, WindowedError> prepare_hrrr_windowed_batch_with_context(
    const HrrrWindowedBatchRequest& request, const ResolvedRun& run, const WindowedPreparationOptions& options) {
  // 1. Folders.
  if (auto made = create_folder(request.out_dir); !made) return tl::unexpected(std::move(made.error()));
  // The cache folder is made only when caching is on.
  if (request.use_cache)
    if (auto made = create_folder(request.cache_dir); !made) return tl::unexpected(std::move(made.error()));

  // 2-3. Geometry. Without the file of F there is no grid to compute on: every available
  // product is a blocker with the geometry text, and nothing more is fetched.
  const std::uint16_t f = request.forecast_hour;
  // Availability is settled before geometry so that, when the geometry input is missing, both its
  // blockers and its available products are at hand.
  WindowedAvailability availability = sort_by_availability(request.products, f);
  auto geometry = settle_geometry(request, run);
  if (!geometry) {
    // A geometry fault (either route failing for a reason other than missing input) stops the
    // batch with an input error.
    if (!geometry.error().missing_input) return tl::unexpected(WindowedError::input(std::move(geometry.error().text)));
    PreparedWindowedBatch batch;
    batch.cycle = run.cycle;
    // The resolved run's source wins; the request's source is used only when the run names none.
    batch.source = run.source.value_or(request.source);
    batch.model = run.model;
    batch.blockers = std::move(availability.blockers);
    for (HrrrWindowedProduct product : availability.available)
      batch.blockers.push_back({product, geometry.error().text});
    return batch;
  }

  // 4. Availability (above), and 5. the APCP hours handed to the plan: F alone when a QPF product
  // is available (the earlier hours come only when the file of F lacks a window, step 8).
  HourSet apcp_hours;
  // Assigning {f} rather than inserting keeps the set at exactly F however many QPF products there
  // are; with none it stays empty and no precipitation is loaded.
  for (HrrrWindowedProduct product : availability.available)
    if (is_qpf(product)) apcp_hours = {f};
  const HourSet& uh_hours = availability.hours(WindowedInputFamily::Uh25km);
  const HourSet& wind_hours = availability.hours(WindowedInputFamily::Wind10mMax);
  const HourSet& snapshot_hours = availability.hours(WindowedInputFamily::SurfaceSnapshot);

  // 6. One plan for every family.
  auto plan =
      load_windowed_plan_for_hours(request, run, apcp_hours, uh_hours, wind_hours, snapshot_hours, options.plan_load);
  if (!plan) return tl::unexpected(std::move(plan.error()));
  // The plan result holds an optional bundle set; when it is empty, loaded is null and every
  // loader below receives null.
  const LoadedBundleSet* loaded = plan->has_value() ? &**plan : nullptr;

  // 7. Precipitation at F.
  ApcpHourLoad apcp = load_apcp_hours_from_plan(loaded, request, apcp_hours);

  // 8. Earlier precipitation hours, only for products whose window the file of F lacks.
  HourSet fallback;
  for (HrrrWindowedProduct product : availability.available)
    if (is_qpf(product)) fallback.merge(qpf_fallback_hours(product, f, run.model, apcp));
  // F is already loaded, so it is removed and never fetched twice. Example: at F=12, a product
  // whose file lacks its window contributes its window hours, 12 is dropped, and the rest are
  // fetched.
  for (std::uint16_t h : apcp_hours) fallback.erase(h);
  if (!fallback.empty()) {
    auto more = load_apcp_fallback_hours(loaded, request, run, fallback, options.plan_load);
    if (!more) return tl::unexpected(std::move(more.error()));
    // insert_or_assign lets a fallback outcome replace any earlier entry for the same hour;
    // fallback fetch records are appended after those of F.
    for (auto& [h, outcome] : more->hour_outcomes) apcp.hour_outcomes.insert_or_assign(h, std::move(outcome));
    apcp.hour_fetches.insert(apcp.hour_fetches.end(), std::make_move_iterator(more->hour_fetches.begin()),
                             std::make_move_iterator(more->hour_fetches.end()));
    // The fallback hours join apcp_hours so the report lists every surface hour loaded.
    apcp_hours.insert(fallback.begin(), fallback.end());
    apcp.fetch_ms_total += more->fetch_ms_total;
    apcp.decode_ms_total += more->decode_ms_total;
  }

  // 9-11. Helicity, 10 m wind and the 2 m snapshot.
  UhHourLoad uh = load_uh25_hours_from_plan(loaded, request, uh_hours);
  Wind10mHourLoad wind = load_wind10m_hours_from_plan(loaded, request, wind_hours);
  SnapshotHourLoad snapshot = load_surface_snapshot_hours_from_plan(loaded, request, snapshot_hours);

  // The optional callback sees every family's hour outcomes after all loads and before the compute
  // stage.
  if (options.on_hours_loaded)
    options.on_hours_loaded(
        WindowedHourMaps{apcp.hour_outcomes, uh.hour_outcomes, wind.hour_outcomes, snapshot.hour_outcomes});

  // 12. The compute stage.
  const auto compute_start = Clock::now();
  auto computed = compute_prepared_windowed_products(availability.available, f, geometry->grid, apcp.hour_outcomes,
                                                     uh.hour_outcomes, wind.hour_outcomes, snapshot.hour_outcomes);
  // Timed before the result is checked; only a successful compute keeps the time.
  const Millis compute_ms = elapsed_ms(compute_start);
  if (!computed) return tl::unexpected(std::move(computed.error()));

  // 13. The batch.
  PreparedWindowedBatch batch;
  HrrrWindowedSharedTiming& t = batch.shared_timing;
  t.fetch_geometry_ms = geometry->fetch_geometry_ms;
  t.decode_geometry_ms = geometry->decode_geometry_ms;
  // Projection happens in the render stage, which fills project_ms there.
  t.project_ms = 0;
  // The surface timings are the precipitation loads, fallback hours included.
  t.fetch_surface_ms = apcp.fetch_ms_total;
  t.decode_surface_ms = apcp.decode_ms_total;
  t.fetch_nat_ms = uh.fetch_ms_total;
  t.decode_nat_ms = uh.decode_ms_total;
  t.fetch_wind_ms = wind.fetch_ms_total;
  t.decode_wind_ms = wind.decode_ms_total;
  t.fetch_temp_ms = snapshot.fetch_ms_total;
  t.decode_temp_ms = snapshot.decode_ms_total;
  t.compute_products_ms = compute_ms;
  t.geometry_fetch_cache_hit = geometry->geometry_fetch_cache_hit;
  t.geometry_decode_cache_hit = geometry->geometry_decode_cache_hit;
  t.surface_hours_loaded = hour_list(apcp_hours);
  t.nat_hours_loaded = hour_list(uh_hours);
  t.wind_hours_loaded = hour_list(wind_hours);
  t.temp_hours_loaded = hour_list(snapshot_hours);
  t.geometry_fetch = std::move(geometry->geometry_fetch);
  t.geometry_input_fetch = std::move(geometry->geometry_input_fetch);
  t.surface_hour_fetches = std::move(apcp.hour_fetches);
  t.uh_hour_fetches = std::move(uh.hour_fetches);
  t.wind_hour_fetches = std::move(wind.hour_fetches);
  t.temp_hour_fetches = std::move(snapshot.hour_fetches);

  batch.grid = std::move(geometry->grid);
  batch.projection = std::move(geometry->projection);
  batch.cycle = run.cycle;
  batch.source = run.source.value_or(request.source);
  batch.model = run.model;
  batch.products = std::move(computed->products);
  batch.blockers = std::move(availability.blockers);
  // Availability blockers come first, followed by those raised by the compute stage.
  batch.blockers.insert(batch.blockers.end(), std::make_move_iterator(computed->blockers.begin()),
                        std::make_move_iterator(computed->blockers.end()));
  return batch;
}

}  // namespace velmora_products::windowed
