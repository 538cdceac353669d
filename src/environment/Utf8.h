#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Texts are UTF-8 bytes; routines that count or map characters work on code
// points. Bytes that are not valid UTF-8 decode to U+DC80..U+DCFF and encode
// back to the same byte, so no text is ever damaged by a round trip.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t ch);
std::string EncodeUtf8(char32_t ch);

// Number of code points of a UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace tessary
