#pragma once
// Which ends of a level list get an open bin beyond the first or last threshold. The
// renderer's colour scales use the same type (velmora_render::ExtendMode is this enum).

#include <cstdint>

namespace velmora_contour {

enum class ExtendMode : std::uint8_t { Neither = 0, Min = 1, Max = 2, Both = 3 };

// True when the mode opens a bin below the first threshold (Min, Both) or above the last
// one (Max, Both).
constexpr bool extends_below(ExtendMode mode) noexcept { return mode == ExtendMode::Min || mode == ExtendMode::Both; }
constexpr bool extends_above(ExtendMode mode) noexcept { return mode == ExtendMode::Max || mode == ExtendMode::Both; }

}  // namespace velmora_contour
