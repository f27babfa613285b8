// The two embedded Source Sans 3 faces (fonts/README.md): the assembler includes the font
// files byte for byte into a read-only section of the library at build time, so the faces are
// parsed in place and never copied. VELMORA_RENDER_FONT_DIR is set by the render library's
// CMakeLists.txt, which also makes this file rebuild when a font file changes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "velmora_render/canvas/fonts.hpp"

#ifndef VELMORA_RENDER_FONT_DIR
#error "VELMORA_RENDER_FONT_DIR must name the folder of the embedded font files"
#endif

// Each face: a start and an end label around the included bytes; hidden so the references
// below resolve inside the library without relocations through the symbol table.
#define VELMORA_EMBED_FONT(symbol, file)                     \
  asm(".pushsection .rodata.velmora_fonts,\"a\",@progbits\n" \
      ".balign 16\n"                                         \
      ".globl " #symbol                                      \
      "_start\n"                                             \
      ".hidden " #symbol "_start\n" #symbol                  \
      "_start:\n"                                            \
      ".incbin \"" VELMORA_RENDER_FONT_DIR "/" file          \
      "\"\n"                                                 \
      ".globl " #symbol                                      \
      "_end\n"                                               \
      ".hidden " #symbol "_end\n" #symbol                    \
      "_end:\n"                                              \
      ".popsection\n")

VELMORA_EMBED_FONT(velmora_font_regular, "SourceSans3-Regular.ttf");
VELMORA_EMBED_FONT(velmora_font_semibold, "SourceSans3-Semibold.ttf");

#define VELMORA_HIDDEN __attribute__((visibility("hidden")))
extern "C" {
VELMORA_HIDDEN extern const std::uint8_t velmora_font_regular_start[];
VELMORA_HIDDEN extern const std::uint8_t velmora_font_regular_end[];
VELMORA_HIDDEN extern const std::uint8_t velmora_font_semibold_start[];
VELMORA_HIDDEN extern const std::uint8_t velmora_font_semibold_end[];
}

namespace velmora_render::text {

std::span<const std::uint8_t> embedded_regular_font() noexcept {
  return {velmora_font_regular_start, static_cast<std::size_t>(velmora_font_regular_end - velmora_font_regular_start)};
}

std::span<const std::uint8_t> embedded_bold_font() noexcept {
  return {velmora_font_semibold_start,
          static_cast<std::size_t>(velmora_font_semibold_end - velmora_font_semibold_start)};
}

}  // namespace velmora_render::text
