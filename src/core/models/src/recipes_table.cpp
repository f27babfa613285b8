// The plot-recipe table: every recipe in catalogue order and the field records they
// share. Fields are made by key; a key made twice must describe the same field, and the
// second request returns the first record (checked by the recipe tests).

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora_core/text.hpp"
#include "velmora_models/recipes.hpp"

namespace velmora_models {
namespace {

// The catalogue's storage: fields by key (stable addresses), recipes in order, and the
// two component lists.
struct Table {
  // Records live in a deque because emplace_back on a deque never moves existing elements. The
  // pointers kept in by_key_, in each PlotRecipe and in the two lists below therefore stay valid
  // as more fields are added; a vector could reallocate and leave them dangling.
  std::deque<PlotRecipeField> fields;
  // Catalogue order is the order in which build() calls Builder::recipe; nothing sorts or
  // deduplicates slugs afterwards.
  std::vector<PlotRecipe> recipes;
  // Filled in build() in the order rain, freezing rain, ice pellets, snow; each entry points into
  // fields.
  std::vector<const PlotRecipeField*> precipitation_types;
  // Filled in build() in the order low, middle, high; each entry points into fields.
  std::vector<const PlotRecipeField*> cloud_layers;
};

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::ProbabilitySelection;
using velmora_core::VerticalSelector;
using F = CanonicalField;
using Fam = RecipeFieldFamily;
using Kind = RecipeLevelKind;
using S = RecipeStyle;

// ------------------------------------------------------------------ statistics
// The statistical product of a field, with the parts of its key and titles.
struct Stat {
  // Goes into the FieldSelector of every field made with this statistic, next to the canonical
  // field and vertical selector.
  FieldProduct product;
  std::string key_prefix;    // "gefs_mean_", "qmd_", ...
  std::string key_suffix;    // "_stddev", "_p05", "_lt_270p928k", ...
  std::string label;         // "GEFS", "NBM QMD", ...
  std::string title_suffix;  // " Mean", " Spread", " P05", ...
};

// No statistic: empty key parts and an empty label, which make() takes as the sign to use the bare
// quantity as the title.
Stat plain() { return {FieldProduct(), "", "", "", ""}; }
Stat gefs_mean() { return {FieldProduct::ensemble_mean(), "gefs_mean_", "", "GEFS", " Mean"}; }
// Example: height(500, gefs_spread()) gives key "gefs_spread_height_500mb_stddev" and title "GEFS
// 500mb Height Spread".
Stat gefs_spread() {
  return {FieldProduct::ensemble_standard_deviation(), "gefs_spread_", "_stddev", "GEFS", " Spread"};
}
// Same standard-deviation product and "_stddev" suffix as GEFS, with a caller-given prefix:
// ai_spread("aigefs", "AI-GEFS") on t2 gives key "aigefs_spread_temperature_2m_agl_stddev".
Stat ai_spread(const std::string& prefix, const std::string& label) {
  return {FieldProduct::ensemble_standard_deviation(), prefix + "_spread_", "_stddev", label, " Spread"};
}
// Unlike ai_spread, this uses the ensemble_spread product and no key suffix, so cam_spread("href",
// "HREF") on t2 gives key "href_spread_temperature_2m_agl".
Stat cam_spread(const std::string& prefix, const std::string& label) {
  return {FieldProduct::ensemble_spread(), prefix + "_spread_", "", label, " Spread"};
}
Stat href_mean() { return {FieldProduct::ensemble_mean(), "href_mean_", "", "HREF", " Mean"}; }
// The prefix and suffix wrap the base key, so t2(qmd_mean()) becomes "qmd_temperature_2m_agl_mean"
// with title "NBM QMD 2m AGL Temperature Mean".
Stat qmd_mean() { return {FieldProduct::ensemble_mean(), "qmd_", "_mean", "NBM QMD", " Mean"}; }
Stat qmd_stddev() { return {FieldProduct::ensemble_standard_deviation(), "qmd_", "_stddev", "NBM QMD", " Std Dev"}; }
// The percentile is padded to two digits in both key and title, so 5 gives "_p05" and " P05". The
// cast to uint8 keeps the value for the 5 to 95 used here.
Stat qmd_percentile(int p) {
  const std::string two = velmora_core::text::zero_pad(p, 2);
  return {FieldProduct::percentile(static_cast<std::uint8_t>(p)), "qmd_", "_p" + two, "NBM QMD", " P" + two};
}

// A threshold as written in slugs and keys ("270p928") and its value in thousandths.
struct Threshold {
  std::string text;        // "270p928"
  std::int64_t milli = 0;  // 270928
  std::string shown;       // "270.928"
};

// Parses "<whole>p<fraction>" or a bare integer. For "8p7456", whole is "8" and frac is "7456";
// the first three digits give 8745, the fourth digit 6 rounds up to 8746, and shown is "8.7456". A
// bare "1609" pads to "0000", giving 1609000 with shown left as "1609".
Threshold threshold(const std::string& text) {
  Threshold t{text, 0, text};
  const auto p = text.find('p');
  // Without a 'p' the whole text is the integer part. std::stoll throws std::invalid_argument if
  // that part is empty or does not start with a number.
  std::string whole = p == std::string::npos ? text : text.substr(0, p);
  std::string frac = p == std::string::npos ? "" : text.substr(p + 1);
  if (p != std::string::npos) t.shown = whole + "." + frac;
  // Thousandths, rounded half away from zero when the slug carries more digits.
  std::string digits = frac;
  while (digits.size() < 4) digits += '0';
  // Padding to four digits lets substr(0, 3) and digits[3] be read even for short fractions:
  // "12p7" pads to "7000" and gives 12700 with no rounding.
  std::int64_t milli = std::stoll(whole) * 1000 + std::stoll(digits.substr(0, 3));
  // Only the fourth fractional digit is looked at. "28p8089" gives 28808 plus 1 for the 9, so
  // 28809; any digits after the fourth are dropped.
  if (digits[3] >= '5') milli += 1;
  t.milli = milli;
  return t;
}

// Probability of exceeding (above) or staying under (below) a threshold.
// `unit` is the key unit ("k", "mm", "m", "ms" or "" for helicity); `shown_unit` the title's.
Stat probability(const std::string& prefix, const std::string& label, bool above, const std::string& t_text,
                 const std::string& unit, const std::string& shown_unit) {
  // The selector limit uses the rounded thousandths, while the key and title keep the text as
  // written.
  const Threshold t = threshold(t_text);
  ProbabilitySelection sel;
  // "Above" sets only the lower limit and "below" only the upper, leaving the other limit at
  // ProbabilitySelection's default.
  if (above) {
    sel.lower_limit_milli = t.milli;
  } else {
    sel.upper_limit_milli = t.milli;
  }
  // Example: below "270p928" with shown unit "K" gives the title suffix " < 270.928 K". Helicity
  // passes an empty shown unit and gets " > 25".
  std::string title = std::string(above ? " > " : " < ") + t.shown;
  if (!shown_unit.empty()) title += " " + shown_unit;
  // The key suffix keeps the raw slug text plus the key unit. Below "270p928" with unit "k" gives
  // prefix "qmd_probability_" and suffix "_lt_270p928k".
  return {FieldProduct::probability(sel), prefix + "probability_", std::string(above ? "_gt_" : "_lt_") + t_text + unit,
          label, title};
}

// ------------------------------------------------------------------ builder
class Builder {
 public:
  // Holds a reference, so the Table must outlive the Builder; build() keeps both in scope
  // together.
  explicit Builder(Table& table) : table_(table) {}

