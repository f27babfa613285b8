#pragma once
// Character decoding of dBASE attribute tables. A table's text is in the code page its .cpg
// file names (shapelib reports that file's content); a table without one is read as
// Windows-1252, the ANSI code page of language driver 0x57 that Natural Earth writes. Every
// value is turned into UTF-8.

#include <string>
#include <string_view>

namespace velmora_presentation::dbf_text {

enum class Encoding { Utf8, Windows1252, Latin1 };

// The encoding of shapelib's code-page text: the .cpg content ("UTF-8", "65001", "1252",
// "CP1252", "ISO-8859-1", ..., any ASCII case, trimmed), or "LDID/<n>" when the table had no
// .cpg. A missing or unknown code page gives Windows-1252.
Encoding encoding_of_code_page(const char* code_page);

// The bytes as UTF-8. UTF-8 input keeps its valid sequences and turns every invalid byte into
// U+FFFD; Windows-1252 maps 0x80-0x9F through its table (the five unassigned bytes to the C1
// controls of the same number) and the rest to the same code point; Latin-1 maps every byte to
// the same code point.
std::string to_utf8(std::string_view bytes, Encoding encoding);

}  // namespace velmora_presentation::dbf_text
