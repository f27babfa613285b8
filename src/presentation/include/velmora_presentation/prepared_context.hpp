#pragma once
// The projected maps prepared for one domain, one per output size (width x height in pixels),
// built once by the model field volumes and then shared read-only by every product drawn on
// the domain; consumers copy a map into each request. No lock of its own: whoever shares it
// while still filling it guards it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "velmora_render/geo/projected_map.hpp"

namespace velmora_presentation {

struct PreparedProjectedContext {
  using Size = std::pair<std::uint32_t, std::uint32_t>;  // (width, height) in pixels

  struct SizeHash {
    std::size_t operator()(const Size& size) const noexcept {
      return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(size.first) << 32) | size.second);
    }
  };

  std::unordered_map<Size, velmora_render::ProjectedMap, SizeHash> maps;

  // Stores the map under (width, height), replacing any map stored there.
  void insert(std::uint32_t width, std::uint32_t height, velmora_render::ProjectedMap map) {
    maps.insert_or_assign(Size{width, height}, std::move(map));
  }

  // The map stored for (width, height), or nullptr.
  const velmora_render::ProjectedMap* find(std::uint32_t width, std::uint32_t height) const noexcept {
    const auto it = maps.find(Size{width, height});
    return it == maps.end() ? nullptr : &it->second;
  }
};

}  // namespace velmora_presentation
