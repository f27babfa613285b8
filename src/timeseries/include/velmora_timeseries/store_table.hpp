#pragma once
// The process-wide table of warmed point stores: store id -> shared, immutable store. Created
// empty on first use and never destroyed; no eviction. Its mutex is held only to insert or to
// look up (never while building or sampling); a failure thrown while it is held poisons the
// table, and every later use is refused with "point store lock poisoned".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "velmora_timeseries/error.hpp"
#include "velmora_timeseries/store.hpp"

namespace velmora_timeseries {

class PointStoreTable {
 public:
  using StorePtr = std::shared_ptr<const PointTimeseriesGridStore>;

  // Inserts or replaces the entry of the store's id; a replaced store lives on while a query
  // holds it.
  tl::expected<void, TimeseriesError> insert(StorePtr store);
  // The store of `store_id` ("point timeseries store '{}' is not warmed"); without an id the
  // one warmed store ("no point timeseries store is warmed" for none, "{n} point timeseries
  // stores are warmed; name one with store_id" for several).
  tl::expected<StorePtr, TimeseriesError> lookup(const std::optional<std::string>& store_id) const;
  // The memory estimates of every store under another id than `store_id`.
  tl::expected<std::uint64_t, TimeseriesError> held_by_others(const std::string& store_id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;
  std::unordered_map<std::string, StorePtr> stores_;
};

// POINT_TIMESERIES_GRID_STORES: the table of the process (a function-local static, never
// destroyed).
PointStoreTable& point_timeseries_grid_stores();

}  // namespace velmora_timeseries
