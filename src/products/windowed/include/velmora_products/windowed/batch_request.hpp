#pragma once
// The request of one windowed batch (one model run hour, one domain), the run it is made from,
// and the record of a requested product that is not made.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_products::windowed {

// The model run a batch is made from (cycle, source, model); its date and hour may differ from a
// request's when the latest run was looked up. A windowed batch always carries its source.
using ResolvedRun = velmora_volumes::ResolvedRun;

struct HrrrWindowedBatchRequest {
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;  // the hour F the products are made for
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  velmora_presentation::DomainSpec domain;
  std::vector<HrrrWindowedProduct> products;  // in request order, repeats allowed
  std::filesystem::path out_dir;
  std::filesystem::path cache_dir;  // root of the fetch and decode caches
  bool use_cache = true;            // read and write the caches
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  std::optional<velmora_presentation::PlaceLabelOverlay> place_label_overlay;  // used when rendering
  velmora_render::PngCompression png_compression = velmora_render::PngCompression::Default;
};

// A requested product that is not made, and why. Reported, never raised.
struct HrrrWindowedBlocker {
  HrrrWindowedProduct product = HrrrWindowedProduct::Qpf1h;
  std::string reason;
  bool operator==(const HrrrWindowedBlocker&) const = default;
};

// The report form: the product by its slug ("qpf_24h"), as requests and the manifest name it.
velmora_pipeline::HrrrWindowedBlocker to_report(const HrrrWindowedBlocker& blocker);

}  // namespace velmora_products::windowed
