#pragma once
// ProjectedError: the failure of a projected-array operation, by the exception the module
// raises for it. `Value` is the caller's input refused (a spec that does not read, arrays,
// projection parameters, the pairing of layers and arrays, cross-section rules): ValueError.
// `Runtime` is a failed render, PNG write or report writing: RuntimeError. Both carry the
// whole message text, made from the library's message table (src/messages.hpp) or passed
// through unchanged from the layer that failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_projected {

// Kinds in declaration order; the numeric value is the variant's position.
enum class ProjectedErrorKind : std::uint8_t {
  Value = 0,    // raised as ValueError
  Runtime = 1,  // raised as RuntimeError
};

namespace projected_error {
using Value = velmora_core::TextPayload<struct ValueTag>;
using Runtime = velmora_core::TextPayload<struct RuntimeTag>;
}  // namespace projected_error

class ProjectedError
    : public velmora_core::VariantError<ProjectedErrorKind, projected_error::Value, projected_error::Runtime> {
 public:
  using Kind = ProjectedErrorKind;
  using VariantError::VariantError;

  static ProjectedError value(std::string text) { return projected_error::Value{std::move(text)}; }
  static ProjectedError runtime(std::string text) { return projected_error::Runtime{std::move(text)}; }

  friend bool operator==(const ProjectedError&, const ProjectedError&) = default;
};

inline constexpr std::size_t kProjectedErrorKindCount = ProjectedError::kKindCount;

// The variant's name ("Value", "Runtime").
const char* variant_name(ProjectedErrorKind kind);
// The message text.
std::string to_string(const ProjectedError& error);

}  // namespace velmora_projected
