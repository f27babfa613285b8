#pragma once
// Rendering one direct recipe to one PNG file: a field map through one render request, or a
// composite panel recipe (cloud_cover_levels, precipitation_type) as a grid of component maps
// under one header. Also the output file name, the map title and the default subtitles.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tl/expected.hpp>

#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/direct/layer_caches.hpp"
#include "velmora_products/direct/prepare.hpp"
#include "velmora_products/direct/render_request.hpp"

namespace velmora_products::direct {

using velmora_pipeline::DirectRenderedRecipe;
using RuntimeByProduct = std::unordered_map<std::string, DirectFetchRuntimeInfo>;

// The tag part of a file name: "_" and the cleaned tag (ASCII letters lower-cased; digits, "-",
// "." and "_" kept; white space made "_"; everything else dropped; "_", "-" and "." trimmed from
// both ends), or empty for an absent or blank tag.
std::string output_tag_part(const std::optional<std::string>& tag);

// "velmora_{model}_{date}_{cycle}z_f{hour:03}_{domain}_{recipe}{tag}{ensemble}.png".
std::string direct_output_file_name(const DirectBatchRequest& request, std::uint8_t cycle_utc,
                                    std::string_view recipe_slug);

// The map title: ensemble label (aifs), statistic label, wrf dataset token, operator suffix.
std::string direct_title_for_request(const DirectBatchRequest& request, std::optional<std::string_view> product,
                                     std::string_view title);

// "Init ... | F006 | Valid ... | MODEL" and "source: {slug}".
std::string default_left_subtitle(const DirectBatchRequest& request, std::uint8_t cycle_utc);
std::string default_right_subtitle(velmora_core::SourceId source);

// "direct_native_composite_exact" for composite_reflectivity_uh and the composite panels.
velmora_pipeline::DerivedSourceRoute direct_source_route(std::string_view slug) noexcept;

// What one recipe draws from: the batch's shared, read-only inputs and its caches.
struct DirectRecipeContext {
  const DirectBatchRequest& request;
  const PreparedDirectBatch& batch;
  const FieldsBySelector& cropped;
  const RuntimeByProduct& runtime_by_product;
  DirectRenderCaches& caches;
  const PreparedProjectedMaps& prepared_maps;
};

// Draws the recipe and writes its PNG; the record, or the recipe's error.
tl::expected<DirectRenderedRecipe, DirectError> render_direct_recipe(const DirectRecipeContext& context,
                                                                     const PlannedDirectRecipe& planned);

}  // namespace velmora_products::direct
