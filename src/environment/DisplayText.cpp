/*
 * Makes outside text fit for display in two independent ways, each moving forward through its
 * input and building a new string. PrintableText takes one sequence at a time from DecodeAt,
 * copies it unless IsControl objects, and otherwise writes an escape through AppendHex.
 * MaskSecrets compares bytes instead and tries the secrets longest first at each position. Neither
 * keeps state between calls.
 */
#include "environment/DisplayText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tessary {

namespace {

// Length of the UTF-8 sequence that starts at text[i] and its code point;
// 0 when the bytes there are no valid, shortest-form sequence.
std::size_t DecodeAt(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Subtracting instead of adding cannot overflow, but it needs i < text.size(), which
  // PrintableText's loop guarantees. A sequence cut off by the end of the text counts as invalid.
  if (text.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms end here: C0 AF decodes to 0x2F, below the two-byte minimum of 0x80. UTF-16
  // surrogates are not characters in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Code points a terminal or a text layout treats as commands.
bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  // Most lines are plain ASCII: nothing to decode.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeAt(text, i, cp);
    if (len == 0) {
      AppendHex(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      // Skip one byte only, so that a valid sequence right behind a bad byte survives: E2 41
      // becomes \xE2 followed by A.
      ++i;
      continue;
    }
    if (!IsControl(cp))
      out.append(text.substr(i, len));
    else if (cp < 0x80)
      AppendHex(out, "\\x%02X", static_cast<unsigned>(cp));
    else
      AppendHex(out, "\\u%04X", static_cast<unsigned>(cp));
    i += len;
  }
  return out;
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string_view> bySize;
  for (const std::string& secret : secrets)
    if (!secret.empty()) bySize.emplace_back(secret);
  if (bySize.empty()) return std::string(text);
  // The search below takes the first match, so this order decides it: with the secrets abc and
  // abcdef, the text abcdef becomes one mask, not a mask followed by def.
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto sameAt = [&](size_t at, std::string_view secret) {
    if (secret.size() > text.size() - at) return false;
    for (size_t k = 0; k < secret.size(); ++k)
      if (lower(text[at + k]) != lower(secret[k])) return false;
    return true;
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto hit = std::find_if(bySize.begin(), bySize.end(),
                                  [&](std::string_view s) { return sameAt(i, s); });
    if (hit != bySize.end()) {
      out += kSecretMask;
      // Continue behind the whole match; the mask goes to the output only and is not searched.
      i += hit->size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace tessary
