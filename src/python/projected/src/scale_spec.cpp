/*
 * Maps each palette enum value to its JSON word and to the renderer's palette through one table,
 * and defines the JSON codec for ScaleSpec. A ScaleSpec holds either a palette scale or a discrete
 * scale, and it is read and written as a tagged object whose "kind" member selects the
 * alternative. The accessors return the members that both alternatives share from whichever one is
 * held. The PaletteSpec enum codec is built from palette_word, so the words it accepts are exactly
 * the table's words.
 */
#include "velmora_projected/scale_spec.hpp"

#include <array>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/json_tagged.hpp"
#include "velmora_render/request_json.hpp"

namespace velmora_projected {
namespace {

using velmora_render::WeatherPalette;

// One table row ties a palette enum value to its JSON word and to the renderer palette it selects.
struct PaletteRow {
  PaletteSpec palette;
  std::string_view word;
  WeatherPalette renderer;
};

// The palette words in declared order and the renderer palette each names.
constexpr std::array<PaletteRow, kPaletteSpecCount> kPalettes = {{
    {PaletteSpec::Cape, "cape", WeatherPalette::Cape},
    {PaletteSpec::ThreeCape, "three_cape", WeatherPalette::ThreeCape},
    {PaletteSpec::Ehi, "ehi", WeatherPalette::Ehi},
    {PaletteSpec::Srh, "srh", WeatherPalette::Srh},
    {PaletteSpec::Stp, "stp", WeatherPalette::Stp},
    {PaletteSpec::LapseRate, "lapse_rate", WeatherPalette::LapseRate},
    {PaletteSpec::Uh, "uh", WeatherPalette::Uh},
    {PaletteSpec::MlMetric, "ml_metric", WeatherPalette::MlMetric},
    {PaletteSpec::Reflectivity, "reflectivity", WeatherPalette::Reflectivity},
    {PaletteSpec::Winds, "winds", WeatherPalette::Winds},
    {PaletteSpec::Temperature, "temperature", WeatherPalette::Temperature},
    {PaletteSpec::Dewpoint, "dewpoint", WeatherPalette::Dewpoint},
    {PaletteSpec::Rh, "rh", WeatherPalette::Rh},
    {PaletteSpec::RelVort, "rel_vort", WeatherPalette::RelVort},
    {PaletteSpec::SimIr, "sim_ir", WeatherPalette::SimIr},
    {PaletteSpec::GeopotAnomaly, "geopot_anomaly", WeatherPalette::GeopotAnomaly},
    {PaletteSpec::Precip, "precip", WeatherPalette::Precip},
    {PaletteSpec::ShadedOverlay, "shaded_overlay", WeatherPalette::ShadedOverlay},
}};

// This compile-time check on the palette column is what lets palette_word and renderer_palette use
// the enum's numeric value directly as a table index.
static_assert(velmora_core::rows_follow_enum(kPalettes, &PaletteRow::palette),
              "one row per palette word, in declared order");

}  // namespace

std::string_view palette_word(PaletteSpec palette) noexcept {
  // The modulo keeps the index inside the table for any enum value; for example, a value equal to
  // kPaletteSpecCount maps to row 0, "cape".
  return kPalettes[static_cast<std::size_t>(palette) % kPaletteSpecCount].word;
}

velmora_render::WeatherPalette renderer_palette(PaletteSpec palette) noexcept {
  return kPalettes[static_cast<std::size_t>(palette) % kPaletteSpecCount].renderer;
}

const std::vector<double>& ScaleSpec::levels() const {
  // Both alternatives have a levels member, so the visit always compiles. The returned reference
  // points into the held alternative and stays valid only while this ScaleSpec exists and its
  // variant is not reassigned.
  return std::visit([](const auto& s) -> const std::vector<double>& { return s.levels; }, scale);
}

ExtendMode ScaleSpec::extend() const {
  return std::visit([](const auto& s) { return s.extend; }, scale);
}

// mask_below is returned by reference in the same way; an empty optional means the alternative
// holds no mask value.
const std::optional<double>& ScaleSpec::mask_below() const {
  return std::visit([](const auto& s) -> const std::optional<double>& { return s.mask_below; }, scale);
}

}  // namespace velmora_projected

