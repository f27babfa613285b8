#include "velmora_products/direct/plan.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::direct {
namespace {

using velmora_core::CanonicalField;
using velmora_core::ModelId;
using velmora_models::PlotRecipeFetchMode;

// The .idx pattern of the surface pressure message.
constexpr std::string_view kSurfacePressurePattern = "PRES:surface";

bool is_smoke_field(CanonicalField field) {
  return field == CanonicalField::SmokeMassDensity || field == CanonicalField::ColumnIntegratedSmoke;
}

// The group of `product` in the pass's map, created on first use.
FetchGroup& group_for(std::map<std::string, FetchGroup>& groups, const std::string& product) {
  auto [it, inserted] = groups.try_emplace(product);
  if (inserted) it->second.fetch_product = product;
  return it->second;
}

void add_selector(FetchGroup& group, const FieldSelector& selector) {
  if (std::find(group.selectors.begin(), group.selectors.end(), selector) == group.selectors.end()) {
    group.selectors.push_back(selector);
  }
}

// The 2-D companion of a WRF 3-D history product: "d<digits>-hist3d" -> "d<digits>-hist2d",
// "d<digits>-future3d" -> "d<digits>-future2d" (read in ASCII lower case with "_" as "-");
// any other product is its own companion.
std::string wrf_companion_product(const std::string& base) {
  std::string text = velmora_core::text::ascii_lower(base);
  std::replace(text.begin(), text.end(), '_', '-');
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return base;
  const std::string_view head = std::string_view(text).substr(0, dash);
  const std::string_view tail = std::string_view(text).substr(dash + 1);
  const bool dataset = head.size() >= 2 && head[0] == 'd' &&
                       std::all_of(head.begin() + 1, head.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!dataset) return base;
  if (tail == "hist3d") return std::string(head) + "-hist2d";
  if (tail == "future3d") return std::string(head) + "-future2d";
  return base;
}

}  // namespace

std::vector<FieldSelector> PlannedDirectRecipe::selectors() const {
  std::vector<FieldSelector> out;
  out.reserve(plan.fields.size());
  for (const velmora_models::PlotRecipeField* field : plan.fields) {
    if (field != nullptr && field->selector) out.push_back(*field->selector);
  }
  return out;
}

tl::expected<std::vector<PlannedDirectRecipe>, DirectError> plan_direct_recipes(ModelId model,
                                                                                const std::vector<std::string>& slugs) {
  std::vector<PlannedDirectRecipe> planned;
  std::unordered_set<std::string> seen;
  for (const std::string& requested : slugs) {
    const velmora_models::PlotRecipe* recipe = velmora_models::plot_recipe(requested);
    if (recipe == nullptr) {
      return tl::make_unexpected(DirectError::plan(direct_text<DirectMessage::UnknownRecipe>(requested)));
    }
    if (!seen.insert(recipe->slug).second) continue;
    auto plan = velmora_models::plot_recipe_fetch_plan(recipe->slug, model);
    if (!plan) {
      if (const auto* unsupported = plan.error().get<velmora_models::model_error::UnsupportedPlotRecipeModel>()) {
        return tl::make_unexpected(DirectError::plan(direct_text<DirectMessage::RecipeNotSupported>(
            recipe->slug, velmora_core::slug(model), unsupported->reason)));
      }
      return tl::make_unexpected(DirectError::model(std::move(plan.error())));
    }
    // Grouping keys every field by its selector; the catalogue promises one on every plan field,
    // and a plan that breaks the promise is refused here rather than half grouped later.
    const bool all_selectors = std::all_of(plan->fields.begin(), plan->fields.end(),
                                           [](const auto* field) { return field != nullptr && field->selector; });
    if (!all_selectors) {
      return tl::make_unexpected(DirectError::plan(direct_text<DirectMessage::SelectorlessPlanField>()));
    }
    planned.push_back({recipe, std::move(*plan)});
  }
  return planned;
}

std::string canonical_fetch_product_for_selectors(const DirectBatchRequest& request, std::string_view product,
                                                  const std::vector<FieldSelector>& selectors) {
  if (const auto it = request.direct_product_overrides.find(std::string(product));
      it != request.direct_product_overrides.end()) {
    return it->second;
  }
  if (request.model == ModelId::Hrrr && product == "nat") {
    const bool smoke =
        std::any_of(selectors.begin(), selectors.end(), [](const FieldSelector& s) { return is_smoke_field(s.field); });
    return smoke ? "nat" : "sfc";
  }
  return std::string(product);
}

