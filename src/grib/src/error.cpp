#include "kelvor/error.hpp"

namespace kelvor {

std::string to_string(const GribError& e) {
    switch (e.kind) {
        case GribError::Kind::Io: return "I/O error: " + e.text;
        case GribError::Kind::Parse: return "Parse error: " + e.text;
        case GribError::Kind::Unpack: return "Unpack error: " + e.text;
        case GribError::Kind::UnsupportedTemplate:
            return "Unsupported " + e.detail + " template: " + std::to_string(e.template_number);
    }
    return {};
}

namespace {
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string debug_string(const GribError& e) {
    switch (e.kind) {
        case GribError::Kind::Io: return "Io(" + quoted(e.text) + ")";
        case GribError::Kind::Parse: return "Parse(" + quoted(e.text) + ")";
        case GribError::Kind::Unpack: return "Unpack(" + quoted(e.text) + ")";
        case GribError::Kind::UnsupportedTemplate:
            return "UnsupportedTemplate { template: " + std::to_string(e.template_number) +
                   ", detail: " + quoted(e.detail) + " }";
    }
    return {};
}

}  // namespace kelvor
