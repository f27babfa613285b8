#pragma once
// The colour scale of the projected specs: a named renderer palette spread over levels, or
// explicit colours between levels, told apart by "kind":
//
//   {"kind": "palette", "palette": "cape", "levels": [0, 250, 500], "extend": "Max"}
//   {"kind": "discrete", "levels": [0, 1, 2], "colors": [{"r": 255, "g": 0, "b": 0, "a": 255}, ...]}
//   ["discrete", [0, 1, 2], [[255, 0, 0, 255], [0, 0, 255, 255]], "Max", null]
//
// "kind" may stand anywhere in the object; the other members are held until it is known and
// judged after the scale's closing bracket (velmora_core/json_tagged.hpp), so their failures
// carry the position where the record holding the scale stands then. "extend" is `Both` when
// left out (null is refused: it is not the default); "mask_below" null or left out is no mask.
// The array form lists all four fields of the case after the kind word ("mask_below" may be
// null). The palette word and the extend mode are a string or a one-member map whose value is
// null or {}. Levels and colours are kept as given, in order and count: the render refuses
// levels that do not rise (render.hpp); whether colours fit the levels is the renderer's matter.
//
// Written back, a scale is an object: "kind", then the case's members in declared order, with
// "extend" always named and "mask_below" always present (null when absent).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_projected {

using velmora_render::ExtendMode;
using velmora_render::Rgba;

// The palette words, in declared order. Each names the renderer palette of the same name; the
// renderer's EcapeRatio and Diverging have no word.
enum class PaletteSpec : std::uint8_t {
  Cape = 0,
  ThreeCape = 1,
  Ehi = 2,
  Srh = 3,
  Stp = 4,
  LapseRate = 5,
  Uh = 6,
  MlMetric = 7,
  Reflectivity = 8,
  Winds = 9,
  Temperature = 10,
  Dewpoint = 11,
  Rh = 12,
  RelVort = 13,
  SimIr = 14,
  GeopotAnomaly = 15,
  Precip = 16,
  ShadedOverlay = 17,
};
inline constexpr std::size_t kPaletteSpecCount = 18;

// "cape", "three_cape", ..., "shaded_overlay".
std::string_view palette_word(PaletteSpec palette) noexcept;
// The renderer palette a word names.
velmora_render::WeatherPalette renderer_palette(PaletteSpec palette) noexcept;

struct PaletteScale {
  PaletteSpec palette = PaletteSpec::Cape;
  std::vector<double> levels;
  ExtendMode extend = ExtendMode::Both;
  std::optional<double> mask_below;  // values below it are not coloured
  bool operator==(const PaletteScale&) const = default;
};

struct DiscreteScale {
  std::vector<double> levels;
  std::vector<Rgba> colors;  // one per interval between levels, as given
  ExtendMode extend = ExtendMode::Both;
  std::optional<double> mask_below;
  bool operator==(const DiscreteScale&) const = default;
};

struct ScaleSpec {
  std::variant<PaletteScale, DiscreteScale> scale;

  const std::vector<double>& levels() const;
  ExtendMode extend() const;
  const std::optional<double>& mask_below() const;
  bool operator==(const ScaleSpec&) const = default;
};

}  // namespace velmora_projected

namespace velmora_core::json {

template <>
struct Codec<velmora_projected::PaletteSpec> : EnumCodec<velmora_projected::PaletteSpec> {
  static const EnumSpec<velmora_projected::PaletteSpec>& spec();
};

// The scale as a member of a spec (a null is refused unless the member is a std::optional).
template <>
struct Codec<velmora_projected::ScaleSpec> {
  static bool read(Reader& r, velmora_projected::ScaleSpec& out);
  static void write(Writer& w, const velmora_projected::ScaleSpec& value);
};

}  // namespace velmora_core::json