  // Returns the record for key, creating it on the first request. A later request with the same
  // key returns the first record unchanged and ignores every other argument, so the first call for
  // a key decides its title, selector, patterns and level.
  const PlotRecipeField* field(std::string key, std::string title, std::optional<FieldSelector> selector,
                               std::optional<std::uint32_t> level_value, std::vector<std::string> patterns, Fam family,
                               Kind kind) {
    // Duplicate keys end here, which is how fill and contour asking for the same field come to
    // share one pointer.
    if (auto it = by_key_.find(key); it != by_key_.end()) return it->second;
    // Appends first and fills in place, so the record already sits at its final address in the
    // deque.
    PlotRecipeField& f = table_.fields.emplace_back();
    f.key = std::move(key);
    f.title = std::move(title);
    f.selector = selector;
    f.level_value = level_value;
    f.idx_patterns = std::move(patterns);
    f.family = family;
    f.level_kind = kind;
    // The map key is copied from f.key after the move, because the parameter key is empty by now.
    by_key_.emplace(f.key, &f);
    return &f;
  }

  // Appends a recipe with no check for duplicate slugs. Field pointers are not owned and point
  // into table_.fields; layers left out stay nullptr.
  void recipe(std::string slug, std::string title, S style, const PlotRecipeField* fill,
              const PlotRecipeField* contour = nullptr, const PlotRecipeField* barb_u = nullptr,
              const PlotRecipeField* barb_v = nullptr) {
    PlotRecipe& r = table_.recipes.emplace_back();
    r.slug = std::move(slug);
    r.title = std::move(title);
    r.style = style;
    r.fill = fill;
    r.contour = contour;
    r.barb_u = barb_u;
    r.barb_v = barb_v;
  }

  // ---- fields by quantity; `st` adds the ensemble statistic to key, title and selector.
  // `quantity` is the title's quantity ("500mb Height"); probability titles may use a
  // shorter one (REFS, HREF and SREF leave "AGL" out), given as `prob_quantity`.
  const PlotRecipeField* make(const std::string& base_key, const std::string& quantity, const Stat& st, F canonical,
                              VerticalSelector vertical, std::optional<std::uint32_t> level_value,
                              std::vector<std::string> patterns, Fam family, Kind kind,
                              const std::string& prob_quantity = "") {
    // Three title shapes: plain gives the quantity; probability gives "<label> Probability
    // <quantity><suffix>"; any other statistic gives "<label> <quantity><suffix>".
    std::string title;
    if (st.label.empty()) {
      title = quantity;
    } else if (st.product.kind() == FieldProduct::Kind::Probability) {
      title = st.label + " Probability " + (prob_quantity.empty() ? quantity : prob_quantity) + st.title_suffix;
    } else {
      title = st.label + " " + quantity + st.title_suffix;
    }
    // The key is prefix + base + suffix, for example "qmd_" + "temperature_2m_agl" + "_p05". This
    // key is what decides reuse in field().
    return field(st.key_prefix + base_key + st.key_suffix, std::move(title),
                 FieldSelector{canonical, vertical, st.product}, level_value, std::move(patterns), family, kind);
  }

  const PlotRecipeField* iso(const std::string& what, F canonical, int hpa, const std::string& var,
                             const Stat& st = plain(), const std::string& prob_quantity = "") {
    // names.at throws std::out_of_range for any `what` not listed here.
    static const std::unordered_map<std::string, std::string> names = {{"height", "Height"},
                                                                       {"u", "U Wind"},
                                                                       {"v", "V Wind"},
                                                                       {"temperature", "Temperature"},
                                                                       {"rh", "Relative Humidity"},
                                                                       {"dewpoint", "Dewpoint"},
                                                                       {"absolute_vorticity", "Absolute Vorticity"}};
    // Example: iso("height", ..., 500, "HGT") gives base key "height_500mb", title "500mb Height",
    // level value 500 and pattern "HGT:500 mb".
    const std::string level = std::to_string(hpa) + "mb";
    return make(what + "_" + level, level + " " + names.at(what), st, canonical,
                VerticalSelector::isobaric_hpa(static_cast<std::uint16_t>(hpa)), static_cast<std::uint32_t>(hpa),
                {var + ":" + std::to_string(hpa) + " mb"}, Fam::Pressure, Kind::Isobaric, prob_quantity);
  }

  // These four wrappers pass no prob_quantity, so probability titles keep the full quantity, such
  // as "850mb Temperature".
  const PlotRecipeField* height(int hpa, const Stat& st = plain()) {
    return iso("height", F::GeopotentialHeight, hpa, "HGT", st);
  }
  const PlotRecipeField* u(int hpa, const Stat& st = plain()) { return iso("u", F::UWind, hpa, "UGRD", st); }
  const PlotRecipeField* v(int hpa, const Stat& st = plain()) { return iso("v", F::VWind, hpa, "VGRD", st); }
  const PlotRecipeField* temperature(int hpa, const Stat& st = plain()) {
    return iso("temperature", F::Temperature, hpa, "TMP", st);
  }

