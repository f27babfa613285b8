#pragma once
// Small pieces shared by the client's range and download sources.
#include <cstdint>
#include <string>

#include "trevan_core/error.hpp"

namespace trevan_core::detail {

// The disk-cache key of one range of an object.
inline std::string range_cache_key(const std::string& url, std::uint64_t first, std::uint64_t last) {
    return url + "|" + std::to_string(first) + "-" + std::to_string(last);
}

// A body that could not be read whole.
inline CalvaneError read_failure(const std::string& url, const std::string& reason) {
    return CalvaneError::http("failed to read " + url + ": " + reason);
}

}  // namespace trevan_core::detail
