#include "velmora_products/direct/prepare.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/grib_extract.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/missing_input.hpp"

namespace velmora_products::direct {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora_core::SelectedField2D;
using velmora_core::numeric::elapsed_ms;
using velmora_pipeline::FetchedBundleBytes;
using velmora_pipeline::LoadedBundleSet;

using SelectorSet = std::unordered_set<FieldSelector>;

// The two composite recipes and the component recipes whose fills they draw, in test order.
struct CompositeComponents {
  std::string_view slug;
  std::array<std::string_view, 4> components;
  std::size_t count;
};
constexpr std::array<CompositeComponents, 2> kCompositeComponents = {{
    {"cloud_cover_levels", {"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover", ""}, 3},
    {"precipitation_type",
     {"categorical_rain", "categorical_freezing_rain", "categorical_ice_pellets", "categorical_snow"},
     4},
}};

DirectPrepareServices with_defaults(const DirectPrepareServices& given) {
  DirectPrepareServices s = given;
  if (!s.load) s.load = velmora_io::load_cached_selected_field;
  if (!s.store) s.store = velmora_io::store_cached_selected_field;
  if (!s.warn) {
    s.warn = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
  }
  return s;
}

tl::expected<void, DirectError> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return tl::make_unexpected(DirectError::io(velmora_io::cache_error(ec)));
  return {};
}

// How the bundle's bytes came, as prepare-data names it: the `.idx` subset, or the whole file
// (no patterns, a source that sends whole files, no usable inventory, a local archive).
velmora_pipeline::DirectFetchMode report_mode(const velmora_volumes::FetchedModelFile& file) {
  return velmora_io::fetch_came_whole(file.fetch_request, file.fetch_result.result)
             ? velmora_pipeline::DirectFetchMode::WholeFileStructuredExtract
             : velmora_pipeline::DirectFetchMode::IndexedSubset;
}

// The stored failure of the group's fetch product at the set's hour, first in key order.
const std::pair<const velmora_pipeline::BundleFetchKey, std::string>* fetch_failure_for(const LoadedBundleSet& loaded,
                                                                                        std::string_view product) {
  for (const auto& entry : loaded.fetch_failures) {
    if (entry.first.native_product == product && entry.first.forecast_hour == loaded.forecast_hour) return &entry;
  }
  return nullptr;
}

// The publication identity of the bundle. The loaded set holds the bytes once, in file.bytes
// (the cached result's own byte list is emptied), so bytes in memory are digested from there.
velmora_pipeline::PublishedFetchIdentity input_identity(const FetchGroup& group, const FetchedBundleBytes& bundle) {
  std::vector<std::string> aliases(group.planned_family_aliases.begin(), group.planned_family_aliases.end());
  const velmora_volumes::FetchedModelFile& file = bundle.file;
  if (file.bytes.empty() || !file.fetch_result.result.bytes.empty()) {
    return velmora_pipeline::fetch_identity_from_cached_result_with_aliases(group.fetch_product, std::move(aliases),
                                                                            file.fetch_request, file.fetch_result);
  }
  velmora_io::CachedFetchResult facts;
  facts.result.resolved_source = file.fetch_result.result.resolved_source;
  facts.result.resolved_url = file.fetch_result.result.resolved_url;
  facts.from_cache = file.fetch_result.from_cache;
  auto identity = velmora_pipeline::fetch_identity_from_cached_result_with_aliases(
      group.fetch_product, std::move(aliases), file.fetch_request, facts);
  identity.bytes_len = static_cast<std::uint64_t>(file.bytes.size());
  identity.bytes_sha256 = velmora_io::sha256_hex(file.bytes);
  return identity;
}

