#pragma once
// What the machine offers in memory, for the budgets that refuse work before it runs out.

#include <cstdint>
#include <optional>

namespace velmora_core::memory {

// The physical memory in bytes (pages x page size, saturating); none when the system does not
// say.
std::optional<std::uint64_t> physical_memory_bytes() noexcept;

// Half the physical memory: the most that one call's working set may plan to hold. The
// largest value when the system does not say.
std::uint64_t half_physical_memory_bytes() noexcept;

}  // namespace velmora_core::memory
