/*
 * Renders one planned direct recipe to a PNG file and reports the file's identity and timings.
 * render_direct_recipe names the file and finds the fetch runtime record for the recipe's
 * canonical product. It then draws either one field map or, when composite_layout knows the slug,
 * a grid of component panels under a shared header. Both paths take their projected map first from
 * the batch's prepared maps, then from the batch cache, and only then build a new one. Titles and
 * subtitles come from the same helpers used for the rendered record. The two draw times and the
 * render timings gather in Drawn and are merged into the result.
 */
#include "velmora_products/direct/render_recipe.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/time_labels.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/direct/tokens.hpp"
#include "velmora_render/canvas/panel.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_products::direct {
namespace {

namespace vr = velmora_render;
using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

// Composite header: the title at row 10 (text size 2), the subtitle line at row 35 (size 1).
constexpr std::int32_t kHeaderTitleRow = 10;
constexpr std::int32_t kHeaderSubtitleRow = 35;
constexpr vr::Rgba kBlack{0, 0, 0, 255};
constexpr vr::Rgba kWhite{255, 255, 255, 255};
// The dataset of WRF runs whose products carry no token of their own.
constexpr std::string_view kDefaultWrfDataset = "d612005";
// A right subtitle override containing this text, in any letter case, stops the dataset suffix
// from being added to WRF titles.
constexpr std::string_view kLocalWrfMarker = "local wrf netcdf";

// Clamps at zero instead of wrapping when b is not less than a.
Millis saturating_sub(Millis a, Millis b) { return a > b ? a - b : 0; }

// A projected map for the key: the prepared maps, then the batch cache, then a new build.
tl::expected<vr::ProjectedMap, DirectError> projected_map_for(const DirectRecipeContext& context,
                                                              const ProjectedMapKey& key,
                                                              const velmora_core::SelectedField2D& field,
                                                              double ratio) {
  // A prepared map is returned as a copy; it is neither counted as a build nor stored in the batch
  // cache.
  if (const auto it = context.prepared_maps.find(key); it != context.prepared_maps.end()) return it->second;
  if (auto cached = context.caches.projected_maps.find(key)) return std::move(*cached);
  auto built = velmora_presentation::build_projected_map_with_projection(
      field.grid().lat(), field.grid().lon(), field.projection(), ratio, context.request.domain.bounds());
  // The counter rises before success is checked, so failed builds are counted too.
  context.caches.counters->projected_map_builds.fetch_add(1, std::memory_order_relaxed);
  if (!built) return tl::unexpected(DirectError::output(std::string(vr::to_string(built.error()))));
  // Only a successful build is stored, so later recipes with the same key reuse it instead of
  // building again.
  context.caches.projected_maps.store(key, *built);
  return std::move(*built);
}

// The custom point overlay is clipped to the frame actually drawn, while place labels are styled
// from the request's domain. Each overlay is applied only when the request carries it.
void apply_overlays(const DirectRecipeContext& context, vr::MapRenderRequest& request,
                    const vr::GeographicBounds& frame) {
  if (context.request.custom_poi_overlay) {
    velmora_presentation::apply_custom_poi_overlay(request, *context.request.custom_poi_overlay, frame);
  }
  if (context.request.place_labels) {
    velmora_presentation::apply_place_label_overlay_with_density_styling(request, *context.request.place_labels,
                                                                         context.request.domain);
  }
}

// An override wins even when its text is empty.
std::string left_subtitle(const DirectRecipeContext& context) {
  return context.request.subtitle_left_override ? *context.request.subtitle_left_override
                                                : default_left_subtitle(context.request, context.batch.cycle_utc);
}
std::string right_subtitle(const DirectRecipeContext& context) {
  return context.request.subtitle_right_override ? *context.request.subtitle_right_override
                                                 : default_right_subtitle(context.batch.source);
}

// Resolves a component slug to its recipe and to the cropped field of that recipe's fill selector.
// out is written only on success. An unknown slug or an unbound selector is a plan error; a field
// absent from the cropped set is an input error.
tl::expected<const velmora_core::SelectedField2D*, DirectError> component_field(
    const DirectRecipeContext& context, std::string_view slug, const velmora_models::PlotRecipe** out) {
  const auto* recipe = velmora_models::plot_recipe(slug);
  if (recipe == nullptr)
    return tl::unexpected(DirectError::plan(direct_text<DirectMessage::MissingComponentRecipe>(slug)));
  if (recipe->fill == nullptr || !recipe->fill->selector) {
    return tl::unexpected(DirectError::plan(direct_text<DirectMessage::ComponentSelectorUnbound>()));
  }
  const auto it = context.cropped.find(*recipe->fill->selector);
  if (it == context.cropped.end()) {
    return tl::unexpected(DirectError::input(
        direct_text<DirectMessage::MissingComponentSelector>(velmora_core::to_string(*recipe->fill->selector))));
  }
  *out = recipe;
  return &it->second;
}

// The projection and request build times are kept apart from timing and copied into it by
// render_direct_recipe.
struct Drawn {
  Millis project_ms = 0;
  Millis request_build_ms = 0;
  velmora_pipeline::DirectRecipeTiming timing;
};

tl::expected<Drawn, DirectError> draw_field_map(const DirectRecipeContext& context, const PlannedDirectRecipe& planned,
                                                const std::filesystem::path& path) {
  const auto& request = context.request;
  const auto& recipe = *planned.recipe;
  if (recipe.fill == nullptr || !recipe.fill->selector) {
    return tl::unexpected(DirectError::plan(direct_text<DirectMessage::FilledSelectorUnbound>()));
  }
  const auto it = context.cropped.find(*recipe.fill->selector);
  if (it == context.cropped.end()) {
    return tl::unexpected(DirectError::input(
        direct_text<DirectMessage::MissingFilledSelector>(velmora_core::to_string(*recipe.fill->selector))));
  }
  const auto& field = it->second;
  Drawn drawn;
  auto clock = Clock::now();
  // Whether the map is contour only depends on the recipe, the field's selector and whether
  // ensemble overlays are suppressed. It sets the visual mode, which then picks the frame ratio
  // and the map key.
  const bool contour_only =
      direct_contour_only(recipe, field.selector(), ensemble_overlays_suppressed(request.earth2_ensemble));
  const auto mode = visual_mode_for_direct_recipe(recipe, field.selector().vertical.kind(), contour_only);
  const double ratio = direct_frame_ratio(mode, request.output_width, request.output_height);
  const auto frame = velmora_presentation::render_bounds_for_direct_field(request.domain.bounds(), field, mode,
                                                                          request.output_width, request.output_height);
  // The key uses the output size, the mode and this field's grid signature, so it finds a prepared
  // map only when the field shares the reference grid used in preparation.
  auto map = projected_map_for(
      context, ProjectedMapKey{request.output_width, request.output_height, mode, GridSignature::of(field.grid())},
      field, ratio);
  if (!map) return tl::unexpected(map.error());
  drawn.project_ms = elapsed_ms(clock);

  clock = Clock::now();
  auto built = build_render_request(recipe, field, context.cropped, std::move(*map), frame, request.output_width,
                                    request.output_height, context.caches, request.fill_mode, request.fill_subdivisions,
                                    request.earth2_ensemble);
  if (!built) return tl::unexpected(built.error());
  drawn.request_build_ms = elapsed_ms(clock);
  auto& timing = drawn.timing;
  timing.field_prepare_ms = built->field_prepare_ms;
  timing.contour_prepare_ms = built->contour_prepare_ms;
  timing.barb_prepare_ms = built->barb_prepare_ms;
  vr::MapRenderRequest& render = built->request;
  // Passing the planned product lets that product's override and stat label shape the title.
  render.title = direct_title_for_request(request, planned.plan.product, recipe.title);
  render.subtitle_left = left_subtitle(context);
  render.subtitle_right = right_subtitle(context);
  apply_overlays(context, render, frame);

  auto saved = vr::MapRenderer::save_png_profile_with_options_and_style(
      render, path, vr::PngOptions{request.png_compression}, vr::StaticPlotStyle::from_env());
  if (!saved) return tl::unexpected(DirectError::output(vr::to_string(saved.error())));
  const auto& image = saved->image_timing;
  timing.render_to_image_ms = image.total_ms;
  // The fill and raster stages count as the data layer; linework, contours and barbs count as
  // overlays.
  timing.data_layer_draw_ms =
      image.polygon_fill_ms + image.projected_pixel_ms + image.rasterize_ms + image.raster_blit_ms;
  timing.overlay_draw_ms = image.linework_ms + image.contour_ms + image.barb_ms;
  // Single maps have no panel step; draw_composite fills this in.
  timing.panel_compose_ms = 0;
  timing.render_state_prep_ms = saved->state_timing.state_prep_ms;
  timing.png_encode_ms = saved->png_encode_ms;
  timing.file_write_ms = saved->file_write_ms;
  timing.state_timing = saved->state_timing;
  timing.image_timing = image;
  return drawn;
}

// All panels share one projected map, built at panel size from the first component's grid. Each
// component's own field still sets its frame bounds. The panels drop their subtitles because one
// combined header is drawn across the canvas.
tl::expected<Drawn, DirectError> draw_composite(const DirectRecipeContext& context, const PlannedDirectRecipe& planned,
                                                const CompositeLayout& layout, const std::filesystem::path& path) {
  const auto& request = context.request;
  Drawn drawn;
  const velmora_models::PlotRecipe* first_recipe = nullptr;
  // This first lookup serves only to build the shared map; the loop looks the component up again.
  auto first = component_field(context, layout.components.front(), &first_recipe);
  if (!first) return tl::unexpected(first.error());

  auto clock = Clock::now();
  const auto mode = vr::ProductVisualMode::PanelMember;
  const double ratio = direct_frame_ratio(mode, layout.panel_width, layout.panel_height);
  auto map = projected_map_for(
      context, ProjectedMapKey{layout.panel_width, layout.panel_height, mode, GridSignature::of((*first)->grid())},
      **first, ratio);
  if (!map) return tl::unexpected(map.error());
  drawn.project_ms = elapsed_ms(clock);

  clock = Clock::now();
  std::vector<vr::MapRenderRequest> panels;
  auto& timing = drawn.timing;
  for (const std::string_view slug : layout.components) {
    const velmora_models::PlotRecipe* recipe = nullptr;
    auto field = component_field(context, slug, &recipe);
    if (!field) return tl::unexpected(field.error());
    const auto frame = velmora_presentation::render_bounds_for_direct_field(request.domain.bounds(), **field, mode,
                                                                            layout.panel_width, layout.panel_height);
    auto built =
        build_render_request(*recipe, **field, context.cropped, *map, frame, layout.panel_width, layout.panel_height,
                             context.caches, request.fill_mode, request.fill_subdivisions, request.earth2_ensemble);
    if (!built) return tl::unexpected(built.error());
    // Preparation times are summed over the panels.
    timing.field_prepare_ms += built->field_prepare_ms;
    timing.contour_prepare_ms += built->contour_prepare_ms;
    timing.barb_prepare_ms += built->barb_prepare_ms;
    vr::MapRenderRequest& panel = built->request;
    panel.width = layout.panel_width;
    panel.height = layout.panel_height;
    panel.visual_mode = mode;
    panel.subtitle_left.reset();
    panel.subtitle_right.reset();
    apply_overlays(context, panel, frame);
    panels.push_back(std::move(panel));
  }
  drawn.request_build_ms = elapsed_ms(clock);
  // This check runs after every panel request is built. A layout from composite_layout always
  // passes it, since scaled clamps both panel sizes to at least 1.
  if (layout.panel_width == 0 || layout.panel_height == 0) {
    const vr::VelmoraRenderError error =
        vr::render_error::InvalidPanelLayout{layout.rows, layout.columns, layout.panel_width, layout.panel_height};
    return tl::unexpected(DirectError::output(vr::to_string(error)));
  }

  clock = Clock::now();
  vr::PanelGridLayout grid;
  // The header height becomes the top margin that holds the title row and subtitle row drawn
  // below. At a height of 900 the cloud header is 64 pixels.
  grid.margin_top = layout.header_height;
  grid.rows = layout.rows;
  grid.columns = layout.columns;
  grid.panel_width = layout.panel_width;
  grid.panel_height = layout.panel_height;
  grid.background = kWhite;
  auto canvas = vr::render_panel_grid(grid, panels);
  if (!canvas) return tl::unexpected(DirectError::output(vr::to_string(canvas.error())));
  const Millis compose_ms = elapsed_ms(clock);
  // No product is passed here, so a stat label or WRF dataset token can come only from the
  // request's overrides, never from the planned product.
  vr::draw_centered_text_line(*canvas, direct_title_for_request(request, std::nullopt, planned.recipe->title),
                              kHeaderTitleRow, kBlack, 2);
  // The two subtitles share one line, for example "left | right".
  vr::draw_centered_text_line(*canvas, left_subtitle(context) + " | " + right_subtitle(context), kHeaderSubtitleRow,
                              kBlack, 1);
  std::error_code ec;
  // The parent folder is created here, and a failure reports only the error_code message.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return tl::unexpected(DirectError::output(ec.message()));
  auto saved = vr::save_rgba_png_profile_with_options(*canvas, path, vr::PngOptions{request.png_compression});
  if (!saved) return tl::unexpected(DirectError::output(vr::to_string(saved.error())));
  // Both the render and the compose times equal the grid composition time. image_timing is reset,
  // so only its total is set, and the state timings stay at their defaults.
  timing.render_to_image_ms = compose_ms;
  timing.panel_compose_ms = compose_ms;
  timing.image_timing = {};
  timing.image_timing.total_ms = compose_ms;
  timing.png_encode_ms = saved->png_encode_ms;
  timing.file_write_ms = saved->file_write_ms;
  return drawn;
}

}  // namespace

