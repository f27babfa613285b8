#pragma once
// Borrowed input records of the calculation layer. Grids are row-major nx*ny 64-bit
// values; volumes are level-major nz*ny*nx, surface first.
#include <cstddef>
#include <span>
#include <vector>

namespace velmora_calc {

using Grid = std::vector<double>;
using Slice = std::span<const double>;

struct ThermoVolumeInputs {
  Slice pressure_pa;    // Pa; a per-level list of nz is accepted where noted
  Slice temperature_c;  // degrees C
  Slice qvapor_kgkg;    // mixing ratio
  Slice height_agl_m;   // m above ground
  Slice u_ms;
  Slice v_ms;
  std::size_t nz = 0;
};

struct SurfaceInputs {
  Slice psfc_pa;
  Slice t2_k;
  Slice q2_kgkg;  // 2 m mixing ratio
  Slice u10_ms;
  Slice v10_ms;
};

struct WindVolumeInputs {
  Slice u_3d_ms;
  Slice v_3d_ms;
  Slice height_agl_3d_m;
  std::size_t nx = 0, ny = 0, nz = 0;
};

// A wind volume placed against the ground: the pressure of its levels (one list of nz levels
// shared by every point, or a value per point; Pa) and, per point, the surface pressure (Pa) and
// the 10 m wind. A column built from it starts with the 10 m wind at 0 m above ground and goes on
// with the levels above the surface pressure only; the levels under the ground take no part.
struct SurfaceWindInputs {
  WindVolumeInputs wind;
  Slice pressure_pa;
  Slice psfc_pa;
  Slice u10_ms;
  Slice v10_ms;
};

struct AdvectionInputs {
  Slice temperature_2d;
  Slice u_2d_ms;
  Slice v_2d_ms;
  std::size_t nx = 0, ny = 0;
  double dx = 0.0, dy = 0.0;
};

// Advection over a grid whose row spacing changes by row: one dx per row (m, NaN for a row
// without one) and a signed dy (negative when the rows run north to south).
struct AdvectionRowInputs {
  Slice temperature_2d;
  Slice u_2d_ms;
  Slice v_2d_ms;
  Slice dx_row_m;  // ny values
  std::size_t nx = 0, ny = 0;
  double dy = 0.0;
};

struct CapeCinOutputs {
  Grid cape_jkg;
  Grid cin_jkg;
  Grid lcl_m;
  Grid lfc_m;
};

}  // namespace velmora_calc
