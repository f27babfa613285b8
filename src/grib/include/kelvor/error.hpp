#pragma once
// GribError: the one error type of the GRIB2 decoder, one payload record per variant.
//
// Every text the decoder can produce stands in the message tables of src/grib/src/messages.hpp:
// the variants' own texts (`to_string`) and the details that Parse and Unpack carry. The text
// payloads also carry messages passed through from OpenJPEG and libpng.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace kelvor {

// Kinds in declaration order; the numeric value is the variant's position.
enum class GribErrorKind : std::uint8_t { Io = 0, Parse = 1, Unpack = 2, UnsupportedTemplate = 3 };

namespace grib_error {
using Io = velmora_core::TextPayload<struct IoTag>;
using Parse = velmora_core::TextPayload<struct ParseTag>;
using Unpack = velmora_core::TextPayload<struct UnpackTag>;
struct UnsupportedTemplate {
  std::uint16_t template_number = 0;
  std::string detail;  // the kind of template, e.g. "data representation"
  bool operator==(const UnsupportedTemplate&) const = default;
};
}  // namespace grib_error

class GribError : public velmora_core::VariantError<GribErrorKind, grib_error::Io, grib_error::Parse,
                                                    grib_error::Unpack, grib_error::UnsupportedTemplate> {
 public:
  using Kind = GribErrorKind;

  // From any payload record (or a Payload).
  using VariantError::VariantError;
  // The payload of `kind` from the members a payload may have; those `kind` has not are
  // ignored.
  GribError(Kind kind, std::string text, std::uint16_t template_number, std::string detail);

  static GribError io(std::string t) { return grib_error::Io{std::move(t)}; }
  static GribError parse(std::string t) { return grib_error::Parse{std::move(t)}; }
  static GribError unpack(std::string t) { return grib_error::Unpack{std::move(t)}; }
  static GribError unsupported_template(std::uint16_t number, std::string what) {
    return grib_error::UnsupportedTemplate{number, std::move(what)};
  }

  friend bool operator==(const GribError&, const GribError&) = default;

  // The payload's kind, readable as a member.
  velmora_core::Mirror<Kind, GribError> kind{VariantError::kind()};
};

inline constexpr std::size_t kGribErrorKindCount = GribError::kKindCount;
inline constexpr GribError::Kind kGribErrorKinds[] = {GribError::Kind::Io, GribError::Kind::Parse,
                                                      GribError::Kind::Unpack, GribError::Kind::UnsupportedTemplate};
static_assert(std::size(kGribErrorKinds) == kGribErrorKindCount);

// The variant's name ("Io", "Parse", ...).
const char* variant_name(GribError::Kind kind);
// Display text, e.g. "Parse error: Section 1 too short" or
// "Unsupported data representation template: 99".
std::string to_string(const GribError& e);
// Structural debug form, e.g. Parse("x") or UnsupportedTemplate { template: 7, detail: "..." }.
std::string debug_string(const GribError& e);

}  // namespace kelvor
