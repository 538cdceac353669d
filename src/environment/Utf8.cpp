/*
 * Converts between UTF-8 bytes and code points. DecodeUtf8 and Utf8Length both step through the
 * text with DecodeOne and treat a rejected byte as one unit, so the length equals the number of
 * code points decoded. AppendUtf8 is the single encoder behind both EncodeUtf8 forms.
 */
#include "environment/Utf8.h"

namespace tessary {

namespace {

constexpr char32_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length and decoded value of one valid sequence at text[pos], or 0 when the
// bytes there do not form a valid, shortest-form UTF-8 sequence.
size_t DecodeOne(std::string_view text, size_t pos, char32_t& ch) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t len;
  char32_t value;
  char32_t min;
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF gives 0x2F, below 0x80. Rejecting surrogates also
  // keeps escapes unambiguous: ED B2 80 would decode to U+DC80, the escape for a raw byte 80, and
  // encode back as one byte instead of three.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  ch = value;
  return len;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t ch;
    const size_t len = DecodeOne(text, pos, ch);
    if (len == 0) {
      // Only one byte is consumed, so decoding resumes at the next: E2 82 41 gives U+DCE2, U+DC82
      // and A. ASCII bytes never get here, which keeps escapes at U+DC80 or above.
      out.push_back(kEscapeBase + static_cast<unsigned char>(text[pos]));
      ++pos;
    } else {
      out.push_back(ch);
      pos += len;
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch >= 0xDC80 && ch <= 0xDCFF) {
    // This range must be tested before the three-byte branch, which would turn the escape into
    // U+FFFD and lose the byte.
    out.push_back(static_cast<char>(ch - kEscapeBase));  // an escaped raw byte
  } else if (ch < 0x10000) {
    if (ch >= 0xD800 && ch <= 0xDFFF) ch = 0xFFFD;  // lone surrogates have no UTF-8 form
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    AppendUtf8(out, 0xFFFD);
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t ch : text) AppendUtf8(out, ch);
  return out;
}

std::string EncodeUtf8(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t ch;
    const size_t len = DecodeOne(text, pos, ch);
    pos += len == 0 ? 1 : len;
    ++count;
  }
  return count;
}

}  // namespace tessary