DirectFetchRuntimeInfo runtime_info(const FetchGroup& group, const FetchedBundleBytes& bundle) {
  const velmora_io::FetchRequest& request = bundle.file.fetch_request;
  const velmora_io::FetchResult& result = bundle.file.fetch_result.result;
  DirectFetchRuntimeInfo info;
  info.fetch_key = velmora_pipeline::fetch_key_text(request.request, group.fetch_product);
  info.planned_product = group.fetch_product;
  info.fetched_product = request.request.product;
  info.planned_family_aliases.assign(group.planned_family_aliases.begin(), group.planned_family_aliases.end());
  info.requested_source = request.source_override.value_or(result.resolved_source);
  info.resolved_source = result.resolved_source;
  info.resolved_url = result.resolved_url;
  info.earth2_ensemble = request.earth2_ensemble;
  return info;
}

struct GroupOutcome {
  std::vector<SelectedField2D> fields;  // cache hits, then decoded fields
  std::vector<FieldSelector> missing;   // selectors the decoder did not find
  // Of those, the ones whose message the file holds at another run or hour, with the text saying so
  std::vector<std::pair<FieldSelector, std::string>> held_elsewhere;
  DirectFetchTiming timing;
};

class Preparer {
 public:
  Preparer(const LoadedBundleSet& loaded, const fs::path& cache_root, bool use_cache, DirectPrepareServices services)
      : loaded_(loaded), cache_root_(cache_root), use_cache_(use_cache), services_(std::move(services)) {}

  // The group's fields and timing, or the failure text that blocks its recipes.
  tl::expected<GroupOutcome, std::string> process(const FetchGroup& group) {
    const FetchedBundleBytes* bundle = direct_bundle_for_product(loaded_, group.fetch_product);
    if (bundle == nullptr) {
      if (const auto* failure = fetch_failure_for(loaded_, group.fetch_product)) {
        return tl::make_unexpected(direct_text<DirectMessage::FetchFailed>(
            group.fetch_product, velmora_core::variant_name(failure->first.source), failure->second));
      }
      return tl::make_unexpected(direct_text<DirectMessage::PlannerMissedFetch>(group.fetch_product));
    }
    const velmora_io::FetchRequest& request = bundle->file.fetch_request;
    const auto group_start = Clock::now();
    const auto cache_start = Clock::now();

    GroupOutcome out;
    std::uint64_t cache_hits = 0;
    std::vector<FieldSelector> decode_list;
    for (const FieldSelector& selector : group.selectors) {
      if (!use_cache_) {
        decode_list.push_back(selector);
        continue;
      }
      if (auto hit = services_.load(cache_root_, request, selector)) {
        out.fields.push_back(std::move(hit->field));
        ++cache_hits;
      } else {
        decode_list.push_back(selector);
      }
    }

    const auto decode_start = Clock::now();
    std::uint64_t found = 0;
    if (!decode_list.empty()) {
      std::optional<std::string> local_path;
      if (!bundle->file.fetch_result.bytes_path.empty()) local_path = bundle->file.fetch_result.bytes_path.string();
      // The default extraction reads only the messages of the requested run and hour; a file of
      // another run or hour blocks the group naming what it holds.
      auto extracted = services_.extract
                           ? services_.extract(request.request.model, bundle->file.bytes, local_path, decode_list,
                                               request.earth2_ensemble, request.request.forecast_hour)
                           : velmora_io::extract_fields_partial_from_model_bytes_at_run_hour(
                                 request.request.model, bundle->file.bytes, local_path, decode_list,
                                 request.earth2_ensemble, velmora_io::RunHour::of(request.request));
      if (!extracted) {
        // A file that lacks what is asked, or does not decode, blocks the group's maps; a fault
        // of the run (a build without WRF support, a selector extraction does not serve) fails
        // the batch (velmora_volumes/missing_input.hpp).
        if (!velmora_volumes::missing_input(extracted.error()) && !fault_) fault_ = extracted.error();
        return tl::make_unexpected(
            velmora_volumes::with_file_origin(velmora_io::to_string(extracted.error()), bundle->file));
      }
      if (use_cache_) {
        for (const SelectedField2D& field : extracted->fields) store(request, field, group.fetch_product);
      }
      const std::size_t sent = decode_list.size();
      const std::size_t missing = extracted->missing.size();
      found = sent > missing ? static_cast<std::uint64_t>(sent - missing) : 0;
      for (SelectedField2D& field : extracted->fields) out.fields.push_back(std::move(field));
      out.missing = std::move(extracted->missing);
      // A message held at another time says where its file came from (a cached file is set aside).
      for (auto& [selector, text] : extracted->held_elsewhere)
        text = velmora_volumes::with_file_origin(std::move(text), bundle->file);
      out.held_elsewhere = std::move(extracted->held_elsewhere);
    }

    DirectFetchTiming& timing = out.timing;
    timing.parse_ms = elapsed_ms(decode_start);
    timing.extract_ms = elapsed_ms(cache_start);
    timing.product = group.fetch_product;
    timing.total_ms = elapsed_ms(group_start);
    timing.fetch_mode = report_mode(bundle->file);
    timing.fetch_ms = bundle->fetch_ms;
    timing.fetch_cache_hit = bundle->file.fetch_result.from_cache;
    timing.extract_cache_hits = cache_hits;
    timing.extract_cache_misses = found;
    timing.runtime_fetch = runtime_info(group, *bundle);
    timing.input_fetch = input_identity(group, *bundle);
    return out;
  }

