/*
 * Checks the domain list of a multi-domain hour and names a map file's expected relative path.
 */
#include "velmora_products/hour/request.hpp"

#include <set>

#include "messages.hpp"
#include "velmora_products/common/output_names.hpp"

namespace velmora_products::hour {

// Rejects an empty list, and fails on the first repeated slug. Slugs are compared exactly, so
// ["conus", "a", "conus"] fails on the second "conus".
tl::expected<void, HourError> validate_requested_domains(const std::vector<DomainSpec>& domains) {
  if (domains.empty()) return tl::unexpected(hour_error<HourMessage::NoDomain>());
  std::set<std::string, std::less<>> seen;
  for (const DomainSpec& domain : domains)
    if (!seen.insert(domain.slug).second)
      return tl::unexpected(hour_error<HourMessage::DuplicateDomainSlug>(domain.slug));
  return {};
}

// The path is whatever common::map_file_name builds from these six values.
std::string expected_output_relative_path(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                          std::uint8_t cycle_utc, std::uint16_t forecast_hour,
                                          std::string_view domain_slug, std::string_view product_slug) {
  return velmora_products::common::map_file_name(model, date_yyyymmdd, cycle_utc, forecast_hour, domain_slug,
                                                 product_slug);
}

}  // namespace velmora_products::hour
