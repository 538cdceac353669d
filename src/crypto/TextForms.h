#pragma once

// Printable text forms of binary data used for stored passwords.

#include <string>
#include <string_view>

namespace tessary {

// Ascii85 as the PostScript and PDF filters write it, without the "<~" "~>"
// delimiters and without line breaks: "z" for a full group of zero bytes, a
// short last group of k bytes as k + 1 characters.
std::string EncodeAscii85(std::string_view bytes);

// Lenient reverse: "z" at a group start gives four zero bytes, a short last
// group of k characters (2 to 4) gives k - 1 bytes, a single last character
// gives nothing. Characters are not validated and digits wrap modulo 2^32;
// the container check downstream rejects anything that is not ours.
std::string DecodeAscii85(std::string_view text);

// Two uppercase hexadecimal digits per byte.
std::string EncodeHex(std::string_view bytes);

// Pairs of digits from the start; an invalid pair gives 0, a single last
// digit is read on its own.
std::string DecodeHex(std::string_view text);

}  // namespace tessary
