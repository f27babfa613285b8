#pragma once
// LightningError: the error of GLM flash collection, one payload record per variant. Its own
// failures carry a text of the library's message table (src/messages.hpp); failures of the
// netCDF facade pass through as its error, file-system failures as the system's text, and the
// renderer's failures (the lightning map) as its own error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "hollin/types.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_render/map/error.hpp"

namespace velmora_lightning {

// Kinds in declaration order; the numeric value is the variant's position.
enum class LightningErrorKind : std::uint8_t {
  Message = 0,  // a text of this library, e.g. "no GLM flashes parsed from glm"
  Netcdf = 1,   // hollin::Error, printed as its to_string ("variable not found: flash_lat")
  Io = 2,       // the file system's text ("No such file or directory (os error 2)")
  Render = 3,   // the renderer's error ("invalid grid shape: nx=0, ny=0")
};

namespace lightning_error {
using Message = velmora_core::TextPayload<struct MessageTag>;
using Netcdf = hollin::Error;
using Io = velmora_core::TextPayload<struct IoTag>;
using Render = velmora_render::VelmoraRenderError;
}  // namespace lightning_error

class LightningError
    : public velmora_core::VariantError<LightningErrorKind, lightning_error::Message, lightning_error::Netcdf,
                                        lightning_error::Io, lightning_error::Render> {
 public:
  using Kind = LightningErrorKind;
  using VariantError::VariantError;

  static LightningError message(std::string text) { return lightning_error::Message{std::move(text)}; }
  static LightningError netcdf(hollin::Error error) { return lightning_error::Netcdf{std::move(error)}; }
  static LightningError io(std::string text) { return lightning_error::Io{std::move(text)}; }
  static LightningError render(velmora_render::VelmoraRenderError error) {
    return lightning_error::Render{std::move(error)};
  }
};

// The variant's name ("Message", "Netcdf", "Io", "Render").
const char* variant_name(LightningErrorKind kind);
// The display text: the own text, the facade's, the system's or the renderer's text.
std::string to_string(const LightningError& error);

}  // namespace velmora_lightning
