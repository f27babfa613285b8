#pragma once
// Field extraction from the bytes of one fetched model file: every selector's best GRIB2
// message decoded onto its own north-up LatLonGrid, plus the selectors not found. Local
// forecast archives of the AIFS model go to the archive reader; WRF files are refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/message.hpp"
#include "velmora_core/ensemble.hpp"
#include "velmora_core/field.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_io/partial_extraction.hpp"
#include "velmora_io/run_hour.hpp"

namespace velmora_io {

tl::expected<PartialExtraction, IoError> extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
    velmora_core::ModelId model, std::span<const std::uint8_t> bytes, const std::optional<std::string>& path,
    const std::vector<velmora_core::FieldSelector>& selectors, const std::optional<Earth2EnsembleSelector>& ensemble,
    std::optional<std::uint16_t> forecast_hour);

// The same from the messages of the requested run and hour only: a selector whose message the
// file holds only at another run or hour is missing and listed in `held_elsewhere` with the text
// naming what the file holds (velmora_io/run_hour.hpp); so is one whose messages of the requested
// run and hour are refused for their times, with the windows the file holds instead
// (windows_held_text).
tl::expected<PartialExtraction, IoError> extract_fields_partial_from_model_bytes_at_run_hour(
    velmora_core::ModelId model, std::span<const std::uint8_t> bytes, const std::optional<std::string>& path,
    const std::vector<velmora_core::FieldSelector>& selectors, const std::optional<Earth2EnsembleSelector>& ensemble,
    const RunHour& requested);

tl::expected<PartialExtraction, IoError> extract_fields_from_grib2_partial_inner(
    const std::vector<kelvor::Grib2Message>& messages, const std::vector<velmora_core::FieldSelector>& selectors,
    std::optional<std::uint16_t> forecast_hour);

// One message decoded for a selector: values and coordinates north up, longitudes in
// -180..180 where the grid allows, the native projection filled in.
tl::expected<velmora_core::SelectedField2D, IoError> build_selected_field(const kelvor::Grib2Message& message,
                                                                          const velmora_core::FieldSelector& selector,
                                                                          std::string_view units);

// The native projection descriptor of a grid definition.
velmora_core::GridProjection projection_of(const kelvor::GridDefinition& grid);

}  // namespace velmora_io
