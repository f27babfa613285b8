// The names of a volume's gaps (input_gaps.hpp).
#include "velmora_volumes/input_gaps.hpp"

#include <optional>
#include <string>

#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_volumes {

std::string_view surface_input_message(SurfaceInput input) noexcept {
  switch (input) {
    case SurfaceInput::SurfacePressure: return "PRES:surface";
    case SurfaceInput::Temperature2m: return "TMP:2 m above ground";
    case SurfaceInput::Humidity2m: return "SPFH, DPT or RH:2 m above ground";
    case SurfaceInput::UWind10m: return "UGRD:10 m above ground";
    case SurfaceInput::VWind10m: return "VGRD:10 m above ground";
  }
  return "";
}

void name_file_origin(std::vector<InputGap>& gaps, const FetchedModelFile& file) {
  // Where the file came from is told once (telling it may read the whole file) and added to each.
  std::optional<std::string> origin;
  for (InputGap& gap : gaps) {
    if (!gap.held) continue;
    if (!origin) {
      const std::size_t length = gap.held->size();
      std::string told = with_file_origin(*gap.held, file);
      origin = told.starts_with(*gap.held) ? told.substr(length) : std::string();
    }
    *gap.held += *origin;
  }
}

}  // namespace velmora_volumes
