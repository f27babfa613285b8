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
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora_core/error_kit.hpp"

namespace kelvor {

namespace grib_error {
struct Io {
    std::string text;
    bool operator==(const Io&) const = default;
};
struct Parse {
    std::string text;
    bool operator==(const Parse&) const = default;
};
struct Unpack {
    std::string text;
    bool operator==(const Unpack&) const = default;
};
struct UnsupportedTemplate {
    std::uint16_t template_number = 0;
    std::string detail;  // the kind of template, e.g. "data representation"
    bool operator==(const UnsupportedTemplate&) const = default;
};
}  // namespace grib_error

class GribError {
public:
    // Kinds in declaration order; the numeric value is the variant's position.
    enum class Kind : std::uint8_t { Io = 0, Parse = 1, Unpack = 2, UnsupportedTemplate = 3 };
    // Alternatives in the order of Kind.
    using Payload = std::variant<grib_error::Io, grib_error::Parse, grib_error::Unpack,
                                 grib_error::UnsupportedTemplate>;

    // Implicit from any payload record (or a Payload).
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, GribError> && std::is_constructible_v<Payload, T &&>)
    GribError(T&& payload)  // NOLINT: implicit on purpose
        : payload_(std::forward<T>(payload)), kind(static_cast<Kind>(payload_.index())) {}
    // The payload of `kind` from the members a payload may have; those `kind` has not are
    // ignored.
    GribError(Kind kind, std::string text, std::uint16_t template_number, std::string detail);

    static GribError io(std::string t) { return grib_error::Io{std::move(t)}; }
    static GribError parse(std::string t) { return grib_error::Parse{std::move(t)}; }
    static GribError unpack(std::string t) { return grib_error::Unpack{std::move(t)}; }
    static GribError unsupported_template(std::uint16_t number, std::string what) {
        return grib_error::UnsupportedTemplate{number, std::move(what)};
    }

    const Payload& payload() const { return payload_; }
    // The payload of kind T, or nullptr when the error is of another kind.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&payload_);
    }

    friend bool operator==(const GribError&, const GribError&) = default;

private:
    Payload payload_;

public:
    // The payload's kind (its position in Payload), readable as a member.
    velmora_core::Mirror<Kind, GribError> kind;
};

inline constexpr std::size_t kGribErrorKindCount = std::variant_size_v<GribError::Payload>;
inline constexpr GribError::Kind kGribErrorKinds[] = {
    GribError::Kind::Io, GribError::Kind::Parse, GribError::Kind::Unpack,
    GribError::Kind::UnsupportedTemplate};
static_assert(std::size(kGribErrorKinds) == kGribErrorKindCount);

// The variant's name ("Io", "Parse", ...).
const char* variant_name(GribError::Kind kind);
// Display text, e.g. "Parse error: Section 1 too short" or
// "Unsupported data representation template: 99".
std::string to_string(const GribError& e);
// Structural debug form, e.g. Parse("x") or UnsupportedTemplate { template: 7, detail: "..." }.
std::string debug_string(const GribError& e);

}  // namespace kelvor
