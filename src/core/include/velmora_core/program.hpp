#pragma once
#include <string_view>

namespace velmora_core {

// The program word: first component of output names and of the module's identity.
inline constexpr std::string_view kProgramWord = "velmora";

}  // namespace velmora_core
