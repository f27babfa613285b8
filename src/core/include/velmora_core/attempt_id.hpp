#pragma once
// Attempt ids: 16 lower-case hexadecimal digits, made fresh for every run attempt.
//
// The id is the 64-bit FNV-1a hash (fnv.hpp) of 24 bytes: the process id, the wall-clock time
// in nanoseconds since the Unix epoch (0 before it, wrapping modulo 2^64) and a process-wide
// counter, each as 8 bytes little-endian in that order. The counter starts at 0 and is taken
// with one atomic fetch-and-add per id, so ids made in one process within the same nanosecond
// (or with a frozen clock) still differ.

#include <cstdint>
#include <string>

namespace velmora_core {

// The id of the given parts: attempt_id_from(1, 0, 0) == "5b2a969b42d238a4".
std::string attempt_id_from(std::uint64_t process_id, std::uint64_t unix_nanos, std::uint64_t counter);

// A new id from this process, the clock now and the next counter value. Any thread.
std::string new_attempt_id();

}  // namespace velmora_core