  // 2 m fields
  const PlotRecipeField* t2(const Stat& st = plain()) {
    // Key and title keep "AGL"; the last argument drops it from probability titles only.
    return make("temperature_2m_agl", "2m AGL Temperature", st, F::Temperature,
                VerticalSelector::height_above_ground_m(2), 2u, {"TMP:2 m above ground"}, Fam::Surface,
                Kind::HeightAboveGround, "2m Temperature");
  }
  const PlotRecipeField* td2(const Stat& st = plain()) {
    return make("dewpoint_2m_agl", "2m AGL Dewpoint", st, F::Dewpoint, VerticalSelector::height_above_ground_m(2), 2u,
                {"DPT:2 m above ground"}, Fam::Surface, Kind::HeightAboveGround, "2m Dewpoint");
  }
  const PlotRecipeField* rh2(const Stat& st = plain()) {
    return make("relative_humidity_2m_agl", "2m AGL Relative Humidity", st, F::RelativeHumidity,
                VerticalSelector::height_above_ground_m(2), 2u, {"RH:2 m above ground"}, Fam::Surface,
                Kind::HeightAboveGround, "2m Relative Humidity");
  }
  // 10 m fields
  const PlotRecipeField* u10(const Stat& st = plain()) {
    return make("u_10m_agl", "10m AGL U Wind", st, F::UWind, VerticalSelector::height_above_ground_m(10), 10u,
                {"UGRD:10 m above ground"}, Fam::Surface, Kind::HeightAboveGround);
  }
  const PlotRecipeField* v10(const Stat& st = plain()) {
    return make("v_10m_agl", "10m AGL V Wind", st, F::VWind, VerticalSelector::height_above_ground_m(10), 10u,
                {"VGRD:10 m above ground"}, Fam::Surface, Kind::HeightAboveGround);
  }
  // No default statistic: each caller in build() passes one explicitly.
  const PlotRecipeField* wind_speed10(const Stat& st) {
    return make("wind_speed_10m_agl", "10m AGL Wind Speed", st, F::WindSpeed,
                VerticalSelector::height_above_ground_m(10), 10u, {"WIND:10 m above ground"}, Fam::Surface,
                Kind::HeightAboveGround, "10m Wind Speed");
  }
  const PlotRecipeField* gust10(const Stat& st) {
    return make("wind_gust_10m_agl", "10m AGL Wind Gust", st, F::WindGust, VerticalSelector::height_above_ground_m(10),
                10u, {"GUST:10 m above ground"}, Fam::Surface, Kind::HeightAboveGround);
  }
  // Mean sea level pressure, with the inventory names the source uses.
  const PlotRecipeField* mslp(const Stat& st, std::vector<std::string> patterns) {
    // Patterns are chosen per caller because sources name MSLP differently. Since field() reuses
    // by key, only the first call for a given statistic decides which patterns are kept.
    return make("pressure_reduced_to_mean_sea_level", "MSLP", st, F::PressureReducedToMeanSeaLevel,
                VerticalSelector::mean_sea_level(), std::nullopt, std::move(patterns), Fam::Surface,
                Kind::MeanSeaLevel);
  }
  const PlotRecipeField* pwat(const Stat& st = plain()) {
    return make("precipitable_water", "Precipitable Water", st, F::PrecipitableWater,
                VerticalSelector::entire_atmosphere(), std::nullopt, {"PWAT:entire atmosphere", "PWAT:"}, Fam::Surface,
                Kind::EntireAtmosphere);
  }
  // The title quantity is a parameter, so the same key can carry "Total Cloud Cover" or "Cloud
  // Cover" depending on which call makes it first.
  const PlotRecipeField* tcdc(const Stat& st, const std::string& quantity) {
    return make("total_cloud_cover", quantity, st, F::TotalCloudCover, VerticalSelector::entire_atmosphere(),
                std::nullopt, {"TCDC:entire atmosphere", "TCDC:"}, Fam::Surface, Kind::EntireAtmosphere);
  }
  const PlotRecipeField* visibility(const Stat& st = plain()) {
    return make("visibility_surface", "Visibility", st, F::Visibility, VerticalSelector::surface(), std::nullopt,
                {"VIS:surface"}, Fam::Surface, Kind::Surface);
  }
  const PlotRecipeField* qpf6(const Stat& st) {
    return make("6h_qpf", "6h QPF", st, F::TotalPrecipitation, VerticalSelector::surface(), std::nullopt,
                {"APCP:surface"}, Fam::Surface, Kind::Surface);
  }
  const PlotRecipeField* total_qpf(const Stat& st = plain()) {
    return make("total_qpf", "Total QPF", st, F::TotalPrecipitation, VerticalSelector::surface(), std::nullopt,
                {"APCP:surface"}, Fam::Surface, Kind::Surface, "QPF");
  }
  const PlotRecipeField* updraft_helicity(const Stat& st = plain(),
                                          std::vector<std::string> patterns = {"MXUPHL:5000-2000", "UPHL:5000-2000",
                                                                               "UHEL:"}) {
    // The base key depends on the product kind. Plain gives "updraft_helicity"; a probability
    // gives a key such as "refs_probability_updraft_helicity_2to5km_gt_25".
    return make(st.product.kind() == FieldProduct::Kind::Probability ? "updraft_helicity_2to5km" : "updraft_helicity",
                "Updraft Helicity 2-5 km", st, F::UpdraftHelicity,
                VerticalSelector::height_above_ground_layer_m(2000, 5000), std::nullopt, std::move(patterns),
                Fam::Native, Kind::HeightAboveGroundLayer, "2-5 km Updraft Helicity");
  }

