// Route planning: one pass over the requested recipes. Heavy recipes go to the entraining-CAPE
// path (canonical) or are refused (fastest); a qualifying WRF run draws its own diagnostics; a
// GRIB2 candidate is taken in fastest mode always and in canonical mode only for gfs's exact
// candidates; everything else is computed (canonical) or refused (fastest).
#include <algorithm>

#include "messages.hpp"
#include "native_tables.hpp"
#include "velmora_core/text.hpp"
#include "velmora_products/derived/routes.hpp"

namespace velmora_products::derived {
namespace {

// Used when no surface product is given. It passes wrf_product_qualifies itself: "d612005"
// followed by "hist2d".
constexpr std::string_view kDefaultWrfProduct = "d612005-hist2d";

// The reason a heavy recipe is blocked in fastest mode.
std::string heavy_refusal(DerivedRecipe recipe) {
  return velmora_core::messages::format_message<DerivedMessage::HeavyFastestRefused>(slug(recipe));
}

// The reason any other recipe is blocked in fastest mode when no native route fits.
std::string no_fast_route(DerivedRecipe recipe) {
  return velmora_core::messages::format_message<DerivedMessage::NoFastRoute>(slug(recipe));
}

// Also true for empty text, so callers check lengths first.
bool ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Only these eight recipes can have a GRIB2 candidate. Every other recipe gets nullopt and skips
// the candidate step.
std::optional<NativeThermoKind> native_thermo_kind(DerivedRecipe recipe) noexcept {
  switch (recipe) {
    case DerivedRecipe::Sbcape: return NativeThermoKind::SbCape;
    case DerivedRecipe::Sbcin: return NativeThermoKind::SbCin;
    case DerivedRecipe::Sblcl: return NativeThermoKind::SbLcl;
    case DerivedRecipe::Mlcape: return NativeThermoKind::MlCape;
    case DerivedRecipe::Mlcin: return NativeThermoKind::MlCin;
    case DerivedRecipe::Mucape: return NativeThermoKind::MuCape;
    case DerivedRecipe::Mucin: return NativeThermoKind::MuCin;
    case DerivedRecipe::LiftedIndex: return NativeThermoKind::LiftedIndex;
    default: return std::nullopt;
  }
}

// The first spec in table order that matches both model and kind wins.
std::optional<NativeCandidateSpec> candidate_spec(velmora_core::ModelId model, NativeThermoKind kind) noexcept {
  for (const NativeCandidateSpec& spec : native_candidate_specs())
    if (spec.model == model && spec.kind == kind) return spec;
  return std::nullopt;
}

// Example trace: "D612005_HIST2D" becomes "d612005-hist2d" and splits at the first dash into
// "d612005" ('d' plus digits) and "hist2d", so it qualifies. "d01-d02" qualifies through the
// three-character 'd' plus digits tail. "d-hist2d" fails because the prefix is only "d", and
// "d01-d02-x" fails because its tail is "d02-x".
bool wrf_product_qualifies(std::string_view product) {
  if (product.empty()) return false;
  std::string text = velmora_core::text::ascii_lower(product);
  std::replace(text.begin(), text.end(), '_', '-');
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const std::string_view before = std::string_view(text).substr(0, dash);
  const std::string_view after = std::string_view(text).substr(dash + 1);
  if (before.size() < 2 || before.front() != 'd' || !ascii_digits(before.substr(1))) return false;
  if (after == "hist2d" || after == "future2d") return true;
  return after.size() == 3 && after.front() == 'd' && ascii_digits(after.substr(1));
}

PlannedDerivedSourceRoutes plan_native_thermo_routes_with_surface_product(
    velmora_core::ModelId model, std::span<const DerivedRecipe> recipes, SourceMode mode,
    const std::optional<std::string>& surface_product) {
  PlannedDerivedSourceRoutes plan;
  const bool fastest = mode == SourceMode::Fastest;
  const std::string wrf_product = surface_product ? *surface_product : std::string(kDefaultWrfProduct);
  // Only WrfGdex runs can use the WRF diagnostic rows, and only with a qualifying product.
  const bool wrf_qualifies = model == velmora_core::ModelId::WrfGdex && wrf_product_qualifies(wrf_product);
  // A blocked recipe is recorded with its slug and reason and is not added to planned.
  auto block = [&](DerivedRecipe recipe, std::string reason) {
    plan.blockers.push_back({std::string(slug(recipe)), DerivedSourceRoute::BlockedNoFastRoute, std::move(reason)});
  };
  // Each recipe takes the first route that fits, in this order: heavy, WRF diagnostic, GRIB2
  // candidate, then compute or refuse. planned keeps the request order of the routed recipes.
  for (DerivedRecipe recipe : recipes) {
    if (is_heavy(recipe)) {
      if (fastest) {
        block(recipe, heavy_refusal(recipe));
      } else {
        plan.planned.push_back(recipe);
        plan.heavy.push_back(recipe);
      }
      continue;
    }
    if (wrf_qualifies) {
      const auto rows = wrf_diagnostic_rows();
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.recipe == recipe; });
      if (row != rows.end()) {
        PlannedNativeThermoRoute route;
        // A WRF diagnostic is never a proxy and is always auto-eligible. It fetches the run's own
        // surface product.
        route.candidate = {std::string(row->label), std::string(row->detail), wrf_product, false, true};
        if (row->v_variable.empty())
          route.source = ModelDiagnosticSource{std::string(row->u_variable)};
        else
          route.source = ModelDiagnosticVectorSource{std::string(row->u_variable), std::string(row->v_variable)};
        route.source_route = DerivedSourceRoute::NativeExact;
        route.recipe = recipe;
        plan.planned.push_back(recipe);
        plan.native_routes.push_back(std::move(route));
        continue;
      }
    }
    if (const auto kind = native_thermo_kind(recipe)) {
      if (const auto spec = candidate_spec(model, *kind)) {
        // Fastest mode takes any candidate. Canonical mode takes only gfs candidates that are not
        // proxies; every other case falls through to compute.
        const bool take = fastest || (model == velmora_core::ModelId::Gfs && !spec->proxy);
        if (take) {
          PlannedNativeThermoRoute route;
          route.candidate = {std::string(spec->label), std::string(spec->detail), std::string(spec->fetch_product),
                             spec->proxy, spec->auto_eligible};
          route.source = GribCandidateSource{*kind};
          // A proxy candidate is labelled NativeProxy and an exact one NativeExact.
          route.source_route = spec->proxy ? DerivedSourceRoute::NativeProxy : DerivedSourceRoute::NativeExact;
          route.recipe = recipe;
          plan.planned.push_back(recipe);
          plan.native_routes.push_back(std::move(route));
          continue;
        }
      }
    }
    // Fallback: canonical mode computes the recipe from the volumes, and fastest mode refuses it.
    if (fastest) {
      block(recipe, no_fast_route(recipe));
    } else {
      plan.planned.push_back(recipe);
      plan.compute.push_back(recipe);
    }
  }
  return plan;
}

// Copies the route's candidate facts into the report. The semantics follow only the proxy flag.
NativeThermoArtifactReport native_thermo_artifact_report(const PlannedNativeThermoRoute& route) {
  NativeThermoArtifactReport report;
  report.recipe_slug = std::string(slug(route.recipe));
  report.source_route = route.source_route;
  report.semantics = route.candidate.proxy ? velmora_pipeline::NativeThermoSemantics::ProxyEquivalent
                                           : velmora_pipeline::NativeThermoSemantics::ExactEquivalent;
  report.auto_eligible = route.candidate.auto_eligible;
  report.native_label = route.candidate.label;
  report.native_detail = route.candidate.detail;
  report.native_fetch_product = route.candidate.fetch_product;
  return report;
}

}  // namespace velmora_products::derived
