#pragma once
// The kind of lifted parcel that a CAPE, CIN or ECAPE calculation starts from: one enum for
// every library. Text enters once, at the calculation layer's entry (`parcel_kind_from_text`);
// the surface decoder's numbering of a model file's own CAPE fields is read once as well
// (`native_cape_parcel_kind`). Below those two places only the enum travels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora_core {

// The byte values are the entraining-parcel options' encoding. A user-defined parcel starts at
// a given pressure or height (entraining parcel only; the CAPE/CIN kernel lifts the surface).
enum class ParcelKind : std::uint8_t { SurfaceBased = 0, MostUnstable = 1, MixedLayer = 2, UserDefined = 3 };
inline constexpr std::size_t kParcelKindCount = 4;
static_assert(static_cast<std::size_t>(ParcelKind::UserDefined) + 1 == kParcelKindCount);

// The calculation layer's parcel-kind text: "ml" and "mu" exactly (two bytes, case-sensitive);
// every other text, "sb" included, is the surface-based parcel ("ML" too).
constexpr ParcelKind parcel_kind_from_text(std::string_view text) noexcept {
  if (text == "ml") return ParcelKind::MixedLayer;
  if (text == "mu") return ParcelKind::MostUnstable;
  return ParcelKind::SurfaceBased;
}

// A model file's own CAPE fields in the surface decoder's numbering: 0 surface-based,
// 1 mixed-layer, 2 most-unstable.
inline constexpr std::array<ParcelKind, 3> kNativeCapeParcelKinds = {ParcelKind::SurfaceBased, ParcelKind::MixedLayer,
                                                                     ParcelKind::MostUnstable};

// The parcel kind of native CAPE field number `index`; none for any other number.
constexpr std::optional<ParcelKind> native_cape_parcel_kind(int index) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= kNativeCapeParcelKinds.size()) return std::nullopt;
  return kNativeCapeParcelKinds[static_cast<std::size_t>(index)];
}

}  // namespace velmora_core
