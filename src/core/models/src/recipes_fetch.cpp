// Plot-recipe fetch plans: the fields to fetch, the product file, the fetch mode, and
// the per-model restrictions that block a field.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models_text.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/recipes_fetch.hpp"

namespace velmora_models {
namespace {

using detail::one_of;
using velmora_core::FieldProduct;
using velmora_core::ModelId;

// "{title}{middle}{model}{tail}": most reasons name the field's title and the model.
std::string say(const PlotRecipeField& f, std::string_view middle, ModelId model, std::string_view tail = "'") {
  // For example, a title "Composite Reflectivity" with middle " is not wired for model '" and the
  // default tail gives "Composite Reflectivity is not wired for model 'slug'"; the tail closes the
  // quote that the middle opened.
  std::string text = f.title;
  text += middle;
  text += velmora_core::slug(model);
  text += tail;
  return text;
}

// Used for reasons that name no model; the text is appended to the title as given.
std::string say(const PlotRecipeField& f, std::string_view rest) { return f.title + std::string(rest); }

// The outcome of a rule: no decision yet, the generic check, or a reason.
struct Decision {
  // Undecided lets the next rule run, Generic stops the rules and leaves only generic_check, and
  // Blocked ends with its reason. Generic and Undecided both reach generic_check in
  // plot_recipe_field_blocker, but Generic skips every rule that would come after it.
  enum class Kind { Undecided, Generic, Blocked } kind = Kind::Undecided;
  std::string reason;
  static Decision undecided() { return {}; }
  static Decision generic() { return {Kind::Generic, {}}; }
  static Decision blocked(std::string reason) { return {Kind::Blocked, std::move(reason)}; }
};

// Decides only the refs_spread_ and refs_probability_ keys: generic for REFS and blocked for every
// other model.
Decision refs_rule(const PlotRecipeField& f, ModelId m) {
  if (f.key.starts_with("refs_spread_") || f.key.starts_with("refs_probability_")) {
    if (m == ModelId::Refs) return Decision::generic();
    return Decision::blocked(say(f,
                                 " is only verified for REFS enspost fields right now; do not route this recipe "
                                 "through model '",
                                 m));
  }
  return Decision::undecided();
}

bool href_key(std::string_view key) {
  return key.starts_with("href_mean_") || key.starts_with("href_spread_") || key.starts_with("href_probability_");
}

// Acts only when the model is HREF, where it admits the three href_ key families and blocks every
// other field. For other models it decides nothing, so their href_ keys fall through to
// ensemble_source_rules.
Decision href_only_rule(const PlotRecipeField& f, ModelId m) {
  if (m != ModelId::Href) return Decision::undecided();
  if (href_key(f.key)) return Decision::generic();
  return Decision::blocked(say(f,
                               " is not yet wired for HREF; HREF support is currently limited to explicit "
                               "`href_sprd_*`, `href_prob_*`, and `href_mean_*` ensprod recipes"));
}

// Rules 3 to 7: ensemble fields of one source only.
Decision ensemble_source_rules(const PlotRecipeField& f, ModelId m) {
  auto only = [&](std::string_view what) {
    return Decision::blocked(say(f,
                                 std::string(" is only verified for ") + std::string(what) +
                                     " right now; do not route this recipe through model '",
                                 m));
  };
  // These prefixes are blocked outright because an HREF request never gets this far: in both call
  // orders, href_only_rule or refs_rule has already decided every HREF field.
  if (f.key.starts_with("href_mean_")) return only("HREF ensprod mean fields");
  if (f.key.starts_with("href_spread_")) return only("HREF ensprod spread fields");
  if (f.key.starts_with("href_probability_")) return only("HREF ensprod probability fields");
  // Each remaining family is generic only on its own model; for example, a gefs_spread_ field
  // requested for GFS is blocked with the GEFS reason.
  if (f.key.starts_with("gefs_mean_") || f.key.starts_with("gefs_spread_")) {
    return m == ModelId::Gefs ? Decision::generic() : only("GEFS native geavg/gespr fields");
  }
  if (f.key.starts_with("aigefs_spread_")) {
    return m == ModelId::Aigefs ? Decision::generic() : only("AI-GEFS ensstat spread fields");
  }
  if (f.key.starts_with("hgefs_spread_")) {
    return m == ModelId::Hgefs ? Decision::generic() : only("HGEFS ensstat spread fields");
  }
  if (f.key.starts_with("sref_probability_")) {
    return m == ModelId::Sref ? Decision::generic() : only("SREF ensprod probability fields");
  }
  return Decision::undecided();
}

Decision pressure_rules(const PlotRecipeField& f, ModelId m) {
  // RTMA, URMA and NBM refuse every pressure-family field before any key is examined.
  if (one_of(m, {ModelId::Rtma, ModelId::Urma, ModelId::Nbm})) {
    return Decision::blocked(say(f, " requires an isobaric-pressure product; model '", m,
                                 "' is currently wired only through surface/core grids in velmora v0.5"));
  }
  // Keys are matched exactly, not by prefix. For models outside the listed sets, these keys stay
  // undecided and go on to generic_check.
  if (one_of(f.key, {"absolute_vorticity_200mb", "absolute_vorticity_300mb", "absolute_vorticity_500mb",
                     "absolute_vorticity_700mb", "absolute_vorticity_850mb"})) {
    if (one_of(m, {ModelId::Aigfs, ModelId::Aigefs, ModelId::Rap, ModelId::Nam, ModelId::Hiresw, ModelId::Sref})) {
      return Decision::blocked(say(f, " is not verified for model '", m,
                                   "' in the v0.5 compatibility path; keep vorticity recipes conservative until "
                                   "the GRIB signature is checked"));
    }
    if (m == ModelId::EcmwfOpenData) {
      return Decision::blocked(
          say(f, " is not present in the ECMWF open-data 'oper' pressure product currently wired by velmora-models"));
    }
    if (m == ModelId::Aifs) {
      return Decision::blocked(
          say(f, " is not present in the Earth2Archive AIFS NetCDF schema currently wired by velmora-models"));
    }
  }
  // Dewpoint works the same way: GFS, GEFS and the ECMWF open-data model get reasons that name
  // their wired file, and the listed others share one reason.
  if (one_of(f.key, {"dewpoint_700mb", "dewpoint_850mb"})) {
    if (m == ModelId::Gfs) {
      return Decision::blocked(say(f,
                                   " is not present in the GFS 0.25-degree pgrb2 file currently wired by "
                                   "velmora-models; keep it blocked until a verified direct field or derived "
                                   "dewpoint path is implemented"));
    }
    if (one_of(m, {ModelId::Gdas, ModelId::Aigfs, ModelId::Aigefs, ModelId::Rap, ModelId::Nam, ModelId::Hiresw,
                   ModelId::Sref})) {
      return Decision::blocked(say(f, " is not verified as a direct pressure-level dewpoint field for model '", m,
                                   "'; use RH/TMP or add a model-specific derived dewpoint path"));
    }
    if (m == ModelId::Gefs) {
      return Decision::blocked(say(f,
                                   " is not present in the GEFS 0.5-degree pgrb2ap5 member files currently wired "
                                   "by velmora-models; use RH/TMP or add derived dewpoint support for this model"));
    }
    if (m == ModelId::EcmwfOpenData) {
      return Decision::blocked(say(f,
                                   " is not present in the ECMWF open-data 'oper' pressure product currently "
                                   "wired by velmora-models; use RH/TMP or add derived dewpoint support for this "
                                   "model"));
    }
  }
  return Decision::undecided();
}

Decision surface_rules(const PlotRecipeField& f, ModelId m) {
  const bool hrrr = m == ModelId::Hrrr;
  // Blocked for every model, as are one_hour_qpf and the three derived 2 m fields below; for
  // those, only the wording depends on whether the model is HRRR.
  if (f.key == "lightning_flash_density") {
    return Decision::blocked(
        "Verified HRRR surface files expose LTNGSD at 1 m and 2 m AGL as discipline 0/category 17/number 0 "
        "Lightning Strike Density [m^-2 s^-1], plus LTNG as discipline 0/category 17/number 192 Lightning "
        "[non-dim]; HRRR does not expose the flash-density parameters 2/3/4, so wiring this slug would mislabel "
        "strike density or a lightning flag.");
  }
  if (f.key == "one_hour_qpf") {
    if (hrrr) {
      return Decision::blocked(
          "1h QPF is handled honestly in the HRRR windowed lane as 'qpf_1h' (legacy plot-recipe slug '1h_qpf'); "
          "do not treat it as a native/direct APCP recipe.");
    }
    return Decision::blocked(
        "1h QPF is not yet exposed as a generic native recipe because APCP accumulation windows vary by model and "
        "forecast hour.");
  }
  // Generic only for NBM and blocked for every other model.
  if (f.key == "probability_of_precipitation") {
    if (m == ModelId::Nbm) return Decision::generic();
    return Decision::blocked(say(f,
                                 " is only verified for NBM core APCP probability fields right now; add a "
                                 "model-specific idx/GRIB signature test before exposing it for '",
                                 m));
  }
  if (f.key == "theta_e_2m_agl") {
    return Decision::blocked(
        hrrr ? "2m Theta-e is surface-derived rather than native; HRRR exposes it through the derived product "
               "'theta_e_2m_10m_winds' (legacy plot-recipe slug '2m_theta_e_10m_winds'), not as a direct/native "
               "GRIB recipe."
             : "2m Theta-e is surface-derived rather than native; the direct/native recipe registry does not yet "
               "wire the required PSFC/T2/SPFH/U10/V10 dependency bundle into one renderable product");
  }
  if (f.key == "heat_index_2m_agl") {
    return Decision::blocked(
        hrrr ? "2m Heat Index is surface-derived rather than native; HRRR exposes it through the derived product "
               "'heat_index_2m' (legacy plot-recipe slug '2m_heat_index'), not as a direct/native GRIB recipe."
             : "2m Heat Index is surface-derived rather than native; the direct/native recipe registry does not yet "
               "wire the required T2/SPFH/U10/V10 dependency bundle into one renderable product");
  }
  if (f.key == "wind_chill_2m_agl") {
    return Decision::blocked(
        hrrr ? "2m Wind Chill is surface-derived rather than native; HRRR exposes it through the derived product "
               "'wind_chill_2m' (legacy plot-recipe slug '2m_wind_chill'), not as a direct/native GRIB recipe."
             : "2m Wind Chill is surface-derived rather than native; the direct/native recipe registry does not yet "
               "wire the required T2/U10/V10 dependency bundle into one renderable product");
  }
  // Only WrfGdex and Aifs are refused; other models leave visibility undecided.
  if (f.key == "visibility_surface") {
    if (m == ModelId::WrfGdex) {
      return Decision::blocked(
          "Visibility is not part of the current WRF/GDEX one-off path; no verified wrfout visibility field is "
          "wired yet");
    }
    if (m == ModelId::Aifs) {
      return Decision::blocked(say(f, " is not present in the current Earth2Archive AIFS NetCDF schema"));
    }
  }
  if (f.key == "wind_gust_10m_agl" && m == ModelId::Aifs) {
    return Decision::blocked(say(f, " is not present in the current Earth2Archive AIFS NetCDF schema"));
  }
  if (one_of(f.key, {"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover"}) && m == ModelId::Aifs) {
    return Decision::blocked(say(
        f, " is not present in the current Earth2Archive AIFS NetCDF schema; total cloud cover is available as tcc"));
  }
  return Decision::undecided();
}

Decision native_rules(const PlotRecipeField& f, ModelId m) {
  // The order differs from the surface and pressure path in decide: href_only_rule runs before
  // refs_rule, so an HREF request for a refs_ field gets the HREF reason here and the REFS reason
  // there.
  if (Decision d = href_only_rule(f, m); d.kind != Decision::Kind::Undecided) return d;
  if (Decision d = refs_rule(f, m); d.kind != Decision::Kind::Undecided) return d;
  if (Decision d = ensemble_source_rules(f, m); d.kind != Decision::Kind::Undecided) return d;
  // The three convective keys are refused for every model outside the eight listed.
  if (one_of(f.key, {"composite_reflectivity", "radar_reflectivity_1km_agl", "updraft_helicity"}) &&
      !one_of(m, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Hgefs, ModelId::RrfsA, ModelId::RrfsPublic, ModelId::Refs,
                  ModelId::RrfsFireWx, ModelId::WrfGdex})) {
    return Decision::blocked(say(f, " is not wired for model '", m,
                                 "'; velmora-models only has native convective product fetch planning for "
                                 "HRRR/RRFS-A right now"));
  }
  // The set of models admitted for the infrared key and the smoke keys below.
  const bool hrrr_like = one_of(m, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Hgefs, ModelId::Refs, ModelId::WrfGdex});
  if (f.key == "simulated_infrared_brightness_temperature" && !hrrr_like) {
    return Decision::blocked(say(f,
                                 " is only verified and wired for HRRR right now; the native GRIB signature is not "
                                 "verified yet for model '",
                                 m));
  }
  if (one_of(f.key, {"smoke_mass_density_8m_agl", "column_integrated_smoke"})) {
    // RRFS models are refused first, then any other model outside hrrr_like; the two reasons
    // differ only in wording.
    if (one_of(m, {ModelId::RrfsA, ModelId::RrfsPublic, ModelId::RrfsFireWx})) {
      return Decision::blocked(say(f,
                                   " is only verified and wired for HRRR wrfnat right now; the native GRIB "
                                   "signature is not verified yet for model '",
                                   m));
    }
    if (!hrrr_like) {
      return Decision::blocked(say(f,
                                   " is only verified and wired for HRRR wrfnat right now; the native smoke GRIB "
                                   "signature is not verified yet for model '",
                                   m));
    }
  }
  return Decision::undecided();
}

