#pragma once
// What a long-lived process remembers of its caches, kept bounded: a map of at most `capacity`
// keys that forgets the oldest key first when a new one would pass the bound. Forgetting only
// costs work done again (a grid file read and checked once more, a failed store noted once more),
// never a wrong answer. Not synchronised: its owner holds a lock around every call.
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmora_core {

// How many failed cache stores a process remembers having noted on standard error (each is
// noted once while remembered).
inline constexpr std::size_t kNotedCacheStores = 256;

template <class Value>
class BoundedMemo {
 public:
  explicit BoundedMemo(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The value kept under `key`, or nullptr.
  const Value* find(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

  // Keeps `value` under `key` (replacing what was there); true when the key was new.
  bool put(const std::string& key, Value value) {
    if (auto it = values_.find(key); it != values_.end()) {
      it->second = std::move(value);
      return false;
    }
    while (values_.size() >= capacity_ && !order_.empty()) {
      values_.erase(order_.front());
      order_.pop_front();
    }
    values_.emplace(key, std::move(value));
    order_.push_back(key);
    return true;
  }

  std::size_t size() const noexcept { return values_.size(); }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, Value> values_;
  std::deque<std::string> order_;  // keys in the order they were first kept
};

}  // namespace velmora_core
