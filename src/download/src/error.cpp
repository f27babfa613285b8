#include "trevan_core/error.hpp"

namespace trevan_core {

std::string to_string(const CalvaneError& e) {
    switch (e.kind) {
        case CalvaneErrorKind::GribParse: return "GRIB2 parse error: " + e.text;
        case CalvaneErrorKind::GribUnpack: return "GRIB2 unpack error: " + e.text;
        case CalvaneErrorKind::UnsupportedTemplate:
            return "Unsupported template " + std::to_string(e.number) + ": " + e.text;
        case CalvaneErrorKind::Http: return "HTTP error: " + e.text;
        case CalvaneErrorKind::HttpStatus: return "HTTP status " + std::to_string(e.number) + ": " + e.text;
        case CalvaneErrorKind::Io: return "IO error: " + e.text;
        case CalvaneErrorKind::ModelNotFound: return "Model not found: " + e.text;
        case CalvaneErrorKind::NoData: return "No data: " + e.text;
        case CalvaneErrorKind::InvalidArgument: return "Invalid argument: " + e.text;
    }
    return e.text;
}

}  // namespace trevan_core
