#pragma once
// The error of the fetch, cache and extraction layer, one payload record per variant. Each
// variant prints one fixed text (io_error.cpp); the text variants hold the message of the
// underlying failure, never the failure itself, so an IoError has no underlying cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora_core/error.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

// Kinds in declaration order; the numeric value is the variant's position.
enum class IoErrorKind : std::uint8_t {
  Core = 0,
  Model = 1,
  Download = 2,
  Cache = 3,
  Grib = 4,
  Earth2Archive = 5,
  FieldNotFound = 6,
  UnsupportedStructuredSelector = 7,
  MissingGridCoordinates = 8,
  Wrf = 9,
};
inline constexpr std::size_t kIoErrorKindCount = 10;

// Payload records, one per kind, named after the kind.
namespace io_error {
struct Core {
  velmora_core::VelmoraError error;
  bool operator==(const Core&) const = default;
};
// The text variants hold the underlying failure's message, without the variant's prefix.
struct Model {
  std::string text;
  bool operator==(const Model&) const = default;
};
struct Download {
  std::string text;
  bool operator==(const Download&) const = default;
};
struct Cache {
  std::string text;
  bool operator==(const Cache&) const = default;
};
struct Grib {
  std::string text;
  bool operator==(const Grib&) const = default;
};
struct Earth2Archive {
  std::string text;
  bool operator==(const Earth2Archive&) const = default;
};
struct FieldNotFound {
  velmora_core::FieldSelector selector;
  bool operator==(const FieldNotFound&) const = default;
};
struct UnsupportedStructuredSelector {
  velmora_core::FieldSelector selector;
  bool operator==(const UnsupportedStructuredSelector&) const = default;
};
struct MissingGridCoordinates {
  velmora_core::FieldSelector selector;
  bool operator==(const MissingGridCoordinates&) const = default;
};
struct Wrf {
  std::string text;
  bool operator==(const Wrf&) const = default;
};
}  // namespace io_error

class IoError {
 public:
  // Alternatives in the order of IoErrorKind.
  using Payload = std::variant<io_error::Core, io_error::Model, io_error::Download, io_error::Cache, io_error::Grib,
                               io_error::Earth2Archive, io_error::FieldNotFound,
                               io_error::UnsupportedStructuredSelector, io_error::MissingGridCoordinates,
                               io_error::Wrf>;

  // Implicit from any payload record (or a Payload).
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, IoError> && std::is_constructible_v<Payload, T &&>)
  IoError(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit on purpose

  static IoError core(velmora_core::VelmoraError error) { return io_error::Core{std::move(error)}; }
  // The catalogue's error lives above the core library; it is carried as its message text,
  // which is all this error ever prints of it.
  static IoError model(std::string message) { return io_error::Model{std::move(message)}; }
  static IoError download(std::string message) { return io_error::Download{std::move(message)}; }
  static IoError cache(std::string message) { return io_error::Cache{std::move(message)}; }
  static IoError grib(std::string message) { return io_error::Grib{std::move(message)}; }
  static IoError earth2_archive(std::string message) { return io_error::Earth2Archive{std::move(message)}; }
  static IoError field_not_found(velmora_core::FieldSelector selector) {
    return io_error::FieldNotFound{std::move(selector)};
  }
  static IoError unsupported_structured_selector(velmora_core::FieldSelector selector) {
    return io_error::UnsupportedStructuredSelector{std::move(selector)};
  }
  static IoError missing_grid_coordinates(velmora_core::FieldSelector selector) {
    return io_error::MissingGridCoordinates{std::move(selector)};
  }
  static IoError wrf(std::string message) { return io_error::Wrf{std::move(message)}; }

  IoErrorKind kind() const { return static_cast<IoErrorKind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  // The payload of kind T, or nullptr when the error is of another kind.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }
  // Core only.
  const velmora_core::VelmoraError* core_error() const {
    const auto* core = get<io_error::Core>();
    return core ? &core->error : nullptr;
  }
  // Model, Download, Cache, Grib, Earth2Archive and Wrf: the held message (without the prefix).
  const std::string* message() const {
    return std::visit(
        [](const auto& p) -> const std::string* {
          if constexpr (requires { p.text; }) return &p.text;
          else return nullptr;
        },
        payload_);
  }
  // FieldNotFound, UnsupportedStructuredSelector and MissingGridCoordinates.
  const velmora_core::FieldSelector* selector() const {
    return std::visit(
        [](const auto& p) -> const velmora_core::FieldSelector* {
          if constexpr (requires { p.selector; }) return &p.selector;
          else return nullptr;
        },
        payload_);
  }

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  Payload payload_;
};

// "Download", "FieldNotFound", ...
const char* variant_name(IoErrorKind kind);
// The variant's fixed text; selectors in their display form ("temperature@2m_agl").
std::string to_string(const IoError& error);
// "Download(\"...\")", "Core(InvalidGridShape { nx: 3, ny: 2 })",
// "FieldNotFound { selector: FieldSelector { ... } }".
std::string debug_string(const IoError& error);

}  // namespace velmora_io
