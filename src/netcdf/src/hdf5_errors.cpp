/*
 * Walks HDF5's default error stack from the outermost call down, keeps each non-empty description,
 * then clears the stack and returns the outermost text joined to the innermost.
 */
#include "hdf5_errors.hpp"

#include <hdf5.h>

#include <vector>

namespace hollin::detail {

namespace {

herr_t collect(unsigned, const H5E_error2_t* entry, void* data) {
  auto* texts = static_cast<std::vector<std::string>*>(data);
  if (entry != nullptr && entry->desc != nullptr && entry->desc[0] != '\0') {
    std::string text = entry->desc;
    // A description equal to the one just kept is dropped, so a repeated text appears once.
    // Returning 0 lets the walk go on to the next entry.
    if (texts->empty() || texts->back() != text) texts->push_back(std::move(text));
  }
  return 0;
}

}  // namespace

std::string take_hdf5_error(const std::string& fallback) {
  std::vector<std::string> texts;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, collect, &texts);
  H5Eclear2(H5E_DEFAULT);
  if (texts.empty()) return fallback;
  // The outermost call says what failed, the innermost why.
  if (texts.size() == 1) return texts.front();
  return texts.front() + ": " + texts.back();
}

}  // namespace hollin::detail