std::vector<FetchGroup> group_direct_fetches(const DirectBatchRequest& request,
                                             const std::vector<PlannedDirectRecipe>& planned) {
  std::map<std::string, FetchGroup> groups;
  // The groups that carry surface pressure for an isobaric fill (the below-ground mask).
  std::set<std::string> surface_pressure_groups;
  for (const PlannedDirectRecipe& recipe : planned) {
    const std::vector<FieldSelector> selectors = recipe.selectors();
    const std::string product = canonical_fetch_product_for_selectors(request, recipe.plan.product, selectors);
    FetchGroup& group = group_for(groups, product);
    group.planned_family_aliases.insert(recipe.plan.product);
    if (recipe.plan.mode != PlotRecipeFetchMode::WholeFileStructuredExtract) {
      for (std::string& pattern : recipe.plan.idx_patterns()) {
        if (std::find(group.idx_patterns.begin(), group.idx_patterns.end(), pattern) == group.idx_patterns.end()) {
          group.idx_patterns.push_back(std::move(pattern));
        }
      }
    }
    for (const FieldSelector& selector : selectors) add_selector(group, selector);

    // An isobaric fill also needs surface pressure, which masks the level where it lies below
    // the ground. On WRF it lives in the run's 2-D companion file; every other model carries it
    // in the file of the fill (its own group).
    const auto& fill = recipe.recipe->fill;
    if (fill != nullptr && fill->selector &&
        fill->selector->vertical.kind() == velmora_core::VerticalSelector::Kind::IsobaricHpa) {
      const std::string base = canonical_fetch_product_for_selectors(request, recipe.plan.product, {});
      const std::string companion = wrf_companion_product(base);
      const FieldSelector surface_pressure{CanonicalField::Pressure, velmora_core::VerticalSelector::surface(),
                                           velmora_core::FieldProduct::default_product()};
      const std::string companion_product =
          canonical_fetch_product_for_selectors(request, companion, {surface_pressure});
      FetchGroup& companion_group = group_for(groups, companion_product);
      companion_group.planned_family_aliases.insert(companion);
      add_selector(companion_group, surface_pressure);
      if (request.model != ModelId::WrfGdex) surface_pressure_groups.insert(companion_product);
    }
  }
  // A group fetched by .idx patterns fetches only what they name: its surface pressure is
  // named too. A group without patterns fetches the whole file, which holds it already (a
  // pattern would cut that down to a subset). WRF files carry no .idx inventory.
  for (const std::string& product : surface_pressure_groups) {
    FetchGroup& group = groups.at(product);
    if (!group.idx_patterns.empty() && std::find(group.idx_patterns.begin(), group.idx_patterns.end(),
                                                 kSurfacePressurePattern) == group.idx_patterns.end())
      group.idx_patterns.emplace_back(kSurfacePressurePattern);
  }
  // The map's keys are already in ascending byte order.
  std::vector<FetchGroup> out;
  out.reserve(groups.size());
  for (auto& [product, group] : groups) out.push_back(std::move(group));
  return out;
}

tl::expected<std::vector<FetchGroup>, DirectError> plan_direct_fetch_groups(const DirectBatchRequest& request) {
  auto planned = plan_direct_recipes(request.model, request.recipe_slugs);
  if (!planned) return tl::make_unexpected(std::move(planned.error()));
  return group_direct_fetches(request, *planned);
}

std::vector<std::string> recipe_slugs_depending_on_group(const std::vector<PlannedDirectRecipe>& planned,
                                                         const FetchGroup& group) {
  std::vector<std::string> out;
  for (const PlannedDirectRecipe& recipe : planned) {
    const std::vector<FieldSelector> selectors = recipe.selectors();
    const bool uses = std::any_of(selectors.begin(), selectors.end(), [&](const FieldSelector& s) {
      return std::find(group.selectors.begin(), group.selectors.end(), s) != group.selectors.end();
    });
    if (uses) out.push_back(recipe.recipe->slug);
  }
  return out;
}

void require_direct_fetch_groups(velmora_pipeline::ExecutionPlanBuilder& builder,
                                 const std::vector<FetchGroup>& groups) {
  const bool patterned =
      builder.source == velmora_core::SourceId::Aws || builder.source == velmora_core::SourceId::Google;
  for (const FetchGroup& group : groups) {
    for (const std::string& family : group.planned_family_aliases) {
      const velmora_pipeline::BundleRequirement requirement{velmora_core::CanonicalBundleDescriptor::NativeAnalysis,
                                                            builder.forecast_hour, group.fetch_product};
      if (patterned) {
        builder.require_with_logical_family_and_patterns(requirement, family, group.idx_patterns);
      } else {
        builder.require_with_logical_family(requirement, family);
      }
    }
  }
}

}  // namespace velmora_products::direct
