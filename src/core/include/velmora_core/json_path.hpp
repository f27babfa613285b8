#pragma once
// JSON form of a file path: a string of the path's bytes. A path that is not valid UTF-8 fails
// the writer with "path contains invalid UTF-8 characters"; any string reads as a path.

#include <filesystem>
#include <string>

#include "velmora_core/json.hpp"

namespace velmora_core::json {

template <>
struct Codec<std::filesystem::path> {
  static bool read(Reader& r, std::filesystem::path& out) {
    std::string text;
    if (!r.read_string(text, "path string")) return false;
    out = std::filesystem::path(std::move(text));
    return true;
  }
  static void write(Writer& w, const std::filesystem::path& v) { w.path(v.native()); }
};

}  // namespace velmora_core::json
