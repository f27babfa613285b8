#pragma once
// The grid window a map's frame shows, under the direct lane's names (the helpers are the
// product lanes' shared kit: velmora_products/common/frame_window.hpp).
#include "velmora_products/common/frame_window.hpp"

namespace velmora_products::direct {

using common::frame_crop_window;
using common::InsideCells;
using common::project_grid_points;
using common::ProjectedGridPoints;
using common::window_reaching_frame;

}  // namespace velmora_products::direct
