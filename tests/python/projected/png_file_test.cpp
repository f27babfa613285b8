// The PNG file: missing folders created, the file decodes to every pixel, a refused image and a
// path under a regular file fail with their texts and write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "velmora_projected/png_file.hpp"
#include "velmora_render/canvas/png.hpp"

namespace {

namespace fs = std::filesystem;
namespace vr = velmora_render;

// Uses one folder per process id, emptied first, so parallel runs and left-overs from earlier runs
// do not interfere.
fs::path scratch(const char* name) {
  const fs::path dir = fs::temp_directory_path() / ("velmora_png_file_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  return dir;
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProjectedPngFile, CreatesFoldersAndKeepsEveryPixel) {
  const fs::path dir = scratch("folders");
  vr::Canvas image(3, 2, {10, 20, 30, 40});
  // One pixel is fully transparent yet coloured, to check that its colour survives the round trip
  // instead of being zeroed.
  image.set_pixel(2, 1, {255, 0, 128, 0});
  const fs::path path = dir / "a" / "b" / "map.png";
  ASSERT_TRUE(velmora_projected::write_png(path, image));
  const auto decoded = vr::decode_png_rgba8(read_all(path));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, image);
  // Exactly one entry in the folder means nothing besides the PNG is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ProjectedPngFile, ReplacesAnExistingFile) {
  const fs::path dir = scratch("replace");
  fs::create_directories(dir);
  const fs::path path = dir / "map.png";
  // The existing file holds text that is not a PNG, and it must be overwritten.
  std::ofstream(path) << "old";
  ASSERT_TRUE(velmora_projected::write_png(path, vr::Canvas(2, 2, {1, 2, 3, 255})));
  EXPECT_EQ(vr::decode_png_rgba8(read_all(path))->pixel(1, 1), (vr::Rgba{1, 2, 3, 255}));
}

TEST(ProjectedPngFile, FailuresNameTheCauseAndWriteNothing) {
  const fs::path dir = scratch("failures");
  fs::create_directories(dir);
  // A zero-width canvas cannot be encoded; the error is of the Runtime kind and no file appears.
  const auto empty = velmora_projected::write_png(dir / "empty.png", vr::Canvas(0, 4));
  ASSERT_FALSE(empty);
  EXPECT_EQ(to_string(empty.error()), "PNG encoding failed");
  EXPECT_EQ(empty.error().kind(), velmora_projected::ProjectedErrorKind::Runtime);
  EXPECT_FALSE(fs::exists(dir / "empty.png"));

  // A regular file named plain stands where a folder is needed, so the path cannot be created. The
  // message quotes the full path and the system's reason.
  std::ofstream(dir / "plain") << "x";
  const auto blocked = velmora_projected::write_png(dir / "plain" / "map.png", vr::Canvas(1, 1));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(to_string(blocked.error()),
            "cannot write '" + (dir / "plain" / "map.png").string() + "': Not a directory (os error 20)");
}

}  // namespace
