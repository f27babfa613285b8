#include "sounding_column.hpp"

#include <system_error>
#include <utility>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_sounding/column_json.hpp"

namespace velmora_python {
namespace {

namespace bridge = velmora_sounding::bridge;
using velmora_sounding::error::SoundingBridgeError;

ModuleError runtime(const SoundingBridgeError& error) {
  return ModuleError::runtime_error(velmora_sounding::error::to_string(error));
}

// The parent folder of the output (everything before its last component), with its missing
// ancestors; a bare file name has none.
tl::expected<void, ModuleError> create_parent_folders(const std::string& output_path) {
  const std::filesystem::path parent = std::filesystem::path(output_path).parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return tl::unexpected(ModuleError::runtime_error(velmora_io::os_error_text(ec)));
  return {};
}

}  // namespace

tl::expected<SoundingColumn, ModuleError> parse_sounding_column_json(std::string_view text,
                                                                     velmora_core::json::UnreadMembers* unread) {
  auto column = velmora_core::json::read<SoundingColumn>(text, unread);
  if (!column)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::InvalidRequest>("sounding column", column.error().to_string())));
  return std::move(*column);
}

tl::expected<SoundingRenderResult, ModuleError> render_sounding_column_impl(SoundingColumn column,
                                                                            std::string output_path,
                                                                            const SoundingRenderSeam& seam) {
  // The system would cut the path at the NUL and write somewhere else.
  if (output_path.find('\0') != std::string::npos)
    return tl::unexpected(ModuleError::runtime_error(ops_message<OpsMessage::OutputPathHasNul>()));
  if (auto made = create_parent_folders(output_path); !made) return tl::unexpected(std::move(made.error()));
  auto sounding = bridge::NativeSounding::from_column(column);
  if (!sounding) return tl::unexpected(runtime(sounding.error()));
  auto png = sounding->render_full_png(seam.overlay);
  if (!png) return tl::unexpected(runtime(png.error()));
  const std::filesystem::path target(output_path);
  auto written = seam.write ? seam.write(target, *png) : velmora_io::atomic_write_bytes(target, *png);
  if (!written) {
    const std::string* text = written.error().message();
    return tl::unexpected(runtime(SoundingBridgeError::io(text ? *text : velmora_io::to_string(written.error()))));
  }
  SoundingRenderResult result;
  result.renderer = std::string(kSoundingRendererLabel);
  result.output_path = std::move(output_path);
  result.levels = column.pressure_hpa.size();
  result.station_id = std::move(column.metadata.station_id);
  result.valid_time = std::move(column.metadata.valid_time);
  return result;
}

tl::expected<std::string, ModuleError> sounding_render_result_json(const SoundingRenderResult& result) {
  auto text = velmora_core::json::write_text(result);
  if (!text) return tl::unexpected(ModuleError::runtime_error(text.error().to_string()));
  return std::move(*text);
}

}  // namespace velmora_python

namespace velmora_core::json {

using velmora_python::SoundingRenderResult;

const RecordSpec<SoundingRenderResult>& Codec<SoundingRenderResult>::spec() {
  static const RecordSpec<SoundingRenderResult> spec{"SoundingRenderResult",
                                                     {
                                                         field("renderer", &SoundingRenderResult::renderer),
                                                         field("output_path", &SoundingRenderResult::output_path),
                                                         field("levels", &SoundingRenderResult::levels),
                                                         field("station_id", &SoundingRenderResult::station_id),
                                                         field("valid_time", &SoundingRenderResult::valid_time),
                                                     }};
  return spec;
}

}  // namespace velmora_core::json
