/*
 * Keeps the artifact records of one domain's publication manifest. planned_domain_artifacts makes
 * one Planned record per distinct "lane:product" key, with its map file name. The three apply
 * functions then look records up by key and set them Complete or Blocked, with a detail text, a
 * content identity and input fetch keys; a report entry with no matching record is skipped.
 * fail_unreported_artifacts has to run after every apply call, because it turns each record still
 * Planned into Failed. The fetch helpers merge fetch identities by fetch key, so each key is
 * listed once and the list comes out sorted by key.
 */
#include "velmora_products/hour/artifacts.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "messages.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_core/text.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/hour/request.hpp"
#include "velmora_products/windowed/catalogue.hpp"

namespace velmora_products::hour {

namespace {

namespace vp = velmora_pipeline;
namespace wd = velmora_products::windowed;
using vp::ArtifactPublicationState;

// Linear scan that returns the first record with the key. Keys are made unique by
// planned_domain_artifacts, so the first match is the only one. The pointer points into
// manifest.artifacts, so it is valid only while that vector is not resized.
PublishedArtifactRecord* find_artifact(RunPublicationManifest& manifest, std::string_view key) {
  for (auto& artifact : manifest.artifacts)
    if (artifact.artifact_key == key) return &artifact;
  return nullptr;
}

// The route's name comes from the JSON codec's variant table; a route the table does not name
// reads as an empty string.
std::string route_name(vp::DerivedSourceRoute route) {
  auto name = velmora_core::json::variant_name(velmora_core::json::Codec<vp::DerivedSourceRoute>::spec(), route);
  return name ? std::string(*name) : std::string();
}

// Only Canonical reads "canonical"; every other mode reads "fastest".
std::string mode_text(vp::SourceMode mode) { return mode == vp::SourceMode::Canonical ? "canonical" : "fastest"; }

void set_state(PublishedArtifactRecord& artifact, ArtifactPublicationState state, std::string detail) {
  artifact.state = state;
  artifact.detail = std::move(detail);
}

// The hour-fetch list a windowed product reads and the records of it that count (those of its
// contributing hours, in list order).
std::vector<const vp::HrrrWindowedHourFetchInfo*> counting_records(const vp::HrrrWindowedRenderedProduct& product,
                                                                   const vp::HrrrWindowedSharedTiming& timing) {
  std::vector<const vp::HrrrWindowedHourFetchInfo*> out;
  const auto value = wd::windowed_product_from_slug(product.product);
  // A slug that names no windowed product gives no records. apply_windowed_report then falls back
  // to its own planned-family guess.
  if (!value) return out;
  const std::vector<vp::HrrrWindowedHourFetchInfo>* list = nullptr;
  switch (wd::input_family(*value)) {
    case wd::WindowedInputFamily::Apcp: list = &timing.surface_hour_fetches; break;
    case wd::WindowedInputFamily::Uh25km: list = &timing.uh_hour_fetches; break;
    case wd::WindowedInputFamily::Wind10mMax: list = &timing.wind_hour_fetches; break;
    case wd::WindowedInputFamily::SurfaceSnapshot: list = &timing.temp_hour_fetches; break;
  }
  const auto& hours = product.metadata.contributing_forecast_hours;
  // The kept records follow the fetch list's order, not the order of contributing hours. For
  // example, list hours 1,2,3 with contributing hours {3,1} keep the records for 1 and then 3.
  for (const auto& record : *list)
    if (std::find(hours.begin(), hours.end(), record.hour) != hours.end()) out.push_back(&record);
  return out;
}

// Joins the first occurrence of each item with commas and keeps the order in which items were
// first met. For example, {"sfc","prs","sfc"} gives "sfc,prs", and an empty input gives "".
template <class T>
std::string joined_distinct(const std::vector<T>& items) {
  std::vector<T> seen;
  std::string out;
  for (const T& item : items) {
    if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
    if (!seen.empty()) out += ',';
    seen.push_back(item);
    out += item;
  }
  return out;
}

}  // namespace

// Gives the recipe's own slug when plot_recipe knows the requested name; otherwise the requested
// text is returned unchanged.
std::string direct_reported_slug(std::string_view requested) {
  const velmora_models::PlotRecipe* recipe = velmora_models::plot_recipe(requested);
  return recipe != nullptr ? recipe->slug : std::string(requested);
}

// Gives the parsed recipe's slug, or the requested text as it stands when it does not parse.
std::string derived_reported_slug(std::string_view requested) {
  auto recipe = velmora_products::derived::parse_derived_recipe(requested);
  return recipe ? std::string(velmora_products::derived::slug(*recipe)) : std::string(requested);
}

std::vector<PublishedArtifactRecord> planned_domain_artifacts(
    const HrrrNonEcapeHourRequestedProducts& requested, velmora_core::ModelId model, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, std::uint16_t forecast_hour, std::string_view domain_slug,
    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  std::vector<PublishedArtifactRecord> out;
  std::set<std::string, std::less<>> keys;
  const auto add = [&](std::string_view lane, const std::string& product_slug, std::string_view suffix = {}) {
    std::string key = std::string(lane) + ":" + product_slug;
    // A second request that yields the same key adds nothing; the first record keeps its place.
    // This covers two requested names that report the same slug.
    if (!keys.insert(key).second) return;
    PublishedArtifactRecord record;
    record.artifact_key = std::move(key);
    record.relative_path = velmora_products::common::map_file_name(model, date_yyyymmdd, cycle_utc, forecast_hour,
                                                                   domain_slug, product_slug, suffix);
    out.push_back(std::move(record));
  };
  // Only the direct lane draws an ensemble member or statistic (the request resolution refuses a
  // selector beside the other lanes' products).
  const std::string member_suffix = velmora_products::common::ensemble_file_suffix(ensemble);
  for (const auto& slug : requested.direct_recipe_slugs) add("direct", direct_reported_slug(slug), member_suffix);
  for (const auto& slug : requested.derived_recipe_slugs) add("derived", derived_reported_slug(slug));
  for (auto product : requested.windowed_products) add("windowed", std::string(wd::slug(product)));
  return out;
}

std::vector<PublishedFetchIdentity> collect_windowed_input_fetches(const vp::HrrrWindowedBatchReport& report) {
  std::map<std::string, PublishedFetchIdentity, std::less<>> by_key;
  const auto& timing = report.shared_timing;
  // emplace never overwrites, so for a shared key the geometry fetch is kept over any hour record
  // with that key. After it, the surface, UH, wind and temperature lists are taken in that order.
  if (timing.geometry_input_fetch) by_key.emplace(timing.geometry_input_fetch->fetch_key, *timing.geometry_input_fetch);
  for (const auto* list :
       {&timing.surface_hour_fetches, &timing.uh_hour_fetches, &timing.wind_hour_fetches, &timing.temp_hour_fetches})
    for (const auto& record : *list)
      if (record.input_fetch) by_key.emplace(record.input_fetch->fetch_key, *record.input_fetch);
  std::vector<PublishedFetchIdentity> out;
  out.reserve(by_key.size());
  for (auto& [key, identity] : by_key) out.push_back(std::move(identity));
  return out;
}

std::vector<std::string> windowed_product_input_fetch_keys(const vp::HrrrWindowedRenderedProduct& product,
                                                           const vp::HrrrWindowedSharedTiming& timing) {
  std::vector<std::string> out;
  // Records without an input fetch are skipped. Keys are kept in counting-record order, each only
  // once.
  for (const auto* record : counting_records(product, timing)) {
    if (!record->input_fetch) continue;
    const std::string& key = record->input_fetch->fetch_key;
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
  return out;
}

std::vector<PublishedFetchIdentity> gather_domain_input_fetches(
    const std::optional<vp::DirectBatchReport>& direct, const std::optional<vp::DerivedBatchReport>& derived,
    const std::optional<vp::HrrrWindowedBatchReport>& windowed) {
  std::map<std::string, PublishedFetchIdentity, std::less<>> by_key;
  // Because emplace keeps the first identity for a key, direct wins over derived, and derived wins
  // over windowed, when lanes share a fetch key.
  if (direct)
    for (const auto& fetch : direct->fetches) by_key.emplace(fetch.input_fetch.fetch_key, fetch.input_fetch);
  if (derived)
    for (const auto& identity : derived->input_fetches) by_key.emplace(identity.fetch_key, identity);
  if (windowed)
    for (auto& identity : collect_windowed_input_fetches(*windowed)) {
      // The key is copied before the move. The two arguments of emplace may be evaluated in either
      // order, so moving identity first could empty fetch_key before it is read.
      std::string key = identity.fetch_key;
      by_key.emplace(std::move(key), std::move(identity));
    }
  std::vector<PublishedFetchIdentity> out;
  out.reserve(by_key.size());
  for (auto& [key, identity] : by_key) out.push_back(std::move(identity));
  return out;
}

void apply_direct_report(RunPublicationManifest& manifest, const vp::DirectBatchReport& report) {
  for (const auto& recipe : report.recipes) {
    const std::string key = "direct:" + recipe.recipe_slug;
    PublishedArtifactRecord* artifact = find_artifact(manifest, key);
    if (artifact == nullptr) continue;
    set_state(*artifact, ArtifactPublicationState::Complete,
              "source_route=" + route_name(recipe.source_route) + " planned_family=" + recipe.grib_product +
                  " fetched_family=" + recipe.fetched_grib_product + " resolved_source=" +
                  std::string(velmora_core::slug(recipe.resolved_source)) + " resolved_url=" + recipe.resolved_url);
    artifact->content_identity = recipe.content_identity;
    manifest.update_artifact_input_fetch_keys(key, recipe.input_fetch_keys);
  }
  // Blockers are applied after the recipes, so a slug that shows up in both ends as Blocked. The
  // same order holds in the derived and windowed functions.
  for (const auto& blocker : report.blockers)
    if (PublishedArtifactRecord* artifact = find_artifact(manifest, "direct:" + blocker.recipe_slug))
      set_state(*artifact, ArtifactPublicationState::Blocked, blocker.reason);
}

void apply_derived_report(RunPublicationManifest& manifest, const vp::DerivedBatchReport& report) {
  const std::string mode = mode_text(report.source_mode);
  const auto& timing = report.shared_timing;
  for (const auto& recipe : report.recipes) {
    const std::string key = "derived:" + recipe.recipe_slug;
    PublishedArtifactRecord* artifact = find_artifact(manifest, key);
    if (artifact == nullptr) continue;
    std::string detail = "source_mode=" + mode + " source_route=" + route_name(recipe.source_route);
    // Without a shared fetch/decode step, the detail records the native-thermo path and its
    // extract and compare times. Otherwise it records the planned and fetched families and the
    // resolved source of the shared surface and pressure fetches.
    if (!timing.fetch_decode) {
      detail += " native_thermo_only native_extract_ms=" + velmora_core::text::format_u128(timing.native_extract_ms) +
                " native_compare_ms=" + velmora_core::text::format_u128(timing.native_compare_ms);
    } else {
      const auto& surface = timing.fetch_decode->surface_fetch;
      const auto& pressure = timing.fetch_decode->pressure_fetch;
      detail += " shared_surface planned_family=" + surface.planned_product +
                " fetched_family=" + surface.fetched_product +
                " resolved_source=" + std::string(velmora_core::slug(surface.resolved_source)) +
                "; shared_pressure planned_family=" + pressure.planned_product +
                " fetched_family=" + pressure.fetched_product +
                " resolved_source=" + std::string(velmora_core::slug(pressure.resolved_source));
    }
    set_state(*artifact, ArtifactPublicationState::Complete, std::move(detail));
    artifact->content_identity = recipe.content_identity;
    manifest.update_artifact_input_fetch_keys(key, recipe.input_fetch_keys);
  }
  for (const auto& blocker : report.blockers)
    if (PublishedArtifactRecord* artifact = find_artifact(manifest, "derived:" + blocker.recipe_slug))
      set_state(*artifact, ArtifactPublicationState::Blocked,
                "source_mode=" + mode + " source_route=" + route_name(blocker.source_route) + " " + blocker.reason);
}

void apply_windowed_report(RunPublicationManifest& manifest, const vp::HrrrWindowedBatchReport& report) {
  for (const auto& product : report.products) {
    const std::string key = "windowed:" + product.product;
    PublishedArtifactRecord* artifact = find_artifact(manifest, key);
    if (artifact == nullptr) continue;
    const auto records = counting_records(product, report.shared_timing);
    std::string planned_family;
    // The planned family is taken from the first counting record. With no records, a Uh25km
    // product reads "nat", and every other product reads "sfc", including a slug that names no
    // product.
    if (!records.empty()) {
      planned_family = records.front()->planned_product;
    } else {
      const auto value = wd::windowed_product_from_slug(product.product);
      planned_family = value && wd::input_family(*value) == wd::WindowedInputFamily::Uh25km ? "nat" : "sfc";
    }
    std::vector<std::string> fetched;
    std::vector<std::string> sources;
    std::string hours;
    for (const auto* record : records) {
      fetched.push_back(record->fetched_product);
      sources.emplace_back(velmora_core::slug(record->resolved_source));
      if (!hours.empty()) hours += ',';
      hours += std::to_string(record->hour);
    }
    set_state(*artifact, ArtifactPublicationState::Complete,
              "planned_family=" + planned_family + " fetched_families=" + joined_distinct(fetched) +
                  " resolved_sources=" + joined_distinct(sources) + " contributing_fetch_hours=[" + hours + "]");
    // The content identity is set only when the output path yields one; otherwise the record keeps
    // what it had.
    auto identity = vp::artifact_identity_from_path(product.output_path);
    if (identity) artifact->content_identity = std::move(*identity);
    auto keys = windowed_product_input_fetch_keys(product, report.shared_timing);
    // Fetch keys are written only when there is at least one, so an empty list never replaces keys
    // already recorded.
    if (!keys.empty()) manifest.update_artifact_input_fetch_keys(key, std::move(keys));
  }
  for (const auto& blocker : report.blockers)
    if (PublishedArtifactRecord* artifact = find_artifact(manifest, "windowed:" + blocker.product))  // by slug
      set_state(*artifact, ArtifactPublicationState::Blocked, blocker.reason);
}

void fail_unreported_artifacts(RunPublicationManifest& manifest) {
  for (auto& artifact : manifest.artifacts) {
    if (artifact.state != ArtifactPublicationState::Planned) continue;
    const std::string_view key = artifact.artifact_key;
    const auto colon = key.find(':');
    // The lane is the text before the first colon, or the whole key when there is no colon. For
    // example, "windowed:x" gives "windowed".
    const std::string lane(key.substr(0, colon == std::string_view::npos ? key.size() : colon));
    set_state(artifact, ArtifactPublicationState::Failed, hour_message<HourMessage::ArtifactNotReported>(lane).text);
  }
}

}  // namespace velmora_products::hour