std::string generic_check(const PlotRecipeField& f, ModelId m) {
  if (!f.selector) return "recipe field does not yet have a velmora-models FieldSelector binding";
  if (!selector_supported_for_model(*f.selector, m)) {
    return "selector '" + velmora_core::to_string(*f.selector) + "' is not yet supported for model '" +
           std::string(velmora_core::slug(m)) + "' by the velmora registry/extractor path";
  }
  // An empty string means the field passes.
  return {};
}

Decision decide(const PlotRecipeField& f, ModelId m) {
  // Surface and pressure fields run the three key-family rules and then their own family's rules;
  // subhourly fields skip every rule and get only the generic check.
  switch (f.family) {
    case RecipeFieldFamily::Surface:
    case RecipeFieldFamily::Pressure: {
      if (Decision d = refs_rule(f, m); d.kind != Decision::Kind::Undecided) return d;
      if (Decision d = href_only_rule(f, m); d.kind != Decision::Kind::Undecided) return d;
      if (Decision d = ensemble_source_rules(f, m); d.kind != Decision::Kind::Undecided) return d;
      return f.family == RecipeFieldFamily::Pressure ? pressure_rules(f, m) : surface_rules(f, m);
    }
    case RecipeFieldFamily::Native: return native_rules(f, m);
    case RecipeFieldFamily::Subhourly: return Decision::generic();
  }
  // Reached only by a family value outside the four cases.
  return Decision::generic();
}

