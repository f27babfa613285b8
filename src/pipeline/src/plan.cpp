/*
 * Collects the bundle requirements of one run into deduplicated planned bundles and turns them
 * into an execution plan. Both require_* calls funnel into record(), which builds a
 * CanonicalBundleId from the builder's run fields plus the requirement's forecast hour, family and
 * resolved native product. record() creates the PlannedBundle the first time that id is seen and
 * adds an alias for the request each time. build() can only be called on an rvalue; it moves the
 * bundles out in the container's iteration order and empties the builder. A fetch key is the id
 * without its family, so ExecutionPlan::fetch_keys() collapses bundles that differ only by family
 * into one fetch.
 */
#include "velmora_pipeline/plan.hpp"

#include <algorithm>
#include <utility>

#include "velmora_models/bundle_products.hpp"

namespace velmora_pipeline {

// An explicit native_product on the requirement wins; otherwise the model's default product for
// the family is used.
std::string resolved_native_product(velmora_core::ModelId model, const BundleRequirement& requirement) {
  if (requirement.native_product) return *requirement.native_product;
  return std::string(velmora_models::default_canonical_bundle_product(model, requirement.family));
}

namespace {

CanonicalBundleId record(ExecutionPlanBuilder& builder, const BundleRequirement& requirement,
                         PlannedFamilyAlias alias) {
  CanonicalBundleId id;
  id.model = builder.model;
  id.date_yyyymmdd = builder.date_yyyymmdd;
  id.hour_utc = builder.hour_utc;
  id.forecast_hour = requirement.forecast_hour;
  id.source = builder.source;
  id.bundle = requirement.family;
  id.native_product = resolved_native_product(builder.model, requirement);
  // Only the first requirement with a given id fills the planned_* fields. Later ones with the
  // same id only add aliases.
  auto it = builder.planned.find(id);
  if (it == builder.planned.end()) {
    PlannedBundle bundle;
    bundle.id = id;
    bundle.planned_product = id.native_product;
    bundle.planned_bundle = requirement.family;
    bundle.planned_family = requirement.family;
    it = builder.planned.emplace(id, std::move(bundle)).first;
  }
  it->second.aliases.insert(std::move(alias));
  return id;
}

}  // namespace

CanonicalBundleId ExecutionPlanBuilder::require_with_logical_family(const BundleRequirement& requirement,
                                                                    std::optional<std::string> logical_family) {
  return record(*this, requirement,
                PlannedFamilyAlias{requirement.family, requirement.native_product, std::move(logical_family), {}});
}

CanonicalBundleId ExecutionPlanBuilder::require_with_logical_family_and_patterns(
    const BundleRequirement& requirement, std::string logical_family, std::vector<std::string> variable_patterns) {
  std::vector<std::string> kept;
  kept.reserve(variable_patterns.size());
  // The loop keeps the first copy of each pattern, and the sort then orders them. For example,
  // {"b","a","b"} becomes {"b","a"} and then {"a","b"}, so equal pattern sets give equal aliases
  // whatever order they came in.
  for (auto& pattern : variable_patterns)
    if (std::find(kept.begin(), kept.end(), pattern) == kept.end()) kept.push_back(std::move(pattern));
  std::sort(kept.begin(), kept.end());
  return record(
      *this, requirement,
      PlannedFamilyAlias{requirement.family, requirement.native_product, std::move(logical_family), std::move(kept)});
}

// planned is cleared after the move because its moved-from entries would otherwise stay behind in
// the builder.
ExecutionPlan ExecutionPlanBuilder::build() && {
  ExecutionPlan plan;
  plan.date_yyyymmdd = std::move(date_yyyymmdd);
  plan.hour_utc = hour_utc;
  plan.forecast_hour = forecast_hour;
  plan.source = source;
  plan.model = model;
  plan.bundles.reserve(planned.size());
  for (auto& entry : planned) plan.bundles.push_back(std::move(entry.second));
  planned.clear();
  return plan;
}

// The family is left out, so two bundles for the same product and run share one key.
BundleFetchKey PlannedBundle::fetch_key() const {
  return BundleFetchKey{id.model, id.date_yyyymmdd, id.hour_utc, id.forecast_hour, id.source, id.native_product};
}

// Gathers each alias's logical family, plus the default product of any alias family that differs
// from the bundle's own. The std::set sorts the names and drops duplicates.
std::vector<std::string> PlannedBundle::planned_family_slugs() const {
  std::set<std::string> slugs;
  for (const auto& alias : aliases) {
    if (alias.logical_family) slugs.insert(*alias.logical_family);
    if (alias.family != id.bundle)
      slugs.insert(std::string(velmora_models::default_canonical_bundle_product(id.model, alias.family)));
  }
  return {slugs.begin(), slugs.end()};
}

// The set orders the keys and merges duplicates, so the result holds one key per distinct fetch.
std::vector<BundleFetchKey> ExecutionPlan::fetch_keys() const {
  std::set<BundleFetchKey> keys;
  for (const auto& bundle : bundles) keys.insert(bundle.fetch_key());
  return {keys.begin(), keys.end()};
}

}  // namespace velmora_pipeline
