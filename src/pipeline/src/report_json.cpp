/*
 * Maps the pipeline's run reports to and from JSON by declaring codec specs. There are enum tables
 * for routes, modes, crop kinds and fetch modes, and record tables for the timing, fetch, recipe,
 * blocker and batch reports of the derived, direct and windowed work, ending in
 * NonEcapeDomainReport, which groups one domain's batches. As in the manifest codecs, each spec()
 * builds its table once in a function-local static and returns a reference, and nested members go
 * through the codec of their own type. Two spots do more than bind fields: FetchRuntimeInfo writes
 * its bundle descriptor and family through local slug tables, and DerivedBatchReport has two
 * specs, one with a model member for a batch on its own and one without it for the batch nested in
 * a domain report, which a custom field reads and writes.
 */
#include "velmora_pipeline/report_json.hpp"

#include "velmora_core/bundle.hpp"

namespace velmora_core::json {

namespace vp = velmora_pipeline;
namespace vr = velmora_render;
namespace vv = velmora_volumes;

// ---- Enums -------------------------------------------------------------------------------

const EnumSpec<vp::DerivedSourceRoute>& Codec<vp::DerivedSourceRoute>::spec() {
  using E = vp::DerivedSourceRoute;
  // The quoted text, not the enumerator name, is what appears in the JSON, so either can be
  // renamed without the other, but changing the text changes how reports already written read
  // back.
  static const EnumSpec<E> s{"DerivedSourceRoute",
                             {
                                 {E::CanonicalDerived, "canonical_derived"},
                                 {E::DirectNativeExact, "direct_native_exact"},
                                 {E::DirectNativeCompositeExact, "direct_native_composite_exact"},
                                 {E::NativeExact, "native_exact"},
                                 {E::NativeProxy, "native_proxy"},
                                 {E::CheapDerived, "cheap_derived"},
                                 {E::BlockedNoFastRoute, "blocked_no_fast_route"},
                             }};
  return s;
}

const EnumSpec<vp::SourceMode>& Codec<vp::SourceMode>::spec() {
  using E = vp::SourceMode;
  // Two modes, written lower-case.
  static const EnumSpec<E> s{"SourceMode", {{E::Canonical, "canonical"}, {E::Fastest, "fastest"}}};
  return s;
}

const EnumSpec<vp::NativeThermoSemantics>& Codec<vp::NativeThermoSemantics>::spec() {
  using E = vp::NativeThermoSemantics;
  // Two semantics, written in snake_case like the routes.
  static const EnumSpec<E> s{"NativeThermoSemantics",
                             {{E::ExactEquivalent, "exact_equivalent"}, {E::ProxyEquivalent, "proxy_equivalent"}}};
  return s;
}

const EnumSpec<vp::HeavyCropKind>& Codec<vp::HeavyCropKind>::spec() {
  using E = vp::HeavyCropKind;
  // Three crop kinds, written lower-case.
  static const EnumSpec<E> s{"HeavyCropKind", {{E::Full, "full"}, {E::Crop, "crop"}, {E::Empty, "empty"}}};
  return s;
}

const EnumSpec<vp::DirectFetchMode>& Codec<vp::DirectFetchMode>::spec() {
  using E = vp::DirectFetchMode;
  // Unlike the other enum tables, these strings keep the CamelCase enumerator spelling. Moving
  // them to snake_case would change the text in reports already written.
  static const EnumSpec<E> s{
      "DirectFetchMode",
      {{E::IndexedSubset, "IndexedSubset"}, {E::WholeFileStructuredExtract, "WholeFileStructuredExtract"}}};
  return s;
}

// ---- Shared records ----------------------------------------------------------------------

const RecordSpec<vp::ReportDomain>& Codec<vp::ReportDomain>::spec() {
  using R = vp::ReportDomain;
  // No report record in this file marks a member required. Every member is bound with the codec's
  // default options unless it is given skip_if_none or skip_if_empty.
  static const RecordSpec<R> s{"ReportDomain", {field("slug", &R::slug), field("bounds", &R::bounds)}};
  return s;
}

const RecordSpec<vr::RenderStateTiming>& Codec<vr::RenderStateTiming>::spec() {
  using R = vr::RenderStateTiming;
  // Each member keeps its C++ name as its JSON text. A renamed struct member must keep the quoted
  // string if reports already written are to read back.
  static const RecordSpec<R> s{"RenderStateTiming",
                               {
                                   field("validate_ms", &R::validate_ms),
                                   field("data_buffer_ms", &R::data_buffer_ms),
                                   field("projected_grid_ms", &R::projected_grid_ms),
                                   field("projected_lines_ms", &R::projected_lines_ms),
                                   field("projected_polygons_ms", &R::projected_polygons_ms),
                                   field("contour_prep_ms", &R::contour_prep_ms),
                                   field("barb_prep_ms", &R::barb_prep_ms),
                                   field("state_prep_ms", &R::state_prep_ms),
                               }};
  return s;
}

const RecordSpec<vr::RenderImageTiming>& Codec<vr::RenderImageTiming>::spec() {
  using R = vr::RenderImageTiming;
  // Besides the image-stage times, this holds the map size and three flags about the projection.
  // domain_clip_rect is its only member left out when unset.
  static const RecordSpec<R> s{"RenderImageTiming",
                               {
                                   field("layout_ms", &R::layout_ms),
                                   field("background_ms", &R::background_ms),
                                   field("polygon_fill_ms", &R::polygon_fill_ms),
                                   field("projected_pixel_ms", &R::projected_pixel_ms),
                                   field("rasterize_ms", &R::rasterize_ms),
                                   field("raster_blit_ms", &R::raster_blit_ms),
                                   field("linework_ms", &R::linework_ms),
                                   field("contour_ms", &R::contour_ms),
                                   field("barb_ms", &R::barb_ms),
                                   field("outside_frame_clear_ms", &R::outside_frame_clear_ms),
                                   field("chrome_ms", &R::chrome_ms),
                                   field("colorbar_ms", &R::colorbar_ms),
                                   field("downsample_ms", &R::downsample_ms),
                                   field("postprocess_ms", &R::postprocess_ms),
                                   field("total_ms", &R::total_ms),
                                   field("map_w", &R::map_w),
                                   field("map_h", &R::map_h),
                                   field("has_projected_grid", &R::has_projected_grid),
                                   field("has_inverse_raster", &R::has_inverse_raster),
                                   field("projection_clip_mask_present", &R::projection_clip_mask_present),
                                   field("domain_clip_rect", &R::domain_clip_rect, {.skip_if_none = true}),
                               }};
  return s;
}

namespace {

// The bundle descriptor and family of a fetch are written as their slugs.
const EnumSpec<CanonicalBundleDescriptor>& bundle_slugs() {
  using E = CanonicalBundleDescriptor;
  // The table is built from slug() of each enumerator rather than from literal text, so the JSON
  // follows whatever slug() returns. It lists three descriptors, and write_slug fails for any
  // value the table does not list.
  static const EnumSpec<E> s{"CanonicalBundleDescriptor",
                             {{E::SurfaceAnalysis, slug(E::SurfaceAnalysis)},
                              {E::PressureAnalysis, slug(E::PressureAnalysis)},
                              {E::NativeAnalysis, slug(E::NativeAnalysis)}}};
  return s;
}
const EnumSpec<vv::BundleFamilyKind>& family_slugs() {
  using E = vv::BundleFamilyKind;
  // The same scheme for the bundle family, using vv::slug. The name BundleFamilyKind is what a
  // failure message reports.
  static const EnumSpec<E> s{
      "BundleFamilyKind",
      {{E::Surface, vv::slug(E::Surface)}, {E::Pressure, vv::slug(E::Pressure)}, {E::Native, vv::slug(E::Native)}}};
  return s;
}
// Writes the table's text for value. For an unlisted value it writes nothing and records an
// UnknownEnumValue failure on the writer, naming spec.name, for example CanonicalBundleDescriptor.
template <class E>
void write_slug(Writer& w, const EnumSpec<E>& spec, E value) {
  const auto name = variant_name(spec, value);
  if (name)
    w.string(*name);
  else
    w.fail(message<Pattern::UnknownEnumValue>(spec.name));
}

}  // namespace

const RecordSpec<vv::FetchRuntimeInfo>& Codec<vv::FetchRuntimeInfo>::spec() {
  using R = vv::FetchRuntimeInfo;
  // planned_bundle and planned_family go through custom fields so that they use the local slug
  // tables above rather than a Codec looked up by type. Reading uses read_enum with the same
  // table, so a report reads back the text it wrote.
  static const RecordSpec<R> s{
      "FetchRuntimeInfo",
      {
          custom_field<R>(
              "planned_bundle", [](Reader& r, R& out) { return read_enum(r, out.planned_bundle, bundle_slugs()); },
              [](Writer& w, const R& v) { write_slug(w, bundle_slugs(), v.planned_bundle); }),
          custom_field<R>(
              "planned_family", [](Reader& r, R& out) { return read_enum(r, out.planned_family, family_slugs()); },
              [](Writer& w, const R& v) { write_slug(w, family_slugs(), v.planned_family); }),
          field("planned_product", &R::planned_product),
          field("resolved_native_product", &R::resolved_native_product),
          field("fetched_product", &R::fetched_product),
          field("requested_source", &R::requested_source),
          field("resolved_source", &R::resolved_source),
          field("resolved_url", &R::resolved_url),
      }};
  return s;
}

const RecordSpec<vv::SharedTiming>& Codec<vv::SharedTiming>::spec() {
  using R = vv::SharedTiming;
  // Fetch and decode times for the surface and pressure bundles, a cache-hit flag for each of
  // those four steps, and the two fetch records.
  static const RecordSpec<R> s{"SharedTiming",
                               {
                                   field("fetch_surface_ms", &R::fetch_surface_ms),
                                   field("fetch_pressure_ms", &R::fetch_pressure_ms),
                                   field("decode_surface_ms", &R::decode_surface_ms),
                                   field("decode_pressure_ms", &R::decode_pressure_ms),
                                   field("fetch_surface_cache_hit", &R::fetch_surface_cache_hit),
                                   field("fetch_pressure_cache_hit", &R::fetch_pressure_cache_hit),
                                   field("decode_surface_cache_hit", &R::decode_surface_cache_hit),
                                   field("decode_pressure_cache_hit", &R::decode_pressure_cache_hit),
                                   field("surface_fetch", &R::surface_fetch),
                                   field("pressure_fetch", &R::pressure_fetch),
                               }};
  return s;
}

// ---- Derived batch -----------------------------------------------------------------------

const RecordSpec<vp::DerivedRecipeTiming>& Codec<vp::DerivedRecipeTiming>::spec() {
  using R = vp::DerivedRecipeTiming;
  // Timing of one derived render. state_timing and image_timing are written through the
  // RenderStateTiming and RenderImageTiming specs above.
  static const RecordSpec<R> s{"DerivedRecipeTiming",
                               {
                                   field("render_to_image_ms", &R::render_to_image_ms),
                                   field("data_layer_draw_ms", &R::data_layer_draw_ms),
                                   field("overlay_draw_ms", &R::overlay_draw_ms),
                                   field("render_state_prep_ms", &R::render_state_prep_ms),
                                   field("png_encode_ms", &R::png_encode_ms),
                                   field("file_write_ms", &R::file_write_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                                   field("state_timing", &R::state_timing),
                                   field("image_timing", &R::image_timing),
                               }};
  return s;
}

const RecordSpec<vp::DerivedRenderedRecipe>& Codec<vp::DerivedRenderedRecipe>::spec() {
  using R = vp::DerivedRenderedRecipe;
  // content_identity and input_fetch_keys have no skip option here, unlike in
  // PublishedArtifactRecord, so they keep default handling even when unset or empty.
  static const RecordSpec<R> s{"DerivedRenderedRecipe",
                               {
                                   field("recipe_slug", &R::recipe_slug),
                                   field("title", &R::title),
                                   field("source_route", &R::source_route),
                                   field("output_path", &R::output_path),
                                   field("content_identity", &R::content_identity),
                                   field("input_fetch_keys", &R::input_fetch_keys),
                                   field("timing", &R::timing),
                               }};
  return s;
}

const RecordSpec<vp::DerivedRecipeBlocker>& Codec<vp::DerivedRecipeBlocker>::spec() {
  using R = vp::DerivedRecipeBlocker;
  // A derived recipe with its route and a reason text. It has no title or timing.
  static const RecordSpec<R> s{"DerivedRecipeBlocker",
                               {
                                   field("recipe_slug", &R::recipe_slug),
                                   field("source_route", &R::source_route),
                                   field("reason", &R::reason),
                               }};
  return s;
}

const RecordSpec<vp::NativeThermoArtifactReport>& Codec<vp::NativeThermoArtifactReport>::spec() {
  using R = vp::NativeThermoArtifactReport;
  static const RecordSpec<R> s{"NativeThermoArtifactReport",
                               {
                                   field("recipe_slug", &R::recipe_slug),
                                   field("source_route", &R::source_route),
                                   field("semantics", &R::semantics),
                                   field("auto_eligible", &R::auto_eligible),
                                   field("native_label", &R::native_label),
                                   field("native_detail", &R::native_detail),
                                   field("native_fetch_product", &R::native_fetch_product),
                               }};
  return s;
}

const RecordSpec<vp::DerivedMemoryProfile>& Codec<vp::DerivedMemoryProfile>::spec() {
  using R = vp::DerivedMemoryProfile;
  // All 21 members are bound plainly. The codec copies the stored values and computes none of the
  // estimates.
  static const RecordSpec<R> s{
      "DerivedMemoryProfile",
      {
          field("source_grid_nx", &R::source_grid_nx),
          field("source_grid_ny", &R::source_grid_ny),
          field("cropped_grid_nx", &R::cropped_grid_nx),
          field("cropped_grid_ny", &R::cropped_grid_ny),
          field("crop_x_start", &R::crop_x_start),
          field("crop_x_end", &R::crop_x_end),
          field("crop_y_start", &R::crop_y_start),
          field("crop_y_end", &R::crop_y_end),
          field("surface_fetch_bytes_len", &R::surface_fetch_bytes_len),
          field("pressure_fetch_bytes_len", &R::pressure_fetch_bytes_len),
          field("cropped_surface_decoded_bytes_estimate", &R::cropped_surface_decoded_bytes_estimate),
          field("cropped_pressure_decoded_bytes_estimate", &R::cropped_pressure_decoded_bytes_estimate),
          field("cropped_decoded_total_bytes_estimate", &R::cropped_decoded_total_bytes_estimate),
          field("pressure_level_count", &R::pressure_level_count),
          field("thermo_volume_points", &R::thermo_volume_points),
          field("compute_recipe_count", &R::compute_recipe_count),
          field("needs_volume", &R::needs_volume),
          field("needs_height_agl", &R::needs_height_agl),
          field("canonical_pressure_3d_pa_bytes_estimate", &R::canonical_pressure_3d_pa_bytes_estimate),
          field("canonical_height_agl_3d_bytes_estimate", &R::canonical_height_agl_3d_bytes_estimate),
          field("canonical_shared_volume_work_bytes_estimate", &R::canonical_shared_volume_work_bytes_estimate),
      }};
  return s;
}

const RecordSpec<vp::HeavyTiming>& Codec<vp::HeavyTiming>::spec() {
  using R = vp::HeavyTiming;
  // Cell and level counts, the crop kind and the step times of the heavy compute, all bound
  // plainly.
  static const RecordSpec<R> s{"HeavyTiming",
                               {
                                   field("full_cells", &R::full_cells),
                                   field("cropped_cells", &R::cropped_cells),
                                   field("pressure_levels", &R::pressure_levels),
                                   field("crop_kind", &R::crop_kind),
                                   field("crop_ms", &R::crop_ms),
                                   field("prepare_height_agl_ms", &R::prepare_height_agl_ms),
                                   field("broadcast_pressure_ms", &R::broadcast_pressure_ms),
                                   field("pressure_3d_bytes", &R::pressure_3d_bytes),
                                   field("ecape_triplet_ms", &R::ecape_triplet_ms),
                                   field("severe_fields_ms", &R::severe_fields_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<vp::DerivedSharedTiming>& Codec<vp::DerivedSharedTiming>::spec() {
  using R = vp::DerivedSharedTiming;
  // fetch_decode, memory_profile and heavy_timing are each left out when unset. The four
  // millisecond members have no skip option.
  static const RecordSpec<R> s{"DerivedSharedTiming",
                               {
                                   field("fetch_decode", &R::fetch_decode, {.skip_if_none = true}),
                                   field("compute_ms", &R::compute_ms),
                                   field("project_ms", &R::project_ms),
                                   field("native_extract_ms", &R::native_extract_ms),
                                   field("native_compare_ms", &R::native_compare_ms),
                                   field("memory_profile", &R::memory_profile, {.skip_if_none = true}),
                                   field("heavy_timing", &R::heavy_timing, {.skip_if_none = true}),
                               }};
  return s;
}

namespace {

// The derived batch's members; `with_model` for the report of a batch by itself.
RecordSpec<vp::DerivedBatchReport> derived_batch_spec(bool with_model) {
  using R = vp::DerivedBatchReport;
  // Builds a fresh spec by value on every call; the two cached specs below each call it once. With
  // with_model true, model comes first and the spec has 13 members; with false it has the same 12
  // in the same order.
  RecordSpec<R> s{"DerivedBatchReport", {}};
  if (with_model) s.fields.push_back(field("model", &R::model));
  // The shared member list lives in this one temporary vector, so the two variants cannot drift
  // apart. Each entry is moved into s.fields after model, which is why model ends up first.
  for (auto& f : std::vector<FieldDef<R>>{
           field("date_yyyymmdd", &R::date_yyyymmdd),
           field("cycle_utc", &R::cycle_utc),
           field("forecast_hour", &R::forecast_hour),
           field("source", &R::source),
           field("domain", &R::domain),
           field("input_fetches", &R::input_fetches),
           field("shared_timing", &R::shared_timing),
           field("recipes", &R::recipes),
           field("source_mode", &R::source_mode),
           field("blockers", &R::blockers, {.skip_if_empty = true}),
           field("native_thermo_artifacts", &R::native_thermo_artifacts, {.skip_if_empty = true}),
           field("total_ms", &R::total_ms),
       })
    s.fields.push_back(std::move(f));
  return s;
}

const RecordSpec<vp::DerivedBatchReport>& derived_batch_in_domain_spec() {
  // The variant without model, cached for NonEcapeDomainReport's derived field.
  static const RecordSpec<vp::DerivedBatchReport> s = derived_batch_spec(false);
  return s;
}

}  // namespace

const RecordSpec<vp::DerivedBatchReport>& Codec<vp::DerivedBatchReport>::spec() {
  // A batch written on its own includes model, unlike the copy nested in a domain report.
  static const RecordSpec<vp::DerivedBatchReport> s = derived_batch_spec(true);
  return s;
}

// ---- Multi-domain hour report ------------------------------------------------------------

const RecordSpec<vp::HrrrNonEcapeHourSummary>& Codec<vp::HrrrNonEcapeHourSummary>::spec() {
  using R = vp::HrrrNonEcapeHourSummary;
  // Counts and output paths of a multi-domain hour. The codec does not check that output_count
  // equals the number of paths.
  static const RecordSpec<R> s{"HrrrNonEcapeHourSummary",
                               {
                                   field("runner_count", &R::runner_count),
                                   field("direct_rendered_count", &R::direct_rendered_count),
                                   field("derived_rendered_count", &R::derived_rendered_count),
                                   field("windowed_rendered_count", &R::windowed_rendered_count),
                                   field("windowed_blocker_count", &R::windowed_blocker_count),
                                   field("output_count", &R::output_count),
                                   field("output_paths", &R::output_paths),
                               }};
  return s;
}

const RecordSpec<vp::DirectFetchRuntimeInfo>& Codec<vp::DirectFetchRuntimeInfo>::spec() {
  using R = vp::DirectFetchRuntimeInfo;
  // planned_family_aliases is dropped when empty and earth2_ensemble when unset, the same options
  // PublishedFetchIdentity uses for those names.
  static const RecordSpec<R> s{"DirectFetchRuntimeInfo",
                               {
                                   field("fetch_key", &R::fetch_key),
                                   field("planned_product", &R::planned_product),
                                   field("fetched_product", &R::fetched_product),
                                   field("planned_family_aliases", &R::planned_family_aliases, {.skip_if_empty = true}),
                                   field("requested_source", &R::requested_source),
                                   field("resolved_source", &R::resolved_source),
                                   field("resolved_url", &R::resolved_url),
                                   field("earth2_ensemble", &R::earth2_ensemble, {.skip_if_none = true}),
                               }};
  return s;
}

const RecordSpec<vp::DirectFetchTiming>& Codec<vp::DirectFetchTiming>::spec() {
  using R = vp::DirectFetchTiming;
  // Times for one direct product's fetch, parse and extract, a fetch cache-hit flag and the
  // extract cache hit and miss counts, followed by the runtime and input fetch records.
  static const RecordSpec<R> s{"DirectFetchTiming",
                               {
                                   field("product", &R::product),
                                   field("fetch_mode", &R::fetch_mode),
                                   field("fetch_ms", &R::fetch_ms),
                                   field("parse_ms", &R::parse_ms),
                                   field("extract_ms", &R::extract_ms),
                                   field("total_ms", &R::total_ms),
                                   field("fetch_cache_hit", &R::fetch_cache_hit),
                                   field("extract_cache_hits", &R::extract_cache_hits),
                                   field("extract_cache_misses", &R::extract_cache_misses),
                                   field("runtime_fetch", &R::runtime_fetch),
                                   field("input_fetch", &R::input_fetch),
                               }};
  return s;
}

const RecordSpec<vp::DirectRecipeTiming>& Codec<vp::DirectRecipeTiming>::spec() {
  using R = vp::DirectRecipeTiming;
  // Has more stages than DerivedRecipeTiming, such as panel_compose_ms and request_build_ms, but
  // nests the same state_timing and image_timing.
  static const RecordSpec<R> s{"DirectRecipeTiming",
                               {
                                   field("project_ms", &R::project_ms),
                                   field("field_prepare_ms", &R::field_prepare_ms),
                                   field("contour_prepare_ms", &R::contour_prepare_ms),
                                   field("barb_prepare_ms", &R::barb_prepare_ms),
                                   field("render_to_image_ms", &R::render_to_image_ms),
                                   field("data_layer_draw_ms", &R::data_layer_draw_ms),
                                   field("overlay_draw_ms", &R::overlay_draw_ms),
                                   field("panel_compose_ms", &R::panel_compose_ms),
                                   field("request_build_ms", &R::request_build_ms),
                                   field("render_state_prep_ms", &R::render_state_prep_ms),
                                   field("png_encode_ms", &R::png_encode_ms),
                                   field("file_write_ms", &R::file_write_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                                   field("state_timing", &R::state_timing),
                                   field("image_timing", &R::image_timing),
                               }};
  return s;
}

const RecordSpec<vp::DirectRenderedRecipe>& Codec<vp::DirectRenderedRecipe>::spec() {
  using R = vp::DirectRenderedRecipe;
  // Records both the grib product asked for and the one fetched, together with the resolved source
  // and URL.
  static const RecordSpec<R> s{"DirectRenderedRecipe",
                               {
                                   field("recipe_slug", &R::recipe_slug),
                                   field("title", &R::title),
                                   field("source_route", &R::source_route),
                                   field("grib_product", &R::grib_product),
                                   field("fetched_grib_product", &R::fetched_grib_product),
                                   field("resolved_source", &R::resolved_source),
                                   field("resolved_url", &R::resolved_url),
                                   field("output_path", &R::output_path),
                                   field("content_identity", &R::content_identity),
                                   field("input_fetch_keys", &R::input_fetch_keys),
                                   field("timing", &R::timing),
                               }};
  return s;
}

const RecordSpec<vp::DirectRecipeBlocker>& Codec<vp::DirectRecipeBlocker>::spec() {
  using R = vp::DirectRecipeBlocker;
  // Only a slug and a reason. Unlike DerivedRecipeBlocker, it has no source_route.
  static const RecordSpec<R> s{"DirectRecipeBlocker",
                               {field("recipe_slug", &R::recipe_slug), field("reason", &R::reason)}};
  return s;
}

const RecordSpec<vp::DirectBatchReport>& Codec<vp::DirectBatchReport>::spec() {
  using R = vp::DirectBatchReport;
  // blockers is dropped when empty; fetches and recipes have no skip option.
  static const RecordSpec<R> s{"DirectBatchReport",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("forecast_hour", &R::forecast_hour),
                                   field("source", &R::source),
                                   field("domain", &R::domain),
                                   field("fetches", &R::fetches),
                                   field("recipes", &R::recipes),
                                   field("blockers", &R::blockers, {.skip_if_empty = true}),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<vp::WindowedGeometryFetchInfo>& Codec<vp::WindowedGeometryFetchInfo>::spec() {
  using R = vp::WindowedGeometryFetchInfo;
  // Product and source, planned against resolved, of the geometry fetch.
  static const RecordSpec<R> s{"WindowedGeometryFetchInfo",
                               {
                                   field("planned_product", &R::planned_product),
                                   field("fetched_product", &R::fetched_product),
                                   field("requested_source", &R::requested_source),
                                   field("resolved_source", &R::resolved_source),
                                   field("resolved_url", &R::resolved_url),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedHourFetchInfo>& Codec<vp::HrrrWindowedHourFetchInfo>::spec() {
  using R = vp::HrrrWindowedHourFetchInfo;
  // input_fetch is the only member left out when unset.
  static const RecordSpec<R> s{"HrrrWindowedHourFetchInfo",
                               {
                                   field("hour", &R::hour),
                                   field("planned_product", &R::planned_product),
                                   field("fetched_product", &R::fetched_product),
                                   field("requested_source", &R::requested_source),
                                   field("resolved_source", &R::resolved_source),
                                   field("resolved_url", &R::resolved_url),
                                   field("fetch_cache_hit", &R::fetch_cache_hit),
                                   field("input_fetch", &R::input_fetch, {.skip_if_none = true}),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedSharedTiming>& Codec<vp::HrrrWindowedSharedTiming>::spec() {
  using R = vp::HrrrWindowedSharedTiming;
  // Per-kind fetch and decode times, counts of hours loaded and one fetch list per kind.
  // geometry_input_fetch is the only member left out when unset.
  static const RecordSpec<R> s{"HrrrWindowedSharedTiming",
                               {
                                   field("fetch_geometry_ms", &R::fetch_geometry_ms),
                                   field("decode_geometry_ms", &R::decode_geometry_ms),
                                   field("project_ms", &R::project_ms),
                                   field("fetch_surface_ms", &R::fetch_surface_ms),
                                   field("decode_surface_ms", &R::decode_surface_ms),
                                   field("fetch_nat_ms", &R::fetch_nat_ms),
                                   field("decode_nat_ms", &R::decode_nat_ms),
                                   field("fetch_wind_ms", &R::fetch_wind_ms),
                                   field("decode_wind_ms", &R::decode_wind_ms),
                                   field("fetch_temp_ms", &R::fetch_temp_ms),
                                   field("decode_temp_ms", &R::decode_temp_ms),
                                   field("compute_products_ms", &R::compute_products_ms),
                                   field("geometry_fetch_cache_hit", &R::geometry_fetch_cache_hit),
                                   field("geometry_decode_cache_hit", &R::geometry_decode_cache_hit),
                                   field("surface_hours_loaded", &R::surface_hours_loaded),
                                   field("nat_hours_loaded", &R::nat_hours_loaded),
                                   field("wind_hours_loaded", &R::wind_hours_loaded),
                                   field("temp_hours_loaded", &R::temp_hours_loaded),
                                   field("geometry_fetch", &R::geometry_fetch),
                                   field("geometry_input_fetch", &R::geometry_input_fetch, {.skip_if_none = true}),
                                   field("surface_hour_fetches", &R::surface_hour_fetches),
                                   field("uh_hour_fetches", &R::uh_hour_fetches),
                                   field("wind_hour_fetches", &R::wind_hour_fetches),
                                   field("temp_hour_fetches", &R::temp_hour_fetches),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedProductTiming>& Codec<vp::HrrrWindowedProductTiming>::spec() {
  using R = vp::HrrrWindowedProductTiming;
  // Three times per windowed product, all bound plainly.
  static const RecordSpec<R> s{"HrrrWindowedProductTiming",
                               {
                                   field("compute_ms", &R::compute_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedProductMetadata>& Codec<vp::HrrrWindowedProductMetadata>::spec() {
  using R = vp::HrrrWindowedProductMetadata;
  // Three members, all bound plainly. The codec does not relate window_hours to
  // contributing_forecast_hours.
  static const RecordSpec<R> s{"HrrrWindowedProductMetadata",
                               {
                                   field("strategy", &R::strategy),
                                   field("contributing_forecast_hours", &R::contributing_forecast_hours),
                                   field("window_hours", &R::window_hours),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedRenderedProduct>& Codec<vp::HrrrWindowedRenderedProduct>::spec() {
  using R = vp::HrrrWindowedRenderedProduct;
  // A rendered windowed product, whose timing and metadata go through the two specs above.
  static const RecordSpec<R> s{"HrrrWindowedRenderedProduct",
                               {
                                   field("product", &R::product),
                                   field("output_path", &R::output_path),
                                   field("timing", &R::timing),
                                   field("metadata", &R::metadata),
                               }};
  return s;
}

const RecordSpec<vp::HrrrWindowedBlocker>& Codec<vp::HrrrWindowedBlocker>::spec() {
  using R = vp::HrrrWindowedBlocker;
  // Product name and reason only.
  static const RecordSpec<R> s{"HrrrWindowedBlocker", {field("product", &R::product), field("reason", &R::reason)}};
  return s;
}

const RecordSpec<vp::HrrrWindowedBatchReport>& Codec<vp::HrrrWindowedBatchReport>::spec() {
  using R = vp::HrrrWindowedBatchReport;
  // blockers has no skip_if_empty here, unlike in the derived and direct batches.
  static const RecordSpec<R> s{"HrrrWindowedBatchReport",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("forecast_hour", &R::forecast_hour),
                                   field("source", &R::source),
                                   field("domain", &R::domain),
                                   field("shared_timing", &R::shared_timing),
                                   field("products", &R::products),
                                   field("blockers", &R::blockers),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<vp::NonEcapeDomainReport>& Codec<vp::NonEcapeDomainReport>::spec() {
  using R = vp::NonEcapeDomainReport;
  // attempt_manifest_path is the only member skipped when unset. derived is written as null by its
  // custom field when absent.
  static const RecordSpec<R> s{"NonEcapeDomainReport",
                               {
                                   field("domain", &R::domain),
                                   field("publication_manifest_path", &R::publication_manifest_path),
                                   field("attempt_manifest_path", &R::attempt_manifest_path, {.skip_if_none = true}),
                                   field("summary", &R::summary),
                                   field("direct", &R::direct),
                                   // The derived batch inside a domain record has no model member.
                                   custom_field<R>(
                                       "derived",
                                       [](Reader& r, R& out) {
                                         // A false return is passed straight up as a read failure.
                                         // was_null being set means the member held null.
                                         bool was_null = false;
                                         if (!r.read_null_if_present(was_null)) return false;
                                         if (was_null) {
                                           // A null clears any batch already in out, so reading
                                           // into a reused report does not keep a stale batch.
                                           out.derived.reset();
                                           return true;
                                         }
                                         // The batch is read into a local and moved in only on
                                         // success, so a failed read leaves out.derived as it was.
                                         vp::DerivedBatchReport batch;
                                         if (!read_record(r, batch, derived_batch_in_domain_spec())) return false;
                                         out.derived = std::move(batch);
                                         return true;
                                       },
                                       [](Writer& w, const R& v) {
                                         // An absent batch is written as null rather than skipped,
                                         // and the reader above turns that null back into an empty
                                         // optional, so the round trip keeps the absence.
                                         if (v.derived)
                                           write_record(w, *v.derived, derived_batch_in_domain_spec());
                                         else
                                           w.null();
                                       }),
                                   field("windowed", &R::windowed),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json
