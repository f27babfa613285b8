#pragma once
// One model hour (model, cycle, forecast hour, source) rendered for several map domains at once:
// the request the render-maps front end hands to the hour run, the domain check that opens the
// run and the relative file name of each map the run writes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_products/hour/error.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_render/canvas/png.hpp"

namespace velmora_products::hour {

using velmora_presentation::DomainSpec;
using velmora_products::windowed::HrrrWindowedProduct;
// Whether native model fields may stand in for computed derived fields (Canonical = 0,
// Fastest = 1).
using ProductSourceMode = velmora_pipeline::SourceMode;
// The renderer's PNG compression choice (Default = 0, Fast = 1, Fastest = 2).
using PngCompressionProfile = velmora_render::PngCompression;

struct NonEcapeMultiDomainRequest {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::optional<std::uint8_t> cycle_utc;  // absent: the latest run that has the forecast hour
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
  std::vector<DomainSpec> domains;  // reports come back in this order
  std::vector<std::string> direct_recipes;
  std::vector<std::string> derived_recipes;  // light derived recipes only
  std::vector<HrrrWindowedProduct> windowed_products;
  std::filesystem::path out_dir;  // each domain writes into out_dir / slug
  std::filesystem::path cache_dir;
  bool use_cache = true;
  ProductSourceMode source_mode = ProductSourceMode::Canonical;
  bool allow_large_heavy_domain = false;
  PngCompressionProfile png_compression = PngCompressionProfile::Fast;
  std::uint32_t output_width = 1400;
  std::uint32_t output_height = 1100;
  std::optional<velmora_io::Earth2EnsembleSelector> ensemble;
  std::optional<std::string> surface_product_override;
  std::optional<std::string> pressure_product_override;
  std::map<std::string, std::string> direct_product_overrides;
  std::optional<velmora_presentation::PlaceLabelOverlay> place_label_overlay;
  std::optional<velmora_presentation::CustomPoiOverlay> custom_poi_overlay;
  std::optional<std::size_t> domain_jobs;
};

// The domain list of an hour run: empty fails with "multi-domain non-ECAPE hour runner needs at
// least one domain"; the first slug met a second time (byte for byte, no folding) fails with
// "duplicate multi-domain slug '{slug}'". Bounds play no part.
tl::expected<void, HourError> validate_requested_domains(const std::vector<DomainSpec>& domains);

// "velmora_{model}_{date}_{cycle}z_f{hour:03}_{domain}_{product}.png": the model slug with '-'
// read as '_', the cycle without leading zeros, the hour padded to at least three digits.
std::string expected_output_relative_path(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                          std::uint8_t cycle_utc, std::uint16_t forecast_hour,
                                          std::string_view domain_slug, std::string_view product_slug);

}  // namespace velmora_products::hour
