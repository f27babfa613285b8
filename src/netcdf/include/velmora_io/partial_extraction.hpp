#pragma once
// The outcome of field extraction: the fields found, in the order of the requested
// selectors, and the selectors that the data does not hold. Shared by the GRIB2
// extraction and the forecast-archive reader.

#include <vector>

#include "velmora_core/field.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

struct PartialExtraction {
  std::vector<velmora_core::SelectedField2D> fields;
  std::vector<velmora_core::FieldSelector> missing;
};

}  // namespace velmora_io