 private:
  // Non-owning; every pointer handed out refers into table_.fields.
  Table& table_;
  // Index from full key to record, used by field() to return an existing record instead of adding
  // a second one.
  std::unordered_map<std::string, const PlotRecipeField*> by_key_;
};

// ------------------------------------------------------------------ the rows
void upper_air_height(Builder& b, int hpa) {
  // The same key is asked for twice, so fill and contour both point to one height record.
  b.recipe(std::to_string(hpa) + "mb_height_winds", std::to_string(hpa) + "mb Height / Winds", S::Height, b.height(hpa),
           b.height(hpa), b.u(hpa), b.v(hpa));
}

void upper_air_temperature(Builder& b, int hpa) {
  // Temperature fills; height, u and v reuse the records upper_air_height already made at the same
  // level.
  b.recipe(std::to_string(hpa) + "mb_temperature_height_winds", std::to_string(hpa) + "mb Temperature / Height / Winds",
           S::Temperature, b.temperature(hpa), b.height(hpa), b.u(hpa), b.v(hpa));
}

// `make` is a pointer to a Builder member such as &Builder::t2, called through b for each
// percentile. Slugs and titles get the same two-digit padding as the keys.
void nbm_percentiles(Builder& b, const std::string& slug_quantity, const std::string& quantity_title,
                     const PlotRecipeField* (Builder::*make)(const Stat&), S style) {
  for (int p : {5, 10, 25, 50, 75, 90, 95}) {
    const Stat st = qmd_percentile(p);
    const std::string two = velmora_core::text::zero_pad(p, 2);
    // Example: p = 5 with "2m_temperature" gives slug "nbm_qmd_2m_temperature_p05" and fill key
    // "qmd_temperature_2m_agl_p05".
    b.recipe("nbm_qmd_" + slug_quantity + "_p" + two, "NBM QMD " + quantity_title + " P" + two, style, (b.*make)(st));
  }
}

// NBM probability fields keep "AGL" in their titles.
const PlotRecipeField* qmd_t2(Builder& b, const Stat& st) {
  // Gives the same key Builder::t2 would, but without a prob_quantity, so the title reads "NBM QMD
  // Probability 2m AGL Temperature < 270.928 K". Because field() reuses by key, t2 must not be
  // called with the same NBM probability statistic first.
  return b.make("temperature_2m_agl", "2m AGL Temperature", st, F::Temperature,
                VerticalSelector::height_above_ground_m(2), 2u, {"TMP:2 m above ground"}, Fam::Surface,
                Kind::HeightAboveGround);
}

// A probability recipe: titled as its one field.
void probability_recipe(Builder& b, const std::string& slug, const PlotRecipeField* f) {
  // The recipe title is copied from the field, which may be a record made earlier under the same
  // key.
  b.recipe(slug, f->title, S::Probability, f);
}

// The call order here is catalogue order. For fields shared by key, it also decides whose title
// and patterns are kept.
void build(Table& table) {
  Builder b(table);
  // ---- upper-air heights with winds
  for (int hpa : {200, 300, 250, 500}) upper_air_height(b, hpa);
  // The four gefs_mean calls give keys such as "gefs_mean_height_500mb" and "gefs_mean_u_500mb";
  // the two height calls resolve to one record.
  b.recipe("gefs_avg_500mb_height_winds", "GEFS 500mb Height / Winds Mean", S::Height, b.height(500, gefs_mean()),
           b.height(500, gefs_mean()), b.u(500, gefs_mean()), b.v(500, gefs_mean()));
  b.recipe("gefs_spr_500mb_height_stddev", "GEFS 500mb Height Spread", S::Height, b.height(500, gefs_spread()));
  for (int hpa : {700, 850}) upper_air_height(b, hpa);
  // ---- upper-air temperature with heights and winds
  for (int hpa : {200, 300, 250, 500}) upper_air_temperature(b, hpa);
  b.recipe("gefs_avg_500mb_temperature_height_winds", "GEFS 500mb Temperature / Height / Winds Mean", S::Temperature,
           b.temperature(500, gefs_mean()), b.height(500, gefs_mean()), b.u(500, gefs_mean()), b.v(500, gefs_mean()));
  b.recipe("gefs_spr_500mb_temperature_stddev", "GEFS 500mb Temperature Spread", S::Temperature,
           b.temperature(500, gefs_spread()));
  for (int hpa : {850, 700}) upper_air_temperature(b, hpa);

  // ---- 2 m relative humidity and temperature
  const std::vector<std::string> mslp_patterns = {"PRMSL:mean sea level", "MSLMA:mean sea level",
                                                  "MSLET:mean sea level"};
  // This is the first plain 2 m RH request, so its record is created here and reused on the next
  // line.
  b.recipe("2m_relative_humidity", "2m AGL Relative Humidity", S::RelativeHumidity, b.rh2());
  // The plain MSLP record is created here with mslp_patterns. The later call under surface maps,
  // with the same patterns, gets this same record.
  b.recipe("2m_relative_humidity_10m_winds", "2m AGL Relative Humidity / 10m Winds", S::RelativeHumidity, b.rh2(),
           b.mslp(plain(), mslp_patterns), b.u10(), b.v10());
  b.recipe("2m_temperature", "2m AGL Temperature", S::Temperature, b.t2());

  // ---- NBM quantile-mapped statistics
  b.recipe("nbm_qmd_2m_temperature_mean", "NBM QMD 2m AGL Temperature Mean", S::Temperature, b.t2(qmd_mean()));
  b.recipe("nbm_qmd_2m_temperature_stddev", "NBM QMD 2m AGL Temperature Std Dev", S::Temperature, b.t2(qmd_stddev()));
  nbm_percentiles(b, "2m_temperature", "2m AGL Temperature", &Builder::t2, S::Temperature);
  // Each threshold yields one field and one recipe. The slug unit "k" is lower case, while the
  // title unit is "K".
  auto nbm_t2_prob = [&](bool above, const std::string& t) {
    const Stat st = probability("qmd_", "NBM QMD", above, t, "k", "K");
    const PlotRecipeField* f = qmd_t2(b, st);
    // Example: below "270p928" gives slug "nbm_qmd_prob_2m_temperature_below_270p928k".
    probability_recipe(b, std::string("nbm_qmd_prob_2m_temperature_") + (above ? "above_" : "below_") + t + "k", f);
  };
  nbm_t2_prob(false, "270p928");
  nbm_t2_prob(false, "273p15");
  for (const char* t : {"299p817", "305p372", "310p928", "316p483"}) nbm_t2_prob(true, t);

  // Like qmd_t2, this leaves out prob_quantity, so NBM dewpoint probability titles keep "AGL".
  auto qmd_td2 = [&](const Stat& st) {
    return b.make("dewpoint_2m_agl", "2m AGL Dewpoint", st, F::Dewpoint, VerticalSelector::height_above_ground_m(2), 2u,
                  {"DPT:2 m above ground"}, Fam::Surface, Kind::HeightAboveGround);
  };
  b.recipe("nbm_qmd_2m_dewpoint_mean", "NBM QMD 2m AGL Dewpoint Mean", S::Dewpoint, b.td2(qmd_mean()));
  b.recipe("nbm_qmd_2m_dewpoint_stddev", "NBM QMD 2m AGL Dewpoint Std Dev", S::Dewpoint, b.td2(qmd_stddev()));
  nbm_percentiles(b, "2m_dewpoint", "2m AGL Dewpoint", &Builder::td2, S::Dewpoint);
  auto nbm_td2_prob = [&](bool above, const std::string& t) {
    const Stat st = probability("qmd_", "NBM QMD", above, t, "k", "K");
    const PlotRecipeField* f = qmd_td2(st);
    // Same as probability_recipe, written out: the recipe takes the field's title.
    b.recipe(std::string("nbm_qmd_prob_2m_dewpoint_") + (above ? "above_" : "below_") + t + "k", f->title,
             S::Probability, f);
  };
  nbm_td2_prob(false, "273p15");
  for (const char* t : {"288p706", "291p483", "294p261", "297p039"}) nbm_td2_prob(true, t);

  nbm_percentiles(b, "2m_relative_humidity", "2m AGL Relative Humidity", &Builder::rh2, S::RelativeHumidity);

  // Wind speed goes through make directly because wind_speed10 would drop "AGL" from the
  // probability title. gust10 has no prob_quantity, so it keeps "AGL" already.
  auto nbm_wind_prob = [&](const std::string& slug_q, const std::string& t, bool gust) {
    const Stat st = probability("qmd_", "NBM QMD", true, t, "ms", "m/s");
    const PlotRecipeField* f = gust ? b.gust10(st)
                                    : b.make("wind_speed_10m_agl", "10m AGL Wind Speed", st, F::WindSpeed,
                                             VerticalSelector::height_above_ground_m(10), 10u,
                                             {"WIND:10 m above ground"}, Fam::Surface, Kind::HeightAboveGround);
    // Example: gust threshold "17p4911" gives slug "nbm_qmd_prob_10m_wind_gust_above_17p4911ms"
    // and a selector lower limit of 17491 thousandths.
    b.recipe("nbm_qmd_prob_" + slug_q + "_above_" + t + "ms", f->title, S::Probability, f);
  };
  b.recipe("nbm_qmd_10m_wind_gust_mean", "NBM QMD 10m AGL Wind Gust Mean", S::WindGust, b.gust10(qmd_mean()));
  b.recipe("nbm_qmd_10m_wind_gust_stddev", "NBM QMD 10m AGL Wind Gust Std Dev", S::WindGust, b.gust10(qmd_stddev()));
  // The thresholds are split around the percentile rows, so the catalogue lists them in this
  // order.
  for (const char* t : {"17p4911", "21p0922"}) nbm_wind_prob("10m_wind_gust", t, true);
  nbm_percentiles(b, "10m_wind_gust", "10m AGL Wind Gust", &Builder::gust10, S::WindGust);
  for (const char* t : {"24p6933", "28p8089", "32p9244"}) nbm_wind_prob("10m_wind_gust", t, true);
  b.recipe("nbm_qmd_10m_wind_speed_mean", "NBM QMD 10m AGL Wind Speed Mean", S::Winds, b.wind_speed10(qmd_mean()));
  b.recipe("nbm_qmd_10m_wind_speed_stddev", "NBM QMD 10m AGL Wind Speed Std Dev", S::Winds,
           b.wind_speed10(qmd_stddev()));
  for (const char* t : {"8p7456", "11p3177"}) nbm_wind_prob("10m_wind_speed", t, false);
  nbm_percentiles(b, "10m_wind_speed", "10m AGL Wind Speed", &Builder::wind_speed10, S::Winds);
  for (const char* t : {"15p4333", "17p4911", "24p6933"}) nbm_wind_prob("10m_wind_speed", t, false);

  // ---- AI-GEFS and HGEFS ensemble spread
  for (const auto& [prefix, label] : {std::pair<std::string, std::string>{"aigefs", "AI-GEFS"}, {"hgefs", "HGEFS"}}) {
    // For "hgefs" this gives key prefix "hgefs_spread_", suffix "_stddev" and title suffix "
    // Spread".
    const Stat st = ai_spread(prefix, label);
    const std::string s = prefix + "_spr_";
    b.recipe(s + "2m_temperature_stddev", label + " 2m AGL Temperature Spread", S::Temperature, b.t2(st));
    b.recipe(s + "500mb_height_stddev", label + " 500mb Height Spread", S::Height, b.height(500, st));
    b.recipe(s + "500mb_temperature_stddev", label + " 500mb Temperature Spread", S::Temperature,
             b.temperature(500, st));
    // Each source passes its own MSLP patterns. The keys differ by prefix, so none of these
    // records is shared with another source.
    b.recipe(s + "mslp_stddev", label + " MSLP Spread", S::Pressure, b.mslp(st, {"PRMSL:mean sea level"}));
    b.recipe(s + "6h_qpf_stddev", label + " 6h QPF Spread", S::Qpf, b.qpf6(st));
  }

  // ---- HREF spread and mean
  {
    // Spread rows come first, then means, with keys under "href_spread_" and "href_mean_".
    const Stat sp = cam_spread("href", "HREF");
    b.recipe("href_sprd_2m_temperature", "HREF 2m AGL Temperature Spread", S::Temperature, b.t2(sp));
    b.recipe("href_sprd_2m_dewpoint", "HREF 2m AGL Dewpoint Spread", S::Dewpoint, b.td2(sp));
    b.recipe("href_sprd_10m_wind_speed", "HREF 10m AGL Wind Speed Spread", S::Winds, b.wind_speed10(sp));
    b.recipe("href_sprd_mslp", "HREF MSLP Spread", S::Pressure, b.mslp(sp, {"MSLET:mean sea level"}));
    b.recipe("href_sprd_precipitable_water", "HREF Precipitable Water Spread", S::PrecipitableWater, b.pwat(sp));
    b.recipe("href_sprd_500mb_height", "HREF 500mb Height Spread", S::Height, b.height(500, sp));
    b.recipe("href_sprd_500mb_temperature", "HREF 500mb Temperature Spread", S::Temperature, b.temperature(500, sp));
    // "href_mean_" keys do not collide with the "gefs_mean_" ones, so each HREF mean field is a
    // new record.
    const Stat mn = href_mean();
    b.recipe("href_mean_2m_temperature", "HREF 2m AGL Temperature Mean", S::Temperature, b.t2(mn));
    b.recipe("href_mean_2m_dewpoint", "HREF 2m AGL Dewpoint Mean", S::Dewpoint, b.td2(mn));
    b.recipe("href_mean_10m_wind_speed", "HREF 10m AGL Wind Speed Mean", S::Winds, b.wind_speed10(mn));
    b.recipe("href_mean_mslp", "HREF MSLP Mean", S::Pressure, b.mslp(mn, {"MSLET:mean sea level"}));
    b.recipe("href_mean_precipitable_water", "HREF Precipitable Water Mean", S::PrecipitableWater, b.pwat(mn));
    b.recipe("href_mean_visibility", "HREF Visibility Mean", S::Visibility, b.visibility(mn));
    b.recipe("href_mean_cloud_cover", "HREF Total Cloud Cover Mean", S::CloudCover, b.tcdc(mn, "Total Cloud Cover"));
    b.recipe("href_mean_500mb_height", "HREF 500mb Height Mean", S::Height, b.height(500, mn));
    b.recipe("href_mean_500mb_temperature", "HREF 500mb Temperature Mean", S::Temperature, b.temperature(500, mn));
  }
  // ---- REFS spread
  {
    const Stat sp = cam_spread("refs", "REFS");
    b.recipe("refs_sprd_2m_temperature", "REFS 2m AGL Temperature Spread", S::Temperature, b.t2(sp));
    b.recipe("refs_sprd_2m_dewpoint", "REFS 2m AGL Dewpoint Spread", S::Dewpoint, b.td2(sp));
    b.recipe("refs_sprd_10m_wind_speed", "REFS 10m AGL Wind Speed Spread", S::Winds, b.wind_speed10(sp));
    // REFS lists two MSLP names, MSLET first.
    b.recipe("refs_sprd_mslp", "REFS MSLP Spread", S::Pressure,
             b.mslp(sp, {"MSLET:mean sea level", "PRMSL:mean sea level"}));
    b.recipe("refs_sprd_precipitable_water", "REFS Precipitable Water Spread", S::PrecipitableWater, b.pwat(sp));
    b.recipe("refs_sprd_visibility", "REFS Visibility Spread", S::Visibility, b.visibility(sp));
    b.recipe("refs_sprd_cloud_cover", "REFS Total Cloud Cover Spread", S::CloudCover, b.tcdc(sp, "Total Cloud Cover"));
    b.recipe("refs_sprd_500mb_height", "REFS 500mb Height Spread", S::Height, b.height(500, sp));
    b.recipe("refs_sprd_500mb_temperature", "REFS 500mb Temperature Spread", S::Temperature, b.temperature(500, sp));
  }

  // ---- REFS and HREF probabilities
  auto cam_probabilities = [&](const std::string& who, const std::string& label, bool refs) {
    const std::string p = who + "_";
    const std::string s = who + "_prob_";
    for (const char* t : {"25", "75", "150"}) {
      const Stat st = probability(p, label, true, t, "", "");
      // Only the max-UH pattern is passed. Example title: "REFS Probability 2-5 km Updraft
      // Helicity > 25", with no unit because both units are empty.
      probability_recipe(b, s + "uh_2to5km_above_" + t, b.updraft_helicity(st, {"MXUPHL:5000-2000"}));
    }
    // Gives key "refs_probability_temperature_2m_agl_lt_273p15k" (or the href_ form) with an upper
    // limit of 273150 thousandths.
    probability_recipe(b, s + "2m_temperature_below_273p15k", b.t2(probability(p, label, false, "273p15", "k", "K")));
    for (const char* t : {"291p48", "294p26"}) {
      probability_recipe(b, s + "2m_dewpoint_above_" + std::string(t) + "k",
                         b.td2(probability(p, label, true, t, "k", "K")));
    }
    for (const char* t : {"25", "37p5", "50"}) {
      probability_recipe(b, s + "pwat_above_" + std::string(t) + "mm",
                         b.pwat(probability(p, label, true, t, "mm", "mm")));
    }
    if (refs) {
      // Bare integers parse to whole thousandths: "25" gives 25000 and "12p7" gives 12700. "25"
      // and "25p4" become separate keys and recipes.
      for (const char* t : {"1", "2", "5", "10", "12p7", "25", "25p4", "50", "50p8", "76p2", "100", "127"}) {
        probability_recipe(b, s + "qpf_above_" + std::string(t) + "mm",
                           b.total_qpf(probability(p, label, true, t, "mm", "mm")));
      }
    }
    // The two sources differ only in their largest visibility threshold: 8049 m for REFS, 6400 m
    // for HREF.
    const std::vector<std::string> vis =
        refs ? std::vector<std::string>{"1600", "3200", "8049"} : std::vector<std::string>{"1600", "3200", "6400"};
    for (const auto& t : vis) {
      probability_recipe(b, s + "visibility_below_" + t + "m", b.visibility(probability(p, label, false, t, "m", "m")));
    }
    for (const char* t : {"15p4", "20p6", "25p72"}) {
      probability_recipe(b, s + "10m_wind_speed_above_" + std::string(t) + "ms",
                         b.wind_speed10(probability(p, label, true, t, "ms", "m/s")));
    }
  };
  cam_probabilities("refs", "REFS", true);
  cam_probabilities("href", "HREF", false);

  // ---- SREF probabilities
  {
    const std::string p = "sref_";
    const std::string s = "sref_prob_";
    // "273" has no fraction, so the limit is 273000 thousandths and the key ends in "_lt_273k",
    // separate from the "273p15" keys above.
    probability_recipe(b, s + "2m_temperature_below_273k", b.t2(probability(p, "SREF", false, "273", "k", "K")));
    probability_recipe(b, s + "2m_temperature_above_298p8k", b.t2(probability(p, "SREF", true, "298p8", "k", "K")));
    probability_recipe(b, s + "850mb_temperature_below_273k",
                       b.temperature(850, probability(p, "SREF", false, "273", "k", "K")));
    // Thresholds are listed in catalogue order, not sorted.
    for (const char* t : {"1609", "402", "804", "3218", "4827", "8046", "9654"}) {
      probability_recipe(b, s + "visibility_below_" + std::string(t) + "m",
                         b.visibility(probability(p, "SREF", false, t, "m", "m")));
    }
    for (const char* t : {"12p89", "17p5", "25p78"}) {
      probability_recipe(b, s + "10m_wind_speed_above_" + std::string(t) + "ms",
                         b.wind_speed10(probability(p, "SREF", true, t, "ms", "m/s")));
    }
  }

  // ---- surface maps
  const PlotRecipeField* mslp = b.mslp(plain(), mslp_patterns);
  // Made once and reused for every GEFS surface row below.
  const Stat gm = gefs_mean();
  const Stat gs = gefs_spread();
  // The GEFS mean MSLP record is made here with PRMSL only and is shared by the two GEFS wind
  // rows.
  const PlotRecipeField* gefs_mslp = b.mslp(gm, {"PRMSL:mean sea level"});
  // mslp is the record made earlier for the 2m RH / 10m winds row; u10 and v10 are reused the same
  // way.
  b.recipe("2m_temperature_10m_winds", "2m AGL Temperature / 10m Winds", S::Temperature, b.t2(), mslp, b.u10(),
           b.v10());
  b.recipe("gefs_avg_2m_temperature_10m_winds", "GEFS 2m AGL Temperature / 10m Winds Mean", S::Temperature, b.t2(gm),
           gefs_mslp, b.u10(gm), b.v10(gm));
  b.recipe("gefs_spr_2m_temperature_stddev", "GEFS 2m AGL Temperature Spread", S::Temperature, b.t2(gs));
  b.recipe("gefs_avg_2m_relative_humidity", "GEFS 2m AGL Relative Humidity Mean", S::RelativeHumidity, b.rh2(gm));
  b.recipe("gefs_spr_2m_relative_humidity_stddev", "GEFS 2m AGL Relative Humidity Spread", S::RelativeHumidity,
           b.rh2(gs));
  b.recipe("2m_dewpoint", "2m AGL Dewpoint", S::Dewpoint, b.td2());
  b.recipe("2m_dewpoint_10m_winds", "2m AGL Dewpoint / 10m Winds", S::Dewpoint, b.td2(), mslp, b.u10(), b.v10());
  // MSLP serves as both fill and contour.
  b.recipe("mslp_10m_winds", "MSLP / 10m Winds", S::Winds, mslp, mslp, b.u10(), b.v10());
  b.recipe("gefs_avg_mslp_10m_winds", "GEFS MSLP / 10m Winds Mean", S::Winds, gefs_mslp, gefs_mslp, b.u10(gm),
           b.v10(gm));
  b.recipe("gefs_spr_mslp_stddev", "GEFS MSLP Spread", S::Pressure, b.mslp(gs, {"PRMSL:mean sea level"}));
  // Built with field() directly to list extra gust patterns. Its key is the one gust10(plain())
  // would produce, so a plain gust10 call placed before this line would take its place.
  b.recipe("10m_wind_gusts", "10m AGL Wind Gusts", S::WindGust,
           b.field("wind_gust_10m_agl", "10m AGL Wind Gust",
                   FieldSelector{F::WindGust, VerticalSelector::height_above_ground_m(10), FieldProduct()}, 10u,
                   {"GUST:surface", "GUST:10 m above ground", "WSPD10MAX"}, Fam::Surface, Kind::HeightAboveGround));
  b.recipe("precipitable_water", "Precipitable Water", S::PrecipitableWater, b.pwat());
  b.recipe("gefs_avg_precipitable_water", "GEFS Precipitable Water Mean", S::PrecipitableWater, b.pwat(gm));
  b.recipe("gefs_spr_precipitable_water_stddev", "GEFS Precipitable Water Spread", S::PrecipitableWater, b.pwat(gs));
  b.recipe("cloud_cover", "Cloud Cover", S::CloudCover, b.tcdc(plain(), "Total Cloud Cover"));
  b.recipe("gefs_avg_cloud_cover", "GEFS Cloud Cover Mean", S::CloudCover, b.tcdc(gm, "Cloud Cover"));
  b.recipe("gefs_spr_cloud_cover_stddev", "GEFS Cloud Cover Spread", S::CloudCover, b.tcdc(gs, "Cloud Cover"));
  // One row per cloud layer; each record is also collected into cloud_layers.
  struct Layer {
    const char* key;
    const char* title;
    F field;
    const char* var;
    const char* level;
  };
  for (const Layer& l :
       {Layer{"low_cloud_cover", "Low Cloud Cover", F::LowCloudCover, "LCDC", "low cloud layer"},
        Layer{"middle_cloud_cover", "Middle Cloud Cover", F::MiddleCloudCover, "MCDC", "middle cloud layer"},
        Layer{"high_cloud_cover", "High Cloud Cover", F::HighCloudCover, "HCDC", "high cloud layer"}}) {
    // Each layer gets two patterns: the full "LCDC:low cloud layer" form and the bare "LCDC:"
    // form.
    const PlotRecipeField* f = b.field(
        l.key, l.title, FieldSelector{l.field, VerticalSelector::entire_atmosphere(), FieldProduct()}, std::nullopt,
        {std::string(l.var) + ":" + l.level, std::string(l.var) + ":"}, Fam::Surface, Kind::EntireAtmosphere);
    // b.field returns any existing record for the key, so this list holds the same pointer the
    // recipe uses.
    table.cloud_layers.push_back(f);
    b.recipe(l.key, l.title, S::CloudCover, f);
  }
  // A field with no selector and no patterns.
  b.recipe("cloud_cover_levels", "Cloud Cover, Levels", S::CloudCover,
           b.field("cloud_cover_levels", "Cloud Cover, Levels", std::nullopt, std::nullopt, {}, Fam::Surface,
                   Kind::EntireAtmosphere));
  b.recipe("visibility", "Visibility", S::Visibility, b.visibility());
  // The selector uses the nominal-top vertical, while the level kind is TopOfAtmosphere.
  b.recipe(
      "simulated_ir_satellite", "Simulated IR Satellite", S::Satellite,
      b.field("simulated_infrared_brightness_temperature", "Simulated Infrared Brightness Temperature",
              FieldSelector{F::SimulatedInfraredBrightnessTemperature, VerticalSelector::nominal_top(), FieldProduct()},
              std::nullopt, {"SBT113:top of atmosphere"}, Fam::Native, Kind::TopOfAtmosphere));
  // No selector, but a level value of 1 and three inventory patterns.
  b.recipe("lightning_flash_density", "Lightning Flash Density", S::Lightning,
           b.field("lightning_flash_density", "Lightning Flash Density", std::nullopt, 1u,
                   {"LTNGSD:1 m above ground", "LTNGSD:2 m above ground", "LTNG:entire atmosphere"}, Fam::Surface,
                   Kind::HeightAboveGround));
  b.recipe("total_qpf", "Total QPF", S::Qpf, b.total_qpf());
  b.recipe("gefs_avg_6h_qpf", "GEFS 6h QPF Mean", S::Qpf, b.qpf6(gm));
  b.recipe("gefs_spr_6h_qpf_stddev", "GEFS 6h QPF Spread", S::Qpf, b.qpf6(gs));
  // The key "one_hour_qpf" differs from "total_qpf" although both list "APCP:surface"; this one
  // has no selector.
  b.recipe(
      "1h_qpf", "1h QPF", S::Qpf,
      b.field("one_hour_qpf", "1h QPF", std::nullopt, std::nullopt, {"APCP:surface"}, Fam::Surface, Kind::Surface));
  // The selector asks for ProbabilityOfPrecipitation with a plain product, unlike the probability
  // recipes above. It is styled S::RelativeHumidity, not S::Probability.
  b.recipe("probability_of_precipitation", "Probability of Precipitation", S::RelativeHumidity,
           b.field("probability_of_precipitation", "Probability of Precipitation",
                   FieldSelector{F::ProbabilityOfPrecipitation, VerticalSelector::surface(), FieldProduct()},
                   std::nullopt, {"APCP:surface"}, Fam::Surface, Kind::Surface));
  // One categorical flag per entry; each record is also appended to precipitation_types.
  struct Flag {
    const char* key;
    const char* title;
    F field;
    std::vector<std::string> patterns;
  };
  for (const Flag& c :
       {Flag{"categorical_rain", "Categorical Rain", F::CategoricalRain, {"CRAIN:surface"}},
        Flag{"categorical_freezing_rain",
             "Categorical Freezing Rain",
             F::CategoricalFreezingRain,
             {"CFRZR:surface", "FRZR:surface"}},
        Flag{"categorical_ice_pellets", "Categorical Ice Pellets", F::CategoricalIcePellets, {"CICEP:surface"}},
        Flag{"categorical_snow", "Categorical Snow", F::CategoricalSnow, {"CSNOW:surface"}}}) {
    const PlotRecipeField* f =
        b.field(c.key, c.title, FieldSelector{c.field, VerticalSelector::surface(), FieldProduct()}, std::nullopt,
                c.patterns, Fam::Surface, Kind::Surface);
    // Four entries are added, in the listed order.
    table.precipitation_types.push_back(f);
    b.recipe(c.key, c.title, S::Categorical, f);
  }
  // A combined record with no selector, listing the four categorical patterns.
  b.recipe("precipitation_type", "Precipitation Type", S::Categorical,
           b.field("precipitation_type", "Precipitation Type", std::nullopt, std::nullopt,
                   {"CRAIN:surface", "CFRZR:surface", "CICEP:surface", "CSNOW:surface"}, Fam::Surface, Kind::Surface));
  // Theta-e fills with barbs but no contour, so contour is passed as an explicit nullptr.
  b.recipe("2m_theta_e_10m_winds", "2m AGL Theta-e / 10m Winds", S::Temperature,
           b.field("theta_e_2m_agl", "2m Theta-e", std::nullopt, 2u, {}, Fam::Surface, Kind::HeightAboveGround),
           nullptr, b.u10(), b.v10());
  b.recipe("2m_heat_index", "2m AGL Heat Index", S::Temperature,
           b.field("heat_index_2m_agl", "2m Heat Index", std::nullopt, 2u, {}, Fam::Surface, Kind::HeightAboveGround));
  b.recipe("2m_wind_chill", "2m AGL Wind Chill", S::Temperature,
           b.field("wind_chill_2m_agl", "2m Wind Chill", std::nullopt, 2u, {}, Fam::Surface, Kind::HeightAboveGround));

  // ---- upper-air moisture and vorticity
  for (int hpa : {700, 850}) {
    // Dewpoint at 700 and 850 goes through iso; height, u and v reuse earlier records.
    b.recipe(std::to_string(hpa) + "mb_dewpoint_height_winds", std::to_string(hpa) + "mb Dewpoint / Height / Winds",
             S::Dewpoint, b.iso("dewpoint", F::Dewpoint, hpa, "DPT"), b.height(hpa), b.u(hpa), b.v(hpa));
  }
  // A lambda, so the RH rows can be split around the GEFS RH rows in catalogue order.
  auto rh_row = [&](int hpa) {
    b.recipe(std::to_string(hpa) + "mb_rh_height_winds", std::to_string(hpa) + "mb RH / Height / Winds",
             S::RelativeHumidity, b.iso("rh", F::RelativeHumidity, hpa, "RH"), b.height(hpa), b.u(hpa), b.v(hpa));
  };
  for (int hpa : {200, 300, 500}) rh_row(hpa);
  // iso with gm gives key "gefs_mean_rh_500mb" and title "GEFS 500mb Relative Humidity Mean".
  b.recipe("gefs_avg_500mb_rh_height_winds", "GEFS 500mb RH / Height / Winds Mean", S::RelativeHumidity,
           b.iso("rh", F::RelativeHumidity, 500, "RH", gm), b.height(500, gm), b.u(500, gm), b.v(500, gm));
  b.recipe("gefs_spr_500mb_rh_stddev", "GEFS 500mb RH Spread", S::RelativeHumidity,
           b.iso("rh", F::RelativeHumidity, 500, "RH", gs));
  for (int hpa : {700, 850}) rh_row(hpa);
  // The vorticity key is "absolute_vorticity_<hpa>mb" and its pattern is "ABSV:<hpa> mb".
  for (int hpa : {200, 300, 500, 700, 850}) {
    b.recipe(std::to_string(hpa) + "mb_absolute_vorticity_height_winds",
             std::to_string(hpa) + "mb Absolute Vorticity / Height / Winds", S::Vorticity,
             b.iso("absolute_vorticity", F::AbsoluteVorticity, hpa, "ABSV"), b.height(hpa), b.u(hpa), b.v(hpa));
  }

  // ---- native convective and smoke products
  b.recipe(
      "1km_reflectivity", "1km AGL Reflectivity", S::RadarReflectivity,
      b.field("radar_reflectivity_1km_agl", "1km AGL Reflectivity",
              FieldSelector{F::RadarReflectivity, VerticalSelector::height_above_ground_m(1000), FieldProduct()}, 1000u,
              {"REFD:1000 m above ground", "REFD:1 km above ground"}, Fam::Native, Kind::HeightAboveGround));
  // Kept in a variable because two recipes use it.
  const PlotRecipeField* refc =
      b.field("composite_reflectivity", "Composite Reflectivity",
              FieldSelector{F::CompositeReflectivity, VerticalSelector::entire_atmosphere(), FieldProduct()},
              std::nullopt, {"REFC:entire atmosphere", "REFC:"}, Fam::Native, Kind::EntireAtmosphere);
  b.recipe("composite_reflectivity", "Composite Reflectivity", S::Reflectivity, refc);
  // updraft_helicity() with defaults creates the "updraft_helicity" record here; the next line
  // gets the same record.
  b.recipe("composite_reflectivity_uh", "Composite Reflectivity / UH", S::Reflectivity, refc, b.updraft_helicity());
  b.recipe("uh_2to5km", "Updraft Helicity 2-5 km", S::UpdraftHelicity, b.updraft_helicity());
  // 8 m smoke, with a level value of 8 and a plain product.
  b.recipe("smoke_pm25_native", "PM2.5 Smoke", S::Temperature,
           b.field("smoke_mass_density_8m_agl", "8m AGL Smoke Mass Density",
                   FieldSelector{F::SmokeMassDensity, VerticalSelector::height_above_ground_m(8), FieldProduct()}, 8u,
                   {"MASSDEN:8 m above ground"}, Fam::Native, Kind::HeightAboveGround));
  b.recipe("smoke_column", "Column-Integrated Smoke", S::Temperature,
           b.field("column_integrated_smoke", "Column-Integrated Smoke",
                   FieldSelector{F::ColumnIntegratedSmoke, VerticalSelector::entire_atmosphere(), FieldProduct()},
                   std::nullopt, {"COLMD:entire atmosphere (considered as a single layer)", "COLMD:entire atmosphere"},
                   Fam::Native, Kind::EntireAtmosphere));
}

// Builds the table on the first call and returns the same one after that.
const Table& table() {
  // A function-local static is initialised once, even when first calls run concurrently (a C++11
  // rule), so build() runs once.
  static const Table* const instance = [] {
    auto* t = new Table();  // kept for the life of the process
    build(*t);
    return t;
  }();
  // The table is never deleted, so the spans below stay valid until exit, including during static
  // destruction.
  return *instance;
}

}  // namespace

// The table is not changed after build(), so the vector never reallocates and the span stays
// valid.
std::span<const PlotRecipe> plot_recipe_catalogue() { return table().recipes; }

// Four entries: rain, freezing rain, ice pellets, snow.
std::span<const PlotRecipeField* const> precipitation_type_fields() { return table().precipitation_types; }

// Three entries: low, middle, high.
std::span<const PlotRecipeField* const> cloud_cover_level_fields() { return table().cloud_layers; }

}  // namespace velmora_models
