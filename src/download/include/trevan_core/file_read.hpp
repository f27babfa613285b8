#pragma once
// Whole-file reads that report failure as a value (a folder, a missing or unreadable file).
#include <filesystem>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace trevan_core {

std::optional<std::string> read_file_text(const std::filesystem::path& path);
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace trevan_core
