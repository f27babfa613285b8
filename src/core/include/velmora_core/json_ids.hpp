#pragma once
// JSON form of the core identifiers: models and sources are written and read as their
// variant names ("Hrrr", "WrfGdex", "Nomads", "Earth2Archive"), never as slugs; reading a
// slug fails as an unknown variant listing the variant names in declaration order.

#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"

namespace velmora_core::json {

template <>
struct Codec<ModelId> : EnumCodec<ModelId> {
  static const EnumSpec<ModelId>& spec() {
    static const EnumSpec<ModelId> s = [] {
      EnumSpec<ModelId> out{"ModelId", {}};
      for (ModelId m : kAllModels) out.variants.emplace_back(m, variant_name(m));
      return out;
    }();
    return s;
  }
};

template <>
struct Codec<SourceId> : EnumCodec<SourceId> {
  static const EnumSpec<SourceId>& spec() {
    static const EnumSpec<SourceId> s = [] {
      EnumSpec<SourceId> out{"SourceId", {}};
      for (SourceId id : kAllSources) out.variants.emplace_back(id, variant_name(id));
      return out;
    }();
    return s;
  }
};

}  // namespace velmora_core::json
