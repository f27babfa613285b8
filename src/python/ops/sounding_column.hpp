#pragma once
// The sounding column functions' work, without the interpreter: the column JSON read into a
// SoundingColumn, the render (folders, bridge, image, atomic write) and the report,
// SoundingRenderResult, written as pretty JSON:
//   {"renderer": "...", "output_path": "...", "levels": 157, "station_id": "OAX",
//    "valid_time": "..."}
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_sounding/bridge.hpp"
#include "velmora_sounding/column.hpp"

namespace velmora_python {

using velmora_sounding::bridge::SoundingColumn;

// The report's fixed renderer label.
inline constexpr std::string_view kSoundingRendererLabel = "velmora-sounding native skew-T and hodograph renderer";

struct SoundingRenderResult {
  std::string renderer;
  std::string output_path;  // the argument, unchanged
  std::size_t levels = 0;   // entries of pressure_hpa, before the bridge drops any level
  std::string station_id;
  std::string valid_time;
};

// Stand-ins for the overlay and the file write (tests make them fail).
struct SoundingRenderSeam {
  const velmora_sounding::bridge::OverlayFunction* overlay = nullptr;
  std::function<tl::expected<void, velmora_io::IoError>(const std::filesystem::path&, std::span<const std::uint8_t>)>
      write;
};

// ValueError "Invalid sounding column: {reader's message}".
tl::expected<SoundingColumn, ModuleError> parse_sounding_column_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// Creates the output's parent folders (before the column is checked, so a refused column
// leaves them), renders the column and writes the PNG atomically: an existing file is replaced
// only by the whole new image and stays as it was on any failure. An output path holding a NUL
// character is refused before anything is made. Every failure is a RuntimeError: the system's
// text for folders and the write, the bridge's text for a refused column or a failed image.
tl::expected<SoundingRenderResult, ModuleError> render_sounding_column_impl(SoundingColumn column,
                                                                            std::string output_path,
                                                                            const SoundingRenderSeam& seam = {});

// The report as pretty JSON (two-space indentation, declared member order).
tl::expected<std::string, ModuleError> sounding_render_result_json(const SoundingRenderResult& result);

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::SoundingRenderResult> : RecordCodec<velmora_python::SoundingRenderResult> {
  static const RecordSpec<velmora_python::SoundingRenderResult>& spec();
};
}  // namespace velmora_core::json
