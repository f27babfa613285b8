#pragma once
// Input length checks shared by every entry: the first field whose length differs
// from its expected count is reported. The checks of the common input records follow.
#include <cstddef>
#include <initializer_list>
#include <optional>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"

namespace velmora_calc::detail {

struct LengthCheck {
  const char* field;
  std::size_t actual;
  std::size_t expected;
};

inline std::optional<CalcError> first_mismatch(std::initializer_list<LengthCheck> checks) {
  for (const LengthCheck& c : checks) {
    if (c.actual != c.expected) return CalcError::length_mismatch(c.field, c.expected, c.actual);
  }
  return std::nullopt;
}

// Pressure given per level (nz values) or per point (plane * nz values): true for a level
// list; any other length is a mismatch of "pressure_pa" against the volume.
inline tl::expected<bool, CalcError> pressure_is_level_list(std::size_t plane, const ThermoVolumeInputs& v) {
  const std::size_t vol = plane * v.nz;
  const bool level_list = v.pressure_pa.size() == v.nz;
  if (!level_list && v.pressure_pa.size() != vol)
    return tl::make_unexpected(CalcError::length_mismatch("pressure_pa", vol, v.pressure_pa.size()));
  return level_list;
}

// The volume's fields other than pressure, each plane * nz values.
inline std::optional<CalcError> check_volume_fields(std::size_t plane, const ThermoVolumeInputs& v) {
  const std::size_t vol = plane * v.nz;
  return first_mismatch({{"temperature_c", v.temperature_c.size(), vol},
                         {"qvapor_kgkg", v.qvapor_kgkg.size(), vol},
                         {"height_agl_m", v.height_agl_m.size(), vol},
                         {"u_ms", v.u_ms.size(), vol},
                         {"v_ms", v.v_ms.size(), vol}});
}

// The surface fields, each `plane` values.
inline std::optional<CalcError> check_surface(std::size_t plane, const SurfaceInputs& s) {
  return first_mismatch({{"psfc_pa", s.psfc_pa.size(), plane},
                         {"t2_k", s.t2_k.size(), plane},
                         {"q2_kgkg", s.q2_kgkg.size(), plane},
                         {"u10_ms", s.u10_ms.size(), plane},
                         {"v10_ms", s.v10_ms.size(), plane}});
}

// The volume's fields other than pressure, then the surface fields.
inline std::optional<CalcError> check_volume_fields_and_surface(std::size_t plane, const ThermoVolumeInputs& v,
                                                                const SurfaceInputs& s) {
  if (auto e = check_volume_fields(plane, v)) return e;
  return check_surface(plane, s);
}

// The wind volume's three fields, each nx * ny * nz values.
inline std::optional<CalcError> check_wind(const WindVolumeInputs& w) {
  const std::size_t vol = w.nx * w.ny * w.nz;
  return first_mismatch({{"u_3d_ms", w.u_3d_ms.size(), vol},
                         {"v_3d_ms", w.v_3d_ms.size(), vol},
                         {"height_agl_3d_m", w.height_agl_3d_m.size(), vol}});
}

// The wind volume, its pressure (nz levels or nx * ny * nz values) and the surface fields, each
// nx * ny values.
inline std::optional<CalcError> check_surface_wind(const SurfaceWindInputs& s) {
  if (auto e = check_wind(s.wind)) return e;
  const std::size_t plane = s.wind.nx * s.wind.ny;
  if (s.pressure_pa.size() != s.wind.nz && s.pressure_pa.size() != plane * s.wind.nz)
    return CalcError::length_mismatch("pressure_pa", plane * s.wind.nz, s.pressure_pa.size());
  return first_mismatch(
      {{"psfc_pa", s.psfc_pa.size(), plane}, {"u10_ms", s.u10_ms.size(), plane}, {"v10_ms", s.v10_ms.size(), plane}});
}

}  // namespace velmora_calc::detail