namespace velmora_core::json {
namespace {

using velmora_projected::DiscreteScale;
using velmora_projected::PaletteScale;
using velmora_projected::PaletteSpec;
using Scale = std::variant<PaletteScale, DiscreteScale>;

// The palette word and the extend mode inside a scale are read from its held members.
template <class R>
FieldDef<R> held_word_field(std::string_view name, PaletteSpec R::*member, FieldOptions options) {
  // Reads the palette member as a word from the PaletteSpec enum spec and writes it back through
  // the same codec, so the accepted and written words are the same.
  return custom_field<R>(
      name, [member](Reader& r, R& rec) { return read_held_enum(r, rec.*member, Codec<PaletteSpec>::spec()); },
      [member](Writer& w, const R& rec) { Codec<PaletteSpec>::write(w, rec.*member); }, std::move(options));
}

template <class R>
FieldDef<R> held_word_field(std::string_view name, velmora_render::ExtendMode R::*member, FieldOptions options) {
  using velmora_render::ExtendMode;
  // This is the same reader and writer pair for the extend member, using the ExtendMode enum spec.
  return custom_field<R>(
      name, [member](Reader& r, R& rec) { return read_held_enum(r, rec.*member, Codec<ExtendMode>::spec()); },
      [member](Writer& w, const R& rec) { Codec<ExtendMode>::write(w, rec.*member); }, std::move(options));
}

// palette and levels are required; extend is read through the ExtendMode word codec and carries no
// required option.
const RecordSpec<PaletteScale>& palette_scale_spec() {
  static const RecordSpec<PaletteScale> spec{
      "PaletteScale",
      {
          held_word_field("palette", &PaletteScale::palette, {.required = true}),
          field("levels", &PaletteScale::levels, {.required = true}),
          held_word_field("extend", &PaletteScale::extend, {}),
          field("mask_below", &PaletteScale::mask_below, {.array_required = true}),
      }};
  return spec;
}

// A discrete scale requires both its levels and colors members, and it has no palette word.
const RecordSpec<DiscreteScale>& discrete_scale_spec() {
  static const RecordSpec<DiscreteScale> spec{
      "DiscreteScale",
      {
          field("levels", &DiscreteScale::levels, {.required = true}),
          field("colors", &DiscreteScale::colors, {.required = true}),
          held_word_field("extend", &DiscreteScale::extend, {}),
          field("mask_below", &DiscreteScale::mask_below, {.array_required = true}),
      }};
  return spec;
}

// The "kind" member picks the alternative: "palette" reads a PaletteScale, and "discrete" reads a
// DiscreteScale.
const TaggedSpec<Scale>& scale_spec() {
  static const TaggedSpec<Scale> spec{
      "ScaleSpec",
      "kind",
      {
          tagged_case<Scale>("palette", "ScaleSpec", "Palette", palette_scale_spec()),
          tagged_case<Scale>("discrete", "ScaleSpec", "Discrete", discrete_scale_spec()),
      }};
  return spec;
}

}  // namespace

const EnumSpec<PaletteSpec>& Codec<PaletteSpec>::spec() {
  // Variants are added in index order 0 to kPaletteSpecCount - 1, with each word taken from the
  // table through palette_word.
  static const EnumSpec<PaletteSpec> spec = [] {
    EnumSpec<PaletteSpec> out{"PaletteSpec", {}};
    for (std::size_t i = 0; i < velmora_projected::kPaletteSpecCount; ++i) {
      const auto palette = static_cast<PaletteSpec>(i);
      out.variants.emplace_back(palette, velmora_projected::palette_word(palette));
    }
    return out;
  }();
  return spec;
}

bool Codec<velmora_projected::ScaleSpec>::read(Reader& r, velmora_projected::ScaleSpec& out) {
  // Reading fills the held variant directly, so the alternative that ends up in out.scale is the
  // one named by the "kind" member.
  return read_tagged(r, out.scale, scale_spec());
}

void Codec<velmora_projected::ScaleSpec>::write(Writer& w, const velmora_projected::ScaleSpec& value) {
  write_tagged(w, value.scale, scale_spec());
}

}  // namespace velmora_core::json
