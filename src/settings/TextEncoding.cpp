#include "settings/TextEncoding.h"

#include <algorithm>

#include "environment/Utf8.h"

namespace tessary {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

char32_t UnitAt(std::string_view bytes, size_t pos, bool bigEndian) {
  const auto b0 = static_cast<unsigned char>(bytes[pos]);
  const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
  return bigEndian ? (char32_t{b0} << 8) | b1 : (char32_t{b1} << 8) | b0;
}

void AppendUnit(std::string& out, char32_t unit, bool bigEndian) {
  const char hi = static_cast<char>((unit >> 8) & 0xFF);
  const char lo = static_cast<char>(unit & 0xFF);
  if (bigEndian) {
    out.push_back(hi);
    out.push_back(lo);
  } else {
    out.push_back(lo);
    out.push_back(hi);
  }
}

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// How many code units of each byte order are characters that every
// settings file is made of: brackets, "=" and line breaks. In UTF-16 they
// are one byte of their value next to a zero byte, on the side that the
// byte order puts it. Only the first 64 KiB are looked at.
struct OrderScore {
  size_t little = 0;
  size_t big = 0;
};

OrderScore ScoreByteOrder(std::string_view bytes) {
  auto frame = [](unsigned char c) {
    return c == '[' || c == ']' || c == '=' || c == '\r' || c == '\n';
  };
  OrderScore score;
  const size_t end = std::min<size_t>(bytes.size(), 65536) & ~size_t{1};
  for (size_t i = 0; i < end; i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b1 == 0 && frame(b0)) ++score.little;
    if (b0 == 0 && frame(b1)) ++score.big;
  }
  return score;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  size_t i = 0;
  while (i < units) {
    const char32_t u = UnitAt(bytes, 2 * i, bigEndian);
    ++i;
    if (IsHighSurrogate(u)) {
      if (i < units) {
        const char32_t next = UnitAt(bytes, 2 * i, bigEndian);
        if (IsLowSurrogate(next)) {
          ++i;
          AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
          continue;
        }
      }
      // Unpaired: replace it alone; the next unit is read on its own, so a
      // line break right after it is not swallowed.
      AppendUtf8(out, 0xFFFD);
    } else {
      // Lone low surrogates: U+DC80..U+DCFF become their raw byte, the rest
      // U+FFFD (AppendUtf8 does both).
      AppendUtf8(out, u);
    }
  }
  if (bytes.size() % 2 != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char32_t ch : DecodeUtf8(text)) {
    if (ch >= 0x10000) {
      ch -= 0x10000;
      AppendUnit(out, 0xD800 + (ch >> 10), bigEndian);
      AppendUnit(out, 0xDC00 + (ch & 0x3FF), bigEndian);
    } else {
      AppendUnit(out, ch, bigEndian);
    }
  }
  return out;
}

std::string DecodeText(std::string_view bytes, TTextEncoding* found) {
  TTextEncoding encoding = TTextEncoding::Utf8;
  if (bytes.starts_with(kBomUtf8)) {
    encoding = TTextEncoding::Utf8Bom;
    bytes.remove_prefix(kBomUtf8.size());
  } else if (bytes.starts_with(kBomUtf16LE)) {
    encoding = TTextEncoding::Utf16LE;
    bytes.remove_prefix(kBomUtf16LE.size());
  } else if (bytes.starts_with(kBomUtf16BE)) {
    encoding = TTextEncoding::Utf16BE;
    bytes.remove_prefix(kBomUtf16BE.size());
  }
  const OrderScore score = ScoreByteOrder(bytes);
  if (encoding == TTextEncoding::Utf8) {
    // UTF-8 text holds no zero byte, UTF-16 of the characters that a
    // settings file is written in holds one in every second byte: a file
    // saved as UTF-16 without its mark is still read as what it is.
    if (bytes.find('\0') != std::string_view::npos && (score.little > 0 || score.big > 0))
      encoding = score.big > score.little ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE;
  } else if (encoding == TTextEncoding::Utf16LE && score.little == 0 && score.big > 0) {
    // A mark of the wrong byte order: the other order gives the file's frame.
    encoding = TTextEncoding::Utf16BE;
  } else if (encoding == TTextEncoding::Utf16BE && score.big == 0 && score.little > 0) {
    encoding = TTextEncoding::Utf16LE;
  }
  if (found != nullptr) *found = encoding;
  switch (encoding) {
    case TTextEncoding::Utf16LE:
      return Utf16ToUtf8(bytes, false);
    case TTextEncoding::Utf16BE:
      return Utf16ToUtf8(bytes, true);
    default:
      return std::string(bytes);
  }
}

std::string EncodeText(std::string_view text, TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf16LE:
      return std::string(kBomUtf16LE) + Utf8ToUtf16(text, false);
    case TTextEncoding::Utf16BE:
      return std::string(kBomUtf16BE) + Utf8ToUtf16(text, true);
    case TTextEncoding::Utf8Bom:
      return std::string(kBomUtf8) + std::string(text);
    case TTextEncoding::Utf8:
      break;
  }
  return std::string(text);
}

}  // namespace tessary
