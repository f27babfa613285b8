#include "velmora_presentation/countries.hpp"

namespace velmora_presentation {

std::vector<NamedGeometryAsset> built_in_country_assets() { return {}; }

}  // namespace velmora_presentation
