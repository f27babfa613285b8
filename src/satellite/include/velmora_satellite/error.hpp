#pragma once
// SatelliteError: the error of the GOES satellite code, one payload record per variant. Its own
// failures carry a text of the library's message table (src/messages.hpp); failures of the HTTP
// client, the netCDF facade, the GLM collection and the file system pass through with their own
// texts, and the renderer's errors as its own. Callers only show the text (to_string).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "hollin/types.hpp"
#include "trevan_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_lightning/error.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/error.hpp"

namespace velmora_satellite {

// Kinds in declaration order; the numeric value is the variant's position.
enum class SatelliteErrorKind : std::uint8_t {
  Message = 0,    // a text of this library, e.g. "missing ABI C02 in discovered scan"
  Http = 1,       // the HTTP client's error ("HTTP error: HTTP request failed for ...")
  Netcdf = 2,     // the netCDF facade's or HDF5 reader's error ("NetCDF read error: ...")
  Io = 3,         // the file system's text ("Permission denied (os error 13)")
  Lightning = 4,  // the GLM collection's error
  Render = 5,     // the renderer's error ("invalid grid shape: nx=0, ny=0")
};

namespace satellite_error {
using Message = velmora_core::TextPayload<struct MessageTag>;
using Http = trevan_core::CalvaneError;
using Netcdf = hollin::Error;
using Io = velmora_core::TextPayload<struct IoTag>;
using Lightning = velmora_lightning::LightningError;
using Render = velmora_render::VelmoraRenderError;
}  // namespace satellite_error

class SatelliteError
    : public velmora_core::VariantError<SatelliteErrorKind, satellite_error::Message, satellite_error::Http,
                                        satellite_error::Netcdf, satellite_error::Io, satellite_error::Lightning,
                                        satellite_error::Render> {
 public:
  using Kind = SatelliteErrorKind;
  using VariantError::VariantError;

  static SatelliteError message(std::string text) { return satellite_error::Message{std::move(text)}; }
  static SatelliteError http(trevan_core::CalvaneError error) { return satellite_error::Http{std::move(error)}; }
  static SatelliteError netcdf(hollin::Error error) { return satellite_error::Netcdf{std::move(error)}; }
  static SatelliteError io(std::string text) { return satellite_error::Io{std::move(text)}; }
  static SatelliteError lightning(velmora_lightning::LightningError error) {
    return satellite_error::Lightning{std::move(error)};
  }
  static SatelliteError render(velmora_render::VelmoraRenderError error) {
    return satellite_error::Render{std::move(error)};
  }
};

// The renderer's "invalid grid shape: nx={}, ny={}" error.
SatelliteError invalid_grid_shape(std::size_t nx, std::size_t ny);
// A projected-map failure as its text ("lat/lon arrays must not be empty").
SatelliteError projected_map_error(velmora_render::ProjectedMapError error);

// The variant's name ("Message", "Http", ...).
const char* variant_name(SatelliteErrorKind kind);
// The display text.
std::string to_string(const SatelliteError& error);

}  // namespace velmora_satellite
