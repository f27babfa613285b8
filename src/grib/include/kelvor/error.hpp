#pragma once
// GribError: the one error type of the GRIB2 decoder. Every message text it can
// carry is produced by to_string below; the variants are listed in kGribErrorKinds.
#include <cstdint>
#include <string>

namespace kelvor {

struct GribError {
    enum class Kind : std::uint8_t { Io, Parse, Unpack, UnsupportedTemplate };

    Kind kind = Kind::Parse;
    std::string text;                 // Io, Parse, Unpack
    std::uint16_t template_number = 0;  // UnsupportedTemplate
    std::string detail;               // UnsupportedTemplate: kind of template

    static GribError io(std::string t) { return {Kind::Io, std::move(t), 0, {}}; }
    static GribError parse(std::string t) { return {Kind::Parse, std::move(t), 0, {}}; }
    static GribError unpack(std::string t) { return {Kind::Unpack, std::move(t), 0, {}}; }
    static GribError unsupported_template(std::uint16_t number, std::string what) {
        return {Kind::UnsupportedTemplate, {}, number, std::move(what)};
    }

    friend bool operator==(const GribError&, const GribError&) = default;
};

inline constexpr GribError::Kind kGribErrorKinds[] = {
    GribError::Kind::Io, GribError::Kind::Parse, GribError::Kind::Unpack,
    GribError::Kind::UnsupportedTemplate};

// Display text, e.g. "Parse error: Section 1 too short" or
// "Unsupported data representation template: 99".
std::string to_string(const GribError& e);
// Structural debug form, e.g. Parse("x") or UnsupportedTemplate { template: 7, detail: "..." }.
std::string debug_string(const GribError& e);

}  // namespace kelvor
