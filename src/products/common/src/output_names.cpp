/*
 * Builds the product lanes' PNG output names from model, run date, cycle, forecast hour, domain,
 * product and ensemble suffix. It also checks that a domain slug can stand as a single path
 * component before it goes into a name.
 */
#include "velmora_products/common/output_names.hpp"

#include <algorithm>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::common {

std::string model_file_part(velmora_core::ModelId model) {
  std::string out(velmora_core::slug(model));
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

std::string map_name_stem(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                          std::uint16_t forecast_hour, std::string_view domain_slug) {
  std::string out = "velmora_" + model_file_part(model) + "_";
  out += date_yyyymmdd;
  // The cycle is not padded, so cycle 6 gives "6z", while the forecast hour goes through zero_pad
  // to three places.
  out += "_" + std::to_string(cycle_utc) + "z_f" + velmora_core::text::zero_pad(forecast_hour, 3) + "_";
  out += domain_slug;
  return out;
}

std::string map_file_name(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                          std::uint16_t forecast_hour, std::string_view domain_slug, std::string_view product_slug,
                          std::string_view suffix) {
  std::string out = map_name_stem(model, date_yyyymmdd, cycle_utc, forecast_hour, domain_slug);
  out += '_';
  out += product_slug;
  out += suffix;
  out += ".png";
  return out;
}

std::string ensemble_file_suffix(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  // No ensemble selector gives an empty suffix.
  return ensemble ? "_" + ensemble->filename_slug() : std::string();
}

tl::expected<void, std::string> check_domain_slug(std::string_view slug) {
  bool bad = slug.empty() || slug == "." || slug == "..";
  // Bytes 0x80 and above pass, since the unsigned cast keeps them from comparing as negative.
  for (const char c : slug) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) bad = true;
  }
  if (bad) return tl::unexpected(common_text<CommonMessage::UnsafeDomainSlug>(slug));
  return {};
}

}  // namespace velmora_products::common
