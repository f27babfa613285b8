#pragma once
// Whole-file reads that report failure as a value (a folder, a missing or unreadable file): the
// core helpers, under the names the download library has always used.
#include "velmora_core/files.hpp"

namespace trevan_core {

using velmora_core::files::read_file_bytes;
using velmora_core::files::read_file_text;

}  // namespace trevan_core