// Product kinds of the plan's fields (fields without selector count as none).
struct Kinds {
  bool native = false;
  bool surface = false;
  bool probability = false;
  bool mean = false;
  bool spread = false;
  bool non_default = false;
};

// native and surface come from the family and are counted for every field; the product-kind flags
// need a selector. spread covers both spread and standard deviation, and any kind other than
// Default, including Probability, sets non_default.
Kinds kinds_of(const std::vector<const PlotRecipeField*>& fields) {
  Kinds k;
  for (const PlotRecipeField* f : fields) {
    k.native |= f->family == RecipeFieldFamily::Native;
    k.surface |= f->family == RecipeFieldFamily::Surface;
    if (!f->selector) continue;
    const auto kind = f->selector->product.kind();
    k.probability |= kind == FieldProduct::Kind::Probability;
    k.mean |= kind == FieldProduct::Kind::EnsembleMean;
    k.spread |= kind == FieldProduct::Kind::EnsembleSpread || kind == FieldProduct::Kind::EnsembleStandardDeviation;
    k.non_default |= kind != FieldProduct::Kind::Default;
  }
  return k;
}

// True for an empty list.
bool all_keys_in(const std::vector<const PlotRecipeField*>& fields, std::initializer_list<std::string_view> keys) {
  for (const PlotRecipeField* f : fields) {
    if (!one_of(f->key, keys)) return false;
  }
  return true;
}

