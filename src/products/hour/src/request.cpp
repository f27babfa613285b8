#include "velmora_products/hour/request.hpp"

#include <set>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::non_ecape {

tl::expected<void, HourError> validate_requested_domains(const std::vector<DomainSpec>& domains) {
  if (domains.empty()) return tl::unexpected(hour_error<HourMessage::NoDomain>());
  std::set<std::string, std::less<>> seen;
  for (const DomainSpec& domain : domains)
    if (!seen.insert(domain.slug).second)
      return tl::unexpected(hour_error<HourMessage::DuplicateDomainSlug>(domain.slug));
  return {};
}

std::string expected_output_relative_path(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                          std::uint8_t cycle_utc, std::uint16_t forecast_hour,
                                          std::string_view domain_slug, std::string_view product_slug) {
  std::string model_part(velmora_core::slug(model));
  for (char& c : model_part)
    if (c == '-') c = '_';
  std::string hour = std::to_string(forecast_hour);
  if (hour.size() < 3) hour.insert(0, 3 - hour.size(), '0');
  std::string out = "velmora_";
  out += model_part;
  out += '_';
  out += date_yyyymmdd;
  out += '_';
  out += std::to_string(cycle_utc);
  out += "z_f";
  out += hour;
  out += '_';
  out += domain_slug;
  out += '_';
  out += product_slug;
  out += ".png";
  return out;
}

}  // namespace velmora_products::non_ecape