// Lowercases ASCII letters, keeps digits and the characters `-`, `.` and `_`, turns Unicode
// whitespace into `_`, and drops everything else. "My Tag!" becomes "_my_tag". A missing tag or
// one of only whitespace gives the empty text, and decoding stops at the first invalid UTF-8
// sequence, keeping what was cleaned so far.
std::string output_tag_part(const std::optional<std::string>& tag) {
  if (!tag || velmora_core::text::trim(*tag).empty()) return {};
  std::string cleaned;
  std::size_t i = 0;
  const std::string_view text = *tag;
  while (i < text.size()) {
    const auto cp = velmora_core::text::decode_utf8(text, i);
    if (!cp) break;
    const char32_t c = *cp;
    if (c >= 'A' && c <= 'Z') {
      cleaned.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      cleaned.push_back(static_cast<char>(c));
    } else if (velmora_core::text::is_unicode_whitespace(c)) {
      cleaned.push_back('_');
    }
  }
  // Only leading and trailing `_`, `-` and `.` are removed; inner ones stay.
  const auto first = cleaned.find_first_not_of("_-.");
  // When nothing is left, for example for "!!!" or "--", the result is a lone "_".
  if (first == std::string::npos) return "_";
  const auto last = cleaned.find_last_not_of("_-.");
  return "_" + cleaned.substr(first, last - first + 1);
}

