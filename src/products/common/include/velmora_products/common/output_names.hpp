#pragma once
// The names of the files the product lanes write. Every map of one model hour over one domain
// is named "velmora_{model}_{date}_{cycle}z_f{hour}_{domain}_{product}{suffix}.png": the
// model's slug with "-" as "_", the date as YYYYMMDD, the cycle hour without padding, the
// forecast hour with at least three digits; the suffix is the lane's (output tag, ensemble
// member) or empty. The hour run names its per-domain files from the same stem.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_products::common {

// The model's part of the names: its slug with "-" as "_".
std::string model_file_part(velmora_core::ModelId model);

// "velmora_{model}_{date}_{cycle}z_f{hour}_{domain}".
std::string map_name_stem(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                          std::uint16_t forecast_hour, std::string_view domain_slug);

// map_name_stem + "_" + product slug + suffix + ".png".
std::string map_file_name(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                          std::uint16_t forecast_hour, std::string_view domain_slug, std::string_view product_slug,
                          std::string_view suffix = {});

// The suffix of the maps of one ensemble member or statistic: "_" + its filename_slug ("_m1",
// "_mean"); empty without a selector. The direct lane names its maps with it and the hour run's
// manifest its planned artifacts.
std::string ensemble_file_suffix(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble);

// The domain slug names output files: refused when empty, "." or "..", or holding "/", "\" or a
// control character, with "refusing domain slug '{slug}' in output file names: ...".
tl::expected<void, std::string> check_domain_slug(std::string_view slug);

}  // namespace velmora_products::common
