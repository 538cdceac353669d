#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Encodings of the settings file, told apart by their byte-order mark.
// Without a mark a file is read as UTF-8, unless it is plainly UTF-16.
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

// Raw UTF-16 code units (no mark) to UTF-8. Surrogate pairs join; a lone
// surrogate becomes U+FFFD, except U+DC80..U+DCFF, which stand for the raw
// bytes 0x80..0xFF of a name that was not valid UTF-8 and turn back into
// them. A last odd byte becomes U+FFFD. Never fails.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// UTF-8 to UTF-16 code units (no mark). Bytes that are not valid UTF-8 are
// kept as U+DC80..U+DCFF so that Utf16ToUtf8 gives them back unchanged.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian);

// Decodes a whole file: the mark picks the encoding (and is dropped). A file
// without a mark that holds zero bytes next to the brackets, "=" and line
// breaks of the format is UTF-16 of that byte order; a UTF-16 mark whose
// order gives none of them while the other order does is taken as wrong.
std::string DecodeText(std::string_view bytes, TTextEncoding* found = nullptr);

// Encodes a whole file in `encoding`, with its mark (none for Utf8).
std::string EncodeText(std::string_view text, TTextEncoding encoding);

}  // namespace tessary
