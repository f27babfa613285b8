#pragma once
// Small pieces shared by the client's range and download sources.
#include <cstdint>
#include <string>
#include <utility>

#include "trevan_core/error.hpp"

namespace trevan_core::detail {

// The disk-cache key of one range of an object.
inline std::string range_cache_key(const std::string& url, std::uint64_t first, std::uint64_t last) {
  return url + "|" + std::to_string(first) + "-" + std::to_string(last);
}

// A body that could not be read whole.
inline CalvaneError read_failure(const std::string& url, BodyFault fault) {
  return CalvaneError::http(http_problem::ReadFailed{url, std::move(fault)});
}

}  // namespace trevan_core::detail
