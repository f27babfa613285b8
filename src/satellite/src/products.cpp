// The satellite product catalogue (products.hpp): one table row per named product, in the
// order of GoesSatelliteProduct::Kind, and the alias table of the parser.

#include "velmora_satellite/products.hpp"

#include <array>
#include <optional>

#include "messages.hpp"
#include "velmora_core/text.hpp"

#include "velmora_core/enum_rows.hpp"

namespace velmora_satellite {
namespace {

using detail::message_error;
using detail::SatelliteMessage;
using Kind = GoesSatelliteProduct::Kind;

// One catalogue entry. channels holds at most five entries. A product that needs all five, as
// DayNightCloudMicroComboRgb does, has no terminating 0, so readers must also stop at the end of
// the array.
struct ProductRow {
  Kind kind;
  const char* slug;
  const char* title;
  std::array<std::uint8_t, 5> channels;  // ascending, 0 ends the list
};

// Row i describes the Kind whose numeric value is i. slug(), title() and required_channels() index
// this table directly by static_cast of kind_.
constexpr std::array<ProductRow, 7> kNamedProducts = {{
    {Kind::GeoColor, "goes_geocolor", "GeoColor", {1, 2, 3}},
    {Kind::GlmFedGeoColor, "goes_glm_fed_geocolor", "GLM FED3+GeoColor", {1, 2, 3}},
    {Kind::AirMassRgb, "goes_airmass_rgb", "AirMass RGB", {8, 10, 12, 13}},
    {Kind::SandwichRgb, "goes_sandwich_rgb", "Sandwich RGB", {3, 13}},
    {Kind::DayNightCloudMicroComboRgb,
     "goes_day_night_cloud_micro_combo_rgb",
     "Day Night Cloud Micro Combo RGB",
     {2, 5, 7, 13, 15}},
    {Kind::FireTemperatureRgb, "goes_fire_temperature_rgb", "Fire Temperature", {5, 6, 7}},
    {Kind::DustRgb, "goes_dust_rgb", "Dust RGB", {11, 13, 14, 15}},
}};
// The size check ties the table length to the numeric value of Kind::Band. A named kind added
// before Band therefore needs a row here, or compilation stops.
static_assert(velmora_core::rows_follow_enum(kNamedProducts, &ProductRow::kind) &&
              kNamedProducts.size() == static_cast<std::size_t>(Kind::Band));

struct AliasRow {
  const char* name;
  Kind kind;
};

// Entries are matched against the already normalized name, so each must be lower-case and use '_'
// in place of '-' or spaces. Every slug in kNamedProducts also appears here, so slug() output
// parses back to the same product.
constexpr std::array<AliasRow, 27> kAliases = {{
    {"geocolor", Kind::GeoColor},
    {"geo_color", Kind::GeoColor},
    {"goes_geocolor", Kind::GeoColor},
    {"natural_color", Kind::GeoColor},
    {"goes_natural_color_rgb", Kind::GeoColor},
    {"glm_geocolor", Kind::GlmFedGeoColor},
    {"glm_fed_geocolor", Kind::GlmFedGeoColor},
    {"goes_glm_fed_geocolor", Kind::GlmFedGeoColor},
    {"airmass", Kind::AirMassRgb},
    {"air_mass", Kind::AirMassRgb},
    {"airmass_rgb", Kind::AirMassRgb},
    {"goes_airmass_rgb", Kind::AirMassRgb},
    {"sandwich", Kind::SandwichRgb},
    {"sandwich_rgb", Kind::SandwichRgb},
    {"goes_sandwich_rgb", Kind::SandwichRgb},
    {"day_cloud_phase", Kind::DayNightCloudMicroComboRgb},
    {"goes_day_cloud_phase_rgb", Kind::DayNightCloudMicroComboRgb},
    {"day_night_cloud_micro_combo", Kind::DayNightCloudMicroComboRgb},
    {"day_night_cloud_micro_combo_rgb", Kind::DayNightCloudMicroComboRgb},
    {"goes_day_night_cloud_micro_combo_rgb", Kind::DayNightCloudMicroComboRgb},
    {"fire_temp", Kind::FireTemperatureRgb},
    {"fire_temperature", Kind::FireTemperatureRgb},
    {"fire_temperature_rgb", Kind::FireTemperatureRgb},
    {"goes_fire_temperature_rgb", Kind::FireTemperatureRgb},
    {"dust", Kind::DustRgb},
    {"dust_rgb", Kind::DustRgb},
    {"goes_dust_rgb", Kind::DustRgb},
}};

// Prefixes are tried in this order, and parse gives up after the first one that matches. "band_"
// must come before "band": "band_13" would otherwise leave "_13" and be rejected. With this order
// it leaves "13" and yields channel 13.
constexpr std::array<std::string_view, 5> kBandPrefixes = {"goes_abi_band_", "abi_band_", "band_", "band", "c"};

// An optional "+" and one or more decimal digits (leading zeros allowed) making 1..16.
std::optional<std::uint8_t> band_channel(std::string_view rest) {
  // Accepts a sign, so "c+07" yields 7.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  unsigned value = 0;
  for (char ch : rest) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
    // Stopping early keeps a long digit string from overflowing unsigned. Leading zeros keep value
    // at 0, so "0013" still yields 13.
    if (value > 255) return std::nullopt;  // does not fit in 8 bits
  }
  // Rejects channel 0 and anything above 16, for example "band_0" or "band_17".
  if (value < 1 || value > 16) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Zero-pads to two digits, so 7 becomes "07".
std::string two_digits(std::uint8_t channel) { return velmora_core::text::zero_pad(channel, 2); }

}  // namespace

// Trims, lower-cases, and maps '-' and ' ' to '_', so " Fire-Temp " becomes "fire_temp" and
// matches FireTemperatureRgb. Aliases are checked before band prefixes. An empty name, or one that
// matches neither, yields UnknownProduct carrying the caller's original text.
tl::expected<GoesSatelliteProduct, SatelliteError> GoesSatelliteProduct::parse(std::string_view text) {
  std::string name = velmora_core::text::ascii_lower(velmora_core::text::trim(text));
  for (char& ch : name) {
    if (ch == '-' || ch == ' ') ch = '_';
  }
  if (!name.empty()) {
    for (const AliasRow& row : kAliases) {
      if (name == row.name) return named(row.kind);
    }
    for (std::string_view prefix : kBandPrefixes) {
      if (!std::string_view(name).starts_with(prefix)) continue;
      if (auto channel = band_channel(std::string_view(name).substr(prefix.size()))) return band(*channel);
      // Only the first matching prefix is tried. "cloud" matches "c", leaves "loud", fails here
      // and ends as an error.
      break;
    }
  }
  return message_error<SatelliteMessage::UnknownProduct>(text);
}

// Channel 13 gives "goes_abi_band_13", which parse accepts back through the first prefix.
std::string band_slug(std::uint8_t channel) { return "goes_abi_band_" + two_digits(channel); }

std::string GoesSatelliteProduct::slug() const {
  if (kind_ == Kind::Band) return band_slug(channel_);
  return kNamedProducts[static_cast<std::size_t>(kind_)].slug;
}

std::string GoesSatelliteProduct::title() const {
  // Unpadded, so channel 7 gives "Band 7" while its slug ends in "07".
  if (kind_ == Kind::Band) return "Band " + std::to_string(channel_);
  return kNamedProducts[static_cast<std::size_t>(kind_)].title;
}

std::vector<std::uint8_t> GoesSatelliteProduct::required_channels() const {
  if (kind_ == Kind::Band) return {channel_};
  std::vector<std::uint8_t> out;
  for (std::uint8_t c : kNamedProducts[static_cast<std::size_t>(kind_)].channels) {
    // A 0 ends the list early. Full rows end when the array ends.
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// Returns the seven named slugs in table order, followed by the sixteen band slugs, for 23 entries
// in all.
std::vector<std::string> default_satellite_products() {
  std::vector<std::string> out;
  out.reserve(kNamedProducts.size() + 16);
  for (const ProductRow& row : kNamedProducts) out.emplace_back(row.slug);
  for (std::uint8_t c = 1; c <= 16; ++c) out.push_back(band_slug(c));
  return out;
}

std::vector<std::string> product_inputs_for_request(const std::vector<std::string>& requested,
                                                    std::string_view abi_product, bool allow_full_disk) {
  std::vector<std::string> names = requested.empty() ? default_satellite_products() : requested;
  const std::string product = velmora_core::text::ascii_upper(velmora_core::text::trim(abi_product));
  // Applies only when full disk is not allowed, the trimmed upper-cased ABI product ends in 'F',
  // and the names equal the default list, whether the caller left the list empty or spelled it
  // out. In that case the whole set shrinks to band 13 alone. Any other list is returned
  // unchanged.
  if (!allow_full_disk && !product.empty() && product.back() == 'F' && names == default_satellite_products())
    return {band_slug(13)};
  return names;
}

}  // namespace velmora_satellite
