#pragma once
// The satellite product catalogue: seven multi-channel images and the sixteen single ABI bands.
// Each product has a slug (file names, reports, requests), a map title and the ABI channels it
// needs; requests name products in many spellings, which `parse` accepts. The default product
// list and the product names of a batch request (with the full-disk narrowing) complete it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_satellite/error.hpp"

namespace velmora_satellite {

class GoesSatelliteProduct {
 public:
  enum class Kind : std::uint8_t {
    GeoColor = 0,
    GlmFedGeoColor = 1,
    AirMassRgb = 2,
    SandwichRgb = 3,
    DayNightCloudMicroComboRgb = 4,
    FireTemperatureRgb = 5,
    DustRgb = 6,
    Band = 7,
  };

  static constexpr GoesSatelliteProduct named(Kind kind) noexcept { return GoesSatelliteProduct(kind, 0); }
  // A single ABI band; parsing only produces channels 1 to 16.
  static constexpr GoesSatelliteProduct band(std::uint8_t channel) noexcept {
    return GoesSatelliteProduct(Kind::Band, channel);
  }

  // Trimmed, ASCII lower-cased, "-" and " " read as "_"; then the names of the catalogue's
  // alias table, else a band form: a prefix "goes_abi_band_", "abi_band_", "band_", "band" or
  // "c" (the first that matches) and a channel of an optional "+" and decimal digits, 1 to 16.
  // Anything else: "unknown GOES satellite product: {text as passed}".
  static tl::expected<GoesSatelliteProduct, SatelliteError> parse(std::string_view text);

  Kind kind() const noexcept { return kind_; }
  // The band's channel; 0 for the named products.
  std::uint8_t channel() const noexcept { return channel_; }
  bool is_band() const noexcept { return kind_ == Kind::Band; }

  // "goes_geocolor", ..., "goes_abi_band_02" (two digits).
  std::string slug() const;
  // "GeoColor", ..., "Band 2" (plain decimal).
  std::string title() const;
  // The channels in ascending order.
  std::vector<std::uint8_t> required_channels() const;

  bool operator==(const GoesSatelliteProduct&) const = default;

 private:
  constexpr GoesSatelliteProduct(Kind kind, std::uint8_t channel) noexcept : kind_(kind), channel_(channel) {}
  Kind kind_ = Kind::GeoColor;
  std::uint8_t channel_ = 0;
};

// "goes_abi_band_{:02}".
std::string band_slug(std::uint8_t channel);

// The 23 default slugs: the seven named products in catalogue order, then goes_abi_band_01 to
// goes_abi_band_16.
std::vector<std::string> default_satellite_products();

// The request's names (the default list when empty); narrowed to "goes_abi_band_13" alone when
// full disk is not allowed, the product id (trimmed, upper-cased) ends in "F" and the list is
// exactly the default list. Names are neither normalised nor checked here.
std::vector<std::string> product_inputs_for_request(const std::vector<std::string>& requested,
                                                    std::string_view abi_product, bool allow_full_disk);

}  // namespace velmora_satellite