  // The first extraction failure that was a fault of the run, if any.
  const std::optional<velmora_io::IoError>& fault() const { return fault_; }

 private:
  // A field that cannot be kept in the cache (read-only or full folder) is still used: the batch
  // has it in memory. The first such failure of the batch is written to standard error.
  void store(const velmora_io::FetchRequest& request, const SelectedField2D& field, const std::string& product) {
    auto stored = services_.store(cache_root_, request, field);
    if (stored || store_warned_) return;
    store_warned_ = true;
    services_.warn(direct_text<DirectMessage::CacheStoreFailed>(field.selector().key(), product,
                                                                velmora_io::to_string(stored.error())));
  }

  const LoadedBundleSet& loaded_;
  const fs::path& cache_root_;
  bool use_cache_;
  DirectPrepareServices services_;
  bool store_warned_ = false;
  std::optional<velmora_io::IoError> fault_;
};

// The screening text of a recipe, or the empty text when it passes. A recipe one of whose
// selectors the file holds only at another run or hour is blocked naming that selector and what
// the file holds; the recipes that do not read it are screened as usual. A recipe is blocked by
// a missing filled, contour or wind barb selector, in that order: a map is not drawn without a
// layer its title names (nor, without its barbs, filled with the pressure on the wind's scale).
std::string screening_block(const PlannedDirectRecipe& planned, const SelectorSet& missing,
                            const std::vector<std::pair<FieldSelector, std::string>>& held_elsewhere) {
  for (const FieldSelector& selector : planned.selectors()) {
    const auto held = std::ranges::find_if(held_elsewhere, [&](const auto& h) { return h.first == selector; });
    if (held != held_elsewhere.end())
      return direct_text<DirectMessage::SelectorHeldElsewhere>(selector.key(), held->second);
  }
  const velmora_models::PlotRecipe& recipe = *planned.recipe;
  for (const CompositeComponents& composite : kCompositeComponents) {
    if (composite.slug != recipe.slug) continue;
    for (std::size_t i = 0; i < composite.count; ++i) {
      const velmora_models::PlotRecipe* component = velmora_models::plot_recipe(composite.components[i]);
      if (component == nullptr || component->fill == nullptr || !component->fill->selector) continue;
      if (missing.contains(*component->fill->selector)) {
        return direct_text<DirectMessage::CompositeComponentMissing>(composite.components[i],
                                                                     component->fill->selector->key());
      }
    }
    return {};
  }
  const auto lacks = [&](const velmora_models::PlotRecipeField* field) {
    return field != nullptr && field->selector && missing.contains(*field->selector);
  };
  if (lacks(recipe.fill)) return direct_text<DirectMessage::FilledSelectorMissing>(recipe.fill->selector->key());
  if (lacks(recipe.contour)) return direct_text<DirectMessage::ContourSelectorMissing>(recipe.contour->selector->key());
  for (const velmora_models::PlotRecipeField* barb : {recipe.barb_u, recipe.barb_v})
    if (lacks(barb)) return direct_text<DirectMessage::BarbSelectorMissing>(barb->selector->key());
  return {};
}

}  // namespace

