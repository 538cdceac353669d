/*
 * Converts between bytes and printable text in two forms, Ascii85 and hexadecimal. Ascii85 works
 * on groups of four bytes, read as one big-endian number and written as five base-85 digits, with
 * DecodeGroup as the reverse. The decoders report no errors, so a caller has to check the result
 * itself.
 */
#include "crypto/TextForms.h"

#include <cstdint>

namespace tessary {

namespace {

// Returns -1 for other characters, so that DecodeHex can tell them from a real zero digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint32_t DecodeGroup(const char* digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i)
    value = value * 85u + static_cast<std::uint32_t>(static_cast<unsigned char>(digits[i]) - 33u);
  return value;
}

}  // namespace

std::string EncodeAscii85(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 3) / 4 * 5);
  for (std::size_t pos = 0; pos < bytes.size(); pos += 4) {
    const std::size_t k = bytes.size() - pos < 4 ? bytes.size() - pos : 4;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | (i < k ? static_cast<unsigned char>(bytes[pos + i]) : 0u);
    // Limited to full groups: a single zero byte becomes "!!", as "z" would decode to four bytes.
    if (k == 4 && value == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(digits, k + 1);
  }
  return out;
}

std::string DecodeAscii85(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 5 * 4 + 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == 'z') {
      out.append(4, '\0');
      ++pos;
      continue;
    }
    const std::size_t k = text.size() - pos < 5 ? text.size() - pos : 5;
    if (k == 1) break;
    // Encoding a short group drops its low digits, which rounds the number down; filling up with
    // 'u', the highest digit, makes up for that. The byte 0x41 is written as "5l"; "5luuu" gives
    // 0x41 back in the top byte, while "5l!!!" would give 0x40.
    char digits[5] = {'u', 'u', 'u', 'u', 'u'};
    for (std::size_t i = 0; i < k; ++i) digits[i] = text[pos + i];
    const std::uint32_t value = DecodeGroup(digits);
    for (std::size_t i = 0; i + 1 < k && i < 4; ++i)
      out += static_cast<char>(value >> (24 - 8 * i));
    pos += k;
  }
  return out;
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would shift to a negative index.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string DecodeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  std::size_t pos = 0;
  for (; pos + 1 < text.size(); pos += 2) {
    const int high = HexValue(text[pos]);
    const int low = HexValue(text[pos + 1]);
    out += static_cast<char>(high < 0 || low < 0 ? 0 : high << 4 | low);
  }
  if (pos < text.size()) {
    const int single = HexValue(text[pos]);
    out += static_cast<char>(single < 0 ? 0 : single);
  }
  return out;
}

}  // namespace tessary
