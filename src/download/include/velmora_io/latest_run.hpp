#pragma once
// Latest-run discovery: the newest cycle of a date (or of the day before) whose file answers an
// availability probe, walking cycles newest first, sources in catalogue order and, for the
// product variant, requiring every product from one source. Sequential, on the caller's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/client.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_models/model_error.hpp"

namespace velmora_models {

struct LatestRun {
  velmora_core::ModelId model;
  velmora_core::CycleSpec cycle;
  velmora_core::SourceId source;
};

// The probe client: the download client's settings (its time limit bounds every probe), no retries.
// Probes follow redirects through the client's redirect engine; only a final 200 or 206 is present.
trevan_core::DownloadClient build_probe_client();
bool availability_probe_ok(const trevan_core::DownloadClient& client, const velmora_core::ResolvedUrl& candidate);
std::vector<std::string> cycle_date_rollback_candidates(std::string_view date);

tl::expected<LatestRun, ModelError> latest_available_run(velmora_core::ModelId model,
                                                         std::optional<velmora_core::SourceId> source,
                                                         std::string_view date);
tl::expected<LatestRun, ModelError> latest_available_run_at_forecast_hour(velmora_core::ModelId model,
                                                                          std::optional<velmora_core::SourceId> source,
                                                                          std::string_view date,
                                                                          std::uint16_t forecast_hour);
tl::expected<LatestRun, ModelError> latest_available_run_for_products_at_forecast_hour(
    velmora_core::ModelId model, std::optional<velmora_core::SourceId> source, std::string_view date,
    const std::vector<std::string>& products, std::uint16_t forecast_hour);

}  // namespace velmora_models