std::string product_for(ModelId m, const std::vector<const PlotRecipeField*>& fields) {
  // The file is chosen from which kinds appear anywhere in the plan, tested in the order written.
  // For GEFS, spread wins over mean, so a plan holding both fetches gespr; for HRRR, one native
  // field selects "nat" even alongside surface fields.
  const Kinds k = kinds_of(fields);
  switch (m) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: return k.native ? "nat" : k.surface ? "sfc" : "prs";
    case ModelId::Gfs:
    case ModelId::Gdas: return "pgrb2.0p25";
    case ModelId::Gefs: return k.spread ? "pgrb2ap5/gespr" : k.mean ? "pgrb2ap5/geavg" : "pgrb2ap5/gec00";
    case ModelId::Aigfs: return k.surface ? "sfc" : "pres";
    case ModelId::Aigefs:
    case ModelId::Hgefs: return std::string(k.surface ? "sfc" : "pres") + (k.spread ? "/spr" : "/avg");
    case ModelId::EcmwfOpenData:
    case ModelId::Aifs: return "oper";
    case ModelId::Rap: return "awp130pgrb";
    case ModelId::Nam: return "awip12";
    case ModelId::Hiresw: return "arw_2p5km/conus";
    case ModelId::Href:
      return k.mean ? "ensprod/conus/mean" : k.probability ? "ensprod/conus/prob" : "ensprod/conus/sprd";
    case ModelId::Sref: return k.probability ? "ensprod/pgrb212/prob_3hrly" : "arw/ctl/pgrb132";
    case ModelId::Rtma:
    case ModelId::Urma: return "2dvaranl_ndfd";
    // Any non-Default product kind moves NBM from the core file to the qmd file.
    case ModelId::Nbm: return k.non_default ? "qmd/co" : "core/co";
    case ModelId::RrfsA: return k.native ? "prs-conus" : k.surface ? "nat-na" : "prs-conus";
    case ModelId::RrfsPublic: return (k.native || k.surface) ? "2dfld-conus" : "prs-conus";
    case ModelId::Refs:
      return k.probability ? "prob-conus" : k.spread ? "sprd-conus" : k.native ? "pmmn-conus" : "mean-conus";
    case ModelId::RrfsFireWx: return (k.native || k.surface) ? "2dfld-firewx" : "prs-firewx";
    // Tested in order: a plan of reflectivity fields only uses hist2d, any updraft helicity or a
    // plan of cloud-cover fields only uses hist3d, and otherwise surface fields without native
    // ones pick hist2d.
    case ModelId::WrfGdex: {
      if (all_keys_in(fields, {"composite_reflectivity", "radar_reflectivity_1km_agl"})) return "d612005-hist2d";
      for (const PlotRecipeField* f : fields) {
        if (f->key == "updraft_helicity") return "d612005-hist3d";
      }
      if (all_keys_in(fields, {"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover", "total_cloud_cover"})) {
        return "d612005-hist3d";
      }
      return (k.surface && !k.native) ? "d612005-hist2d" : "d612005-hist3d";
    }
  }
  // Reached only by a model value outside the cases.
  return {};
}

}  // namespace

