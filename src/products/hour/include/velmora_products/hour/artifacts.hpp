#pragma once
// The run manifest bookkeeping of one domain: the maps the domain is expected to produce, listed
// as planned artifacts before its lanes start, and what became of each after they end (state,
// detail, content identity, input fetch keys), together with the input downloads its maps were
// made from.
//
// Artifact keys are "direct:{slug}", "derived:{slug}" and "windowed:{slug}". The planned keys and
// file names use the slug the lane reports: the recipe catalogue's slug of a direct recipe (an
// alias such as "2m-temperature" is listed under its catalogue slug), the derived recipe's slug
// (also for "SBCAPE"), the text as written when neither catalogue knows it. An artifact that no
// lane reported is marked failed before the manifest is finalised, so no manifest stays running.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_products/hour/report.hpp"

namespace velmora_products::hour {

using velmora_pipeline::PublishedArtifactRecord;
using velmora_pipeline::PublishedFetchIdentity;
using velmora_pipeline::RunPublicationManifest;

// The slug under which the direct lane reports a recipe: the catalogue slug, or the text as written.
std::string direct_reported_slug(std::string_view requested);
// The slug under which the derived lane reports a recipe: the recipe's slug, or the text as written.
std::string derived_reported_slug(std::string_view requested);

// The planned artifacts of a domain: direct, then derived, then windowed products in request order;
// a key met again is skipped. Paths are expected_output_relative_path of each reported slug, the
// direct maps' with the suffix of the ensemble member or statistic drawn (ensemble_file_suffix:
// "..._2m_temperature_m1.png"), as the direct lane names them.
std::vector<PublishedArtifactRecord> planned_domain_artifacts(
    const HrrrNonEcapeHourRequestedProducts& requested, velmora_core::ModelId model, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, std::uint16_t forecast_hour, std::string_view domain_slug,
    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble = std::nullopt);

// Every distinct input fetch of a windowed batch, ascending by fetch key (the geometry's first,
// then the hour lists in the order surface, helicity, wind, 2 m; the first identity of a key wins).
std::vector<PublishedFetchIdentity> collect_windowed_input_fetches(
    const velmora_pipeline::HrrrWindowedBatchReport& report);

// The fetch keys of the hours a rendered windowed product was made from, in first-appearance order.
std::vector<std::string> windowed_product_input_fetch_keys(const velmora_pipeline::HrrrWindowedRenderedProduct& product,
                                                           const velmora_pipeline::HrrrWindowedSharedTiming& timing);

// The manifest's input fetches from the lane reports (direct's, derived's, windowed's; the first
// identity of a key wins), ascending by fetch key.
std::vector<PublishedFetchIdentity> gather_domain_input_fetches(
    const std::optional<velmora_pipeline::DirectBatchReport>& direct,
    const std::optional<velmora_pipeline::DerivedBatchReport>& derived,
    const std::optional<velmora_pipeline::HrrrWindowedBatchReport>& windowed);

// The artifact updates of each lane's report; keys that match no artifact are ignored.
void apply_direct_report(RunPublicationManifest& manifest, const velmora_pipeline::DirectBatchReport& report);
void apply_derived_report(RunPublicationManifest& manifest, const velmora_pipeline::DerivedBatchReport& report);
void apply_windowed_report(RunPublicationManifest& manifest, const velmora_pipeline::HrrrWindowedBatchReport& report);

// Every artifact still planned after the lanes' updates becomes failed with the detail
// "not reported by the {lane} lane" (the lane named by its key's prefix).
void fail_unreported_artifacts(RunPublicationManifest& manifest);

}  // namespace velmora_products::hour
