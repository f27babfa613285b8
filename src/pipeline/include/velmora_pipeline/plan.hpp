#pragma once
// The execution plan of one model run hour: what every product lane needs of the run, collected
// before anything is downloaded. Requirements that resolve to the same bundle (model file family
// of one forecast hour) meet in one planned bundle, which remembers each distinct way it was
// asked for (its aliases). The plan's fetch keys are its distinct downloads: a bundle identity
// without its family, so bundles of different families living in one native file share a key.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora_core/bundle.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_pipeline {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::CanonicalBundleId;

// What a lane asks for: a family at a forecast hour, in the model's default native product for
// that family unless `native_product` names another.
struct BundleRequirement {
  CanonicalBundleDescriptor family = CanonicalBundleDescriptor::SurfaceAnalysis;
  std::uint16_t forecast_hour = 0;
  std::optional<std::string> native_product;
};

// One distinct way in which a bundle was asked for. Compared member by member in declared order
// (absent before present, texts byte-wise, pattern lists element-wise with a proper prefix first).
struct PlannedFamilyAlias {
  CanonicalBundleDescriptor family = CanonicalBundleDescriptor::SurfaceAnalysis;
  std::optional<std::string> native_product;   // the requirement's own override, if any
  std::optional<std::string> logical_family;   // the name under which the lane asked
  std::vector<std::string> variable_patterns;  // ".idx" patterns, unique and ascending

  friend bool operator==(const PlannedFamilyAlias&, const PlannedFamilyAlias&) = default;
  friend std::strong_ordering operator<=>(const PlannedFamilyAlias&, const PlannedFamilyAlias&) = default;
};

// One download: a bundle identity without its family. Compared member by member in declared order.
struct BundleFetchKey {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  std::string native_product;

  friend bool operator==(const BundleFetchKey&, const BundleFetchKey&) = default;
  friend std::strong_ordering operator<=>(const BundleFetchKey&, const BundleFetchKey&) = default;
};

struct PlannedBundle {
  CanonicalBundleId id;
  std::string planned_product;                                                            // the id's native product
  CanonicalBundleDescriptor planned_bundle = CanonicalBundleDescriptor::SurfaceAnalysis;  // the id's family
  CanonicalBundleDescriptor planned_family = CanonicalBundleDescriptor::SurfaceAnalysis;  // the id's family
  std::set<PlannedFamilyAlias> aliases;

  BundleFetchKey fetch_key() const;
  // Every alias's logical family name, and the model's default product of an alias's family when
  // that differs from the bundle's family; ascending, each once.
  std::vector<std::string> planned_family_slugs() const;
};

struct ExecutionPlan {
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  std::vector<PlannedBundle> bundles;  // strictly ascending by id
  std::uint16_t forecast_hour = 0;     // the hour whose surface/pressure pair the lanes use
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;

  // The distinct downloads of the plan, ascending.
  std::vector<BundleFetchKey> fetch_keys() const;
};

// The run and the bundles required so far; filled by one thread, then consumed by build().
struct ExecutionPlanBuilder {
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  std::map<CanonicalBundleId, PlannedBundle> planned;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;

  // Records the requirement with an alias without patterns; gives the id of the bundle serving it.
  CanonicalBundleId require_with_logical_family(const BundleRequirement& requirement,
                                                std::optional<std::string> logical_family);
  // Records the requirement with an alias carrying the patterns (each kept once, sorted).
  CanonicalBundleId require_with_logical_family_and_patterns(const BundleRequirement& requirement,
                                                             std::string logical_family,
                                                             std::vector<std::string> variable_patterns);
  // The plan: the run and the bundles in ascending id order.
  ExecutionPlan build() &&;
};

// Native product of a requirement: its override, else the model's default for the family.
std::string resolved_native_product(velmora_core::ModelId model, const BundleRequirement& requirement);

}  // namespace velmora_pipeline
