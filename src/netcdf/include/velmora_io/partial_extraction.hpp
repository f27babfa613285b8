#pragma once
// The outcome of field extraction: the fields found, in the order of the requested
// selectors, and the selectors that the data does not hold. Shared by the GRIB2
// extraction and the forecast-archive reader.

#include <string>
#include <utility>
#include <vector>

#include "velmora_core/field.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

struct PartialExtraction {
  std::vector<velmora_core::SelectedField2D> fields;
  std::vector<velmora_core::FieldSelector> missing;
  // Of the missing selectors, those whose message the file holds only at another run or hour (or
  // in a time unit that is not read), each with the text naming what the file holds; in the order
  // of `missing`. Only the GRIB2 extraction at a requested run and hour fills it.
  std::vector<std::pair<velmora_core::FieldSelector, std::string>> held_elsewhere;
};

}  // namespace velmora_io