const FetchedBundleBytes* direct_bundle_for_product(const LoadedBundleSet& loaded, std::string_view fetch_product) {
  for (const auto& [key, bundle] : loaded.fetched) {
    if (key.native_product == fetch_product && key.forecast_hour == loaded.forecast_hour) return &bundle;
  }
  return nullptr;
}

tl::expected<std::shared_ptr<const PreparedDirectBatch>, DirectError> prepare_direct_batch_from_loaded(
    const DirectBatchRequest& request, const LoadedBundleSet& loaded, const fs::path& cache_root, bool use_cache,
    const DirectPrepareServices& services) {
  if (auto made = create_folder(request.out_dir); !made) return tl::make_unexpected(std::move(made.error()));
  if (use_cache) {
    if (auto made = create_folder(cache_root); !made) return tl::make_unexpected(std::move(made.error()));
  }
  auto planned = plan_direct_recipes(request.model, request.recipe_slugs);
  if (!planned) return tl::make_unexpected(std::move(planned.error()));
  const std::vector<FetchGroup> groups = group_direct_fetches(request, *planned);

  auto batch = std::make_shared<PreparedDirectBatch>();
  SelectorSet missing;
  std::vector<std::pair<FieldSelector, std::string>> held_elsewhere;
  Preparer preparer(loaded, cache_root, use_cache, with_defaults(services));
  const auto blocked = [&batch](const std::string& slug) {
    return std::ranges::any_of(batch->blockers,
                               [&](const DirectRecipeBlocker& blocker) { return blocker.recipe_slug == slug; });
  };
  for (const FetchGroup& group : groups) {
    auto outcome = preparer.process(group);
    if (!outcome) {
      missing.insert(group.selectors.begin(), group.selectors.end());
      for (std::string& slug : recipe_slugs_depending_on_group(*planned, group)) {
        if (!blocked(slug)) batch->blockers.push_back({std::move(slug), outcome.error()});
      }
      continue;
    }
    for (SelectedField2D& field : outcome->fields) {
      const FieldSelector selector = field.selector();
      batch->fields_by_selector.insert_or_assign(selector, std::move(field));
    }
    missing.insert(outcome->missing.begin(), outcome->missing.end());
    for (auto& held : outcome->held_elsewhere) held_elsewhere.push_back(std::move(held));
    batch->runtime_by_product.insert_or_assign(group.fetch_product, outcome->timing.runtime_fetch);
    batch->fetches.push_back(std::move(outcome->timing));
  }
  if (preparer.fault()) return tl::make_unexpected(DirectError::io(*preparer.fault()));

  for (PlannedDirectRecipe& recipe : *planned) {
    // A recipe a failed fetch group already blocked is said once, with that group's reason.
    if (blocked(recipe.recipe->slug)) continue;
    if (!missing.empty()) {
      std::string reason = screening_block(recipe, missing, held_elsewhere);
      if (!reason.empty()) {
        batch->blockers.push_back({recipe.recipe->slug, std::move(reason)});
        continue;
      }
    }
    batch->recipes.push_back(std::move(recipe));
  }

  batch->date_yyyymmdd = loaded.date_yyyymmdd;
  batch->cycle_utc = loaded.hour_utc;
  batch->source = loaded.source;
  batch->model = loaded.model;
  return std::shared_ptr<const PreparedDirectBatch>(std::move(batch));
}

}  // namespace velmora_products::direct