// The suffix is the tag part followed by the ensemble suffix, in that order.
std::string direct_output_file_name(const DirectBatchRequest& request, std::uint8_t cycle_utc,
                                    std::string_view recipe_slug) {
  std::string suffix = output_tag_part(request.output_tag);
  suffix += common::ensemble_file_suffix(request.earth2_ensemble);
  return common::map_file_name(request.model, request.date_yyyymmdd, cycle_utc, request.forecast_hour,
                               request.domain.slug, recipe_slug, suffix);
}

// Builds the map title. An AIFS ensemble adds its label in parentheses. A stat label is looked up
// in order from the product's override, the product itself, and then the first override that
// yields one, in the container's iteration order. WRF titles may also gain a dataset token.
std::string direct_title_for_request(const DirectBatchRequest& request, std::optional<std::string_view> product,
                                     std::string_view title) {
  std::string t(title);
  if (request.model == velmora_core::ModelId::Aifs && request.earth2_ensemble) {
    t += " (" + request.earth2_ensemble->label() + ")";
  }
  const auto& overrides = request.direct_product_overrides;
  std::optional<std::string> label;
  if (product) {
    if (const auto it = overrides.find(std::string(*product)); it != overrides.end()) {
      label = native_stat_label_from_product(it->second);
      if (!label) label = native_stat_label_from_product(*product);
    } else {
      label = native_stat_label_from_product(*product);
    }
  }
  if (!label) {
    for (const auto& [key, value] : overrides) {
      if ((label = native_stat_label_from_product(value))) break;
    }
  }
  // The model slug has its hyphens turned into spaces and is uppercased, so a slug "ab-cd" gives
  // "AB CD". A title "AB CD Temp" with label L becomes "AB CD L Temp", and a title that already
  // starts with "AB CD L " is left as it is.
  if (label) {
    std::string model(velmora_core::slug(request.model));
    for (char& c : model) {
      if (c == '-') c = ' ';
    }
    model = velmora_core::text::ascii_upper(model);
    const std::string prefix = model + " " + *label + " ";
    if (!t.starts_with(prefix)) {
      // When the title already begins with the model name, that name is dropped, so it is not
      // repeated after the label.
      std::string rest = t.starts_with(model + " ") ? t.substr(model.size() + 1) : t;
      t = model + " " + *label + (rest.empty() ? "" : " " + rest);
    }
  }
  // The dataset token is looked up in the same order as the stat label, and kDefaultWrfDataset is
  // used when none is found. Local WRF runs get no suffix at all.
  if (request.model == velmora_core::ModelId::WrfGdex) {
    const bool local =
        request.subtitle_right_override &&
        velmora_core::text::ascii_lower(*request.subtitle_right_override).find(kLocalWrfMarker) != std::string::npos;
    if (!local) {
      std::optional<std::string_view> token;
      if (product) {
        if (const auto it = overrides.find(std::string(*product)); it != overrides.end()) {
          token = dataset_token_from_product(it->second);
        }
        if (!token) token = dataset_token_from_product(*product);
      }
      if (!token) {
        for (const auto& [key, value] : overrides) {
          if ((token = dataset_token_from_product(value))) break;
        }
      }
      t += " (" + std::string(token.value_or(kDefaultWrfDataset)) + ")";
    }
  }
  // The static suffix is added last, after any label and dataset parts.
  return velmora_presentation::static_title_with_suffix(t);
}

