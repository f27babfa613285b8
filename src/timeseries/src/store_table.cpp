/*
 * Holds the stores of the process in a table of shared store pointers keyed by store id, guarded
 * by one mutex. Insert replaces any store with the same id. Lookup either finds a named id or,
 * with no id given, returns the only store. When an exception escapes insert or lookup, the table
 * is marked poisoned and rethrows; from then on insert, lookup and held_by_others return an error,
 * while size still answers.
 */
#include "velmora_timeseries/store_table.hpp"

#include "messages.hpp"
#include "velmora_core/numeric.hpp"

namespace velmora_timeseries {
namespace {

using Message = detail::TimeseriesMessage;

}  // namespace

// Inserting under an existing id replaces that store.
tl::expected<void, TimeseriesError> PointStoreTable::insert(StorePtr store) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return detail::message_error<Message::TableLockPoisoned>();
  try {
    // The id is copied first because store is moved into the table in the same call, and argument
    // order would not otherwise make it safe to read.
    const std::string id = store->store_id;
    stores_.insert_or_assign(id, std::move(store));
  } catch (...) {
    // The flag is set before rethrowing, so every later call reports the table as unusable.
    poisoned_ = true;
    throw;
  }
  return {};
}

tl::expected<PointStoreTable::StorePtr, TimeseriesError> PointStoreTable::lookup(
    const std::optional<std::string>& store_id) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return detail::message_error<Message::TableLockPoisoned>();
  try {
    if (store_id) {
      const auto it = stores_.find(*store_id);
      if (it == stores_.end()) return detail::message_error<Message::TableUnknownId>(*store_id);
      return it->second;
    }
    // With no id given, exactly one store must be present.
    if (stores_.empty()) return detail::message_error<Message::TableEmpty>();
    // With several stores the choice would be arbitrary (hash order): the caller names one.
    if (stores_.size() > 1) return detail::message_error<Message::TableAmbiguous>(stores_.size());
    return stores_.begin()->second;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

// Sums memory_bytes_estimate over every store except the one with this id, saturating at the
// maximum.
tl::expected<std::uint64_t, TimeseriesError> PointStoreTable::held_by_others(const std::string& store_id) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return detail::message_error<Message::TableLockPoisoned>();
  std::uint64_t total = 0;
  for (const auto& [id, store] : stores_) {
    if (id == store_id) continue;
    const std::uint64_t bytes = store->memory_bytes_estimate;
    total = velmora_core::numeric::saturating_add(total, bytes);
  }
  return total;
}

// Returns the count even when the table is poisoned.
std::size_t PointStoreTable::size() const {
  std::lock_guard lock(mutex_);
  return stores_.size();
}

PointStoreTable& point_timeseries_grid_stores() {
  // Allocated once and never destroyed: nothing runs at interpreter exit.
  static PointStoreTable* const table = new PointStoreTable;
  return *table;
}

}  // namespace velmora_timeseries
