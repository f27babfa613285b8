// Attempt ids: FNV-1a 64 over the process id, the wall-clock nanoseconds and the process-wide
// counter (8 bytes little-endian each), as 16 lower-case hexadecimal digits.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora_core/attempt_id.hpp"
#include "velmora_core/fnv.hpp"

namespace {

bool is_lower_hex16(const std::string& id) {
  if (id.size() != 16) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

struct IdCase {
  std::uint64_t pid, nanos, counter;
  const char* id;
};

TEST(AttemptId, KnownIds) {
  // Process 1 at time 0 with counter 0 hashes one byte 1 and 23 zero bytes; the others were
  // computed with the same FNV-1a 64 in Python (int arithmetic modulo 2^64).
  const IdCase cases[] = {
      {1, 0, 0, "5b2a969b42d238a4"},
      {0, 0, 0, "81d23fd7003c2305"},
      {4242, 1700000000123456789ull, 7, "c78bddd0ba2cc4c8"},
  };
  for (const IdCase& c : cases) EXPECT_EQ(velmora_core::attempt_id_from(c.pid, c.nanos, c.counter), c.id);
}

TEST(AttemptId, TheCounterSeparatesIdsOfOneInstant) {
  // A frozen clock: only the counter differs.
  EXPECT_NE(velmora_core::attempt_id_from(77, 123, 0), velmora_core::attempt_id_from(77, 123, 1));
  const std::string a = velmora_core::new_attempt_id();
  const std::string b = velmora_core::new_attempt_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_lower_hex16(a)) << a;
  EXPECT_TRUE(is_lower_hex16(b)) << b;
}

TEST(AttemptId, IdsFromManyThreadsAreDistinct) {
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::vector<std::string>> made(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&made, t] {
        for (int i = 0; i < kEach; ++i) made[static_cast<std::size_t>(t)].push_back(velmora_core::new_attempt_id());
      });
  }
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Fnv1a64, HexFormHasLeadingZeros) {
  EXPECT_EQ(velmora_core::hex16(0), "0000000000000000");
  EXPECT_EQ(velmora_core::hex16(0xabcull), "0000000000000abc");
  EXPECT_EQ(velmora_core::hex16(0xffffffffffffffffull), "ffffffffffffffff");
  velmora_core::Fnv1a64 h;
  h.add_u64_le(0x0102);
  EXPECT_EQ(h.value(), velmora_core::fnv1a64(std::string_view("\x02\x01\0\0\0\0\0\0", 8)));
}

}  // namespace