// The lead label is "F" followed by the forecast hour padded to three digits; hour 6 gives "F006".
std::string default_left_subtitle(const DirectBatchRequest& request, std::uint8_t cycle_utc) {
  return velmora_presentation::model_time_subtitle_with_lead_label(
      request.model, request.date_yyyymmdd, cycle_utc, request.forecast_hour,
      "F" + velmora_core::text::zero_pad(request.forecast_hour, 3));
}

std::string default_right_subtitle(velmora_core::SourceId source) {
  return "source: " + std::string(velmora_core::slug(source));
}

// The three composite slugs take the composite route. composite_reflectivity_uh has no
// composite_layout, so it is drawn as a single field map but still reported on the composite
// route.
velmora_pipeline::DerivedSourceRoute direct_source_route(std::string_view slug) noexcept {
  return (slug == "composite_reflectivity_uh" || slug == "cloud_cover_levels" || slug == "precipitation_type")
             ? velmora_pipeline::DerivedSourceRoute::DirectNativeCompositeExact
             : velmora_pipeline::DerivedSourceRoute::DirectNativeExact;
}

tl::expected<DirectRenderedRecipe, DirectError> render_direct_recipe(const DirectRecipeContext& context,
                                                                     const PlannedDirectRecipe& planned) {
  const auto start = Clock::now();
  const auto& request = context.request;
  const auto& recipe = *planned.recipe;
  const std::filesystem::path path =
      request.out_dir / direct_output_file_name(request, context.batch.cycle_utc, recipe.slug);

  // The recipe's canonical fetch product must have a runtime record. Without one the recipe fails
  // as an input error before anything is drawn or written.
  const std::string canonical =
      canonical_fetch_product_for_selectors(request, planned.plan.product, planned.selectors());
  const auto runtime = context.runtime_by_product.find(canonical);
  if (runtime == context.runtime_by_product.end()) {
    return tl::unexpected(DirectError::input(direct_text<DirectMessage::MissingRuntimeTruth>(canonical)));
  }

  tl::expected<Drawn, DirectError> drawn;
  if (const auto layout = composite_layout(recipe.slug, request.output_width, request.output_height)) {
    drawn = draw_composite(context, planned, *layout, path);
  } else {
    drawn = draw_field_map(context, planned, path);
  }
  if (!drawn) return tl::unexpected(drawn.error());

  // The identity is read back from the file just written.
  auto identity = velmora_pipeline::artifact_identity_from_path(path);
  if (!identity) return tl::unexpected(DirectError::output(velmora_pipeline::to_string(identity.error())));

  DirectRenderedRecipe out;
  out.recipe_slug = recipe.slug;
  // The title is rebuilt with the planned product. For a composite it can therefore differ from
  // the header title drawn on the canvas, which passes no product.
  out.title = direct_title_for_request(request, planned.plan.product, recipe.title);
  out.source_route = direct_source_route(recipe.slug);
  out.grib_product = planned.plan.product;
  out.fetched_grib_product = runtime->second.fetched_product;
  out.resolved_source = runtime->second.resolved_source;
  out.resolved_url = runtime->second.resolved_url;
  out.output_path = path;
  out.content_identity = std::move(*identity);
  // The recipe records exactly one input fetch key, the one for its canonical product.
  out.input_fetch_keys = {runtime->second.fetch_key};
  out.timing = drawn->timing;
  out.timing.project_ms = drawn->project_ms;
  out.timing.request_build_ms = drawn->request_build_ms;
  out.timing.total_ms = elapsed_ms(start);
  // The render time is the total time minus projection, clamped at zero.
  out.timing.render_ms = saturating_sub(out.timing.total_ms, out.timing.project_ms);
  return out;
}

}  // namespace velmora_products::direct
