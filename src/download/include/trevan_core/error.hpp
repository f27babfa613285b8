#pragma once
// The download library's error: one enum, one payload, one display text.
#include <cstdint>
#include <string>

namespace trevan_core {

enum class CalvaneErrorKind {
    GribParse,
    GribUnpack,
    UnsupportedTemplate,
    Http,
    HttpStatus,
    Io,
    ModelNotFound,
    NoData,
    InvalidArgument,
};

struct CalvaneError {
    CalvaneErrorKind kind = CalvaneErrorKind::Http;
    std::string text;                // the carried text (for Io: the OS error's display text)
    std::uint16_t number = 0;        // template number (UnsupportedTemplate) or status (HttpStatus)

    static CalvaneError http(std::string text) { return {CalvaneErrorKind::Http, std::move(text), 0}; }
};

// "HTTP error: {}", "HTTP status {}: {}", ...
std::string to_string(const CalvaneError& error);

}  // namespace trevan_core
