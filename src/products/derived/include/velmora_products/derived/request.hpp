#pragma once
// The request of one derived batch. The blocker record, the source mode and the source route are
// the pipeline's report records (velmora_pipeline/batch_report.hpp), shared with the reports.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_render/canvas/png.hpp"

namespace velmora_products::derived {

using velmora_pipeline::DerivedRecipeBlocker;
using velmora_pipeline::DerivedSourceRoute;
using velmora_pipeline::SourceMode;

struct DerivedBatchRequest {
  std::optional<velmora_presentation::CustomPoiOverlay> custom_poi_overlay;
  std::string date_yyyymmdd;
  velmora_presentation::DomainSpec domain;
  std::filesystem::path out_dir;
  std::filesystem::path cache_dir;
  std::vector<std::string> recipe_slugs;
  std::optional<std::string> surface_product_override;
  std::optional<std::string> pressure_product_override;
  std::optional<velmora_presentation::PlaceLabelOverlay> place_labels;
  std::uint64_t contour_density = 1;  // above 1 densifies the native contour fill's scale
  std::optional<velmora_io::Earth2EnsembleSelector> ensemble;
  std::uint32_t output_width = 1200;
  std::uint32_t output_height = 900;
  std::optional<std::uint8_t> cycle_utc;  // absent: the newest available run
  std::uint16_t forecast_hour = 0;
  bool use_cache = true;
  SourceMode source_mode = SourceMode::Canonical;
  bool allow_large_heavy_domain = false;
  velmora_render::PngCompression png_compression = velmora_render::PngCompression::Default;
  std::uint8_t contour_mode = 0;  // 2 turns the native contour fill off
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
};

}  // namespace velmora_products::derived