std::string_view to_string(PlotRecipeFetchPolicy policy) noexcept {
  return policy == PlotRecipeFetchPolicy::WholeFile ? "WholeFile" : "PreferIndexedSubset";
}

std::string_view to_string(PlotRecipeFetchMode mode) noexcept {
  return mode == PlotRecipeFetchMode::WholeFileStructuredExtract ? "WholeFileStructuredExtract" : "IndexedSubset";
}

std::vector<std::string> PlotRecipeFetchPlan::idx_patterns() const {
  std::vector<std::string> out;
  for (const PlotRecipeField* f : fields) {
    for (const std::string& p : f->idx_patterns) {
      bool seen = false;
      // Deduplicates by exact string, keeping the first occurrence of each pattern in field order.
      for (const std::string& q : out) seen = seen || q == p;
      if (!seen) out.push_back(p);
    }
  }
  return out;
}

std::string plot_recipe_field_blocker(const PlotRecipeField& field, ModelId model) {
  const Decision d = decide(field, model);
  // Only a Blocked decision supplies its own reason; otherwise generic_check decides, and its
  // empty result means the field can be fetched.
  if (d.kind == Decision::Kind::Blocked) return d.reason;
  return generic_check(field, model);
}

tl::expected<PlotRecipeFetchPlan, ModelError> plot_recipe_fetch_plan(std::string_view name, ModelId model) {
  const PlotRecipe* recipe = plot_recipe(name);
  // The error carries the name as given, not its normalised form.
  if (recipe == nullptr) return tl::unexpected(ModelError::unknown_plot_recipe(std::string(name)));

  std::vector<const PlotRecipeField*> candidates;
  // These two slugs expand into field lists in place of a single fill; every other recipe
  // contributes its fill.
  if (recipe->slug == "cloud_cover_levels") {
    for (const PlotRecipeField* f : cloud_cover_level_fields()) candidates.push_back(f);
  } else if (recipe->slug == "precipitation_type") {
    for (const PlotRecipeField* f : precipitation_type_fields()) candidates.push_back(f);
  } else {
    candidates.push_back(recipe->fill);
  }
  // Contour and wind-barb fields are optional and skipped when null.
  for (const PlotRecipeField* f : {recipe->contour, recipe->barb_u, recipe->barb_v}) {
    if (f != nullptr) candidates.push_back(f);
  }
  std::vector<const PlotRecipeField*> fields;
  for (const PlotRecipeField* f : candidates) {
    bool seen = false;
    // Duplicates are detected by key, so a field that fills two roles is kept once, at its first
    // position.
    for (const PlotRecipeField* g : fields) seen = seen || g->key == f->key;
    if (!seen) fields.push_back(f);
  }

  // Blockers grouped by reason, groups in order of first occurrence.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  // Fields sharing a reason are listed together: blockers A with r1, B with r2 and C with r1 give
  // "A, C: r1; B: r2".
  for (const PlotRecipeField* f : fields) {
    std::string reason = plot_recipe_field_blocker(*f, model);
    if (reason.empty()) continue;
    auto it = groups.begin();
    while (it != groups.end() && it->first != reason) ++it;
    if (it == groups.end()) {
      groups.emplace_back(std::move(reason), std::vector<std::string>{f->title});
    } else {
      it->second.push_back(f->title);
    }
  }
  // Every blocked field is reported at once instead of stopping at the first.
  if (!groups.empty()) {
    std::string text;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) text += "; ";
      for (std::size_t t = 0; t < groups[g].second.size(); ++t) {
        if (t > 0) text += ", ";
        text += groups[g].second[t];
      }
      text += ": ";
      text += groups[g].first;
    }
    return tl::unexpected(ModelError::unsupported_plot_recipe_model(recipe->slug, model, std::move(text)));
  }

  PlotRecipeFetchPlan plan;
  plan.recipe = recipe->slug;
  // product_for must run before the deduplicated fields are moved into the plan.
  plan.product = product_for(model, fields);
  plan.fields = std::move(fields);
  plan.model = model;
  // These three models always fetch and extract from the whole file; all others prefer an indexed
  // subset.
  const bool whole = one_of(model, {ModelId::EcmwfOpenData, ModelId::Aifs, ModelId::WrfGdex});
  plan.policy = whole ? PlotRecipeFetchPolicy::WholeFile : PlotRecipeFetchPolicy::PreferIndexedSubset;
  plan.mode = whole ? PlotRecipeFetchMode::WholeFileStructuredExtract : PlotRecipeFetchMode::IndexedSubset;
  return plan;
}

}  // namespace velmora_models
