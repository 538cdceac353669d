/*
 * Turns a password into a printable stored text and back, and unpacks the key that both directions
 * use. Encoding builds a plaintext of length prefix, password and random filler, runs it through
 * TEncryption when there is a key, and writes the result as hexadecimal or Ascii85. Decoding takes
 * these steps backwards and uses the prefix to cut off the filler. Both directions must be given
 * the same key and the same text form, as the form is not detected from the text. The plaintext is
 * built in TWipedBytes, so early returns wipe it too.
 */
#include "crypto/PasswordCodec.h"

#include <openssl/crypto.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

#include "BuildConfig.h"
#include "crypto/Encryption.h"
#include "crypto/TextForms.h"

namespace tessary {

namespace {

constexpr std::uint32_t kCodecBufferSize = 4096;
// The two-byte length prefix keeps 5 bits in its first byte.
constexpr std::size_t kMaxPasswordLength = 0x1FFF;

// Bytes that are wiped when they go out of scope.
struct TWipedBytes {
  std::string Data;
  TWipedBytes() = default;
  TWipedBytes(const TWipedBytes&) = delete;
  TWipedBytes& operator=(const TWipedBytes&) = delete;
  ~TWipedBytes() { OPENSSL_cleanse(Data.data(), Data.size()); }
};

// Reads from memory that the caller owns, without copying it.
class TMemoryReadBuf : public std::streambuf {
 public:
  explicit TMemoryReadBuf(const std::string& data) {
    // setg takes non-const pointers, but nothing writes through them, as the class does not
    // override pbackfail. The string must outlive the buffer and stay unchanged meanwhile.
    char* begin = const_cast<char*>(data.data());
    setg(begin, begin, begin + data.size());
  }
};

// Writes into a fixed area; writing past its end is a stream error.
class TMemoryWriteBuf : public std::streambuf {
 public:
  // Without an overflow override a full area fails the write instead of growing, so no
  // reallocation leaves plaintext behind. The area must not be resized while the stream is in use.
  explicit TMemoryWriteBuf(std::string& area) { setp(area.data(), area.data() + area.size()); }
  std::size_t Written() const { return static_cast<std::size_t>(pptr() - pbase()); }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::uint64_t ClockSeed() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::string BuildCodecKey(const std::string& keyText) {
  return BuildCodecKey(keyText, static_cast<unsigned char>(buildconfig::kCodecMask));
}

std::string BuildCodecKey(const std::string& keyText, unsigned char mask) {
  if (keyText.empty()) return {};
  TWipedBytes bytes;
  // The division drops an odd last digit.
  bytes.Data.resize(keyText.size() / 2);
  for (std::size_t i = 0; i < bytes.Data.size(); ++i) {
    const int value = HexDigit(keyText[2 * i]) << 4 | HexDigit(keyText[2 * i + 1]);
    bytes.Data[i] = static_cast<char>(value ^ mask);
  }
  // Character k is spread over the nibbles of bytes 2k and 2k + 1; character
  // 0 is the key length.
  auto pair = [&bytes](std::size_t k) {
    // Even k joins the two low nibbles, second byte first; odd k joins the two high nibbles, first
    // byte first. For k = 1 the bytes 0x4C and 0x1D give 0x41, 'A'.
    const auto a = static_cast<unsigned char>(bytes.Data[2 * k]);
    const auto b = static_cast<unsigned char>(bytes.Data[2 * k + 1]);
    if (k % 2 == 0) return static_cast<char>((b & 0x0F) << 4 | (a & 0x0F));
    return static_cast<char>((a & 0xF0) | (b >> 4));
  };
  const std::size_t pairs = bytes.Data.size() / 2;
  // Without this check pair(0) would read past the data and pairs - 1 would wrap around.
  if (pairs == 0) return {};
  // The announced length is capped by what is there: ten bytes make five pairs, so at most four
  // key characters.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(pair(0)), pairs - 1);
  std::string key;
  key.reserve(length);
  for (std::size_t k = 1; k <= length; ++k) key += pair(k);
  return key;
}

std::string EncryptPassword(const std::string& key, const std::string& password, int fillLength,
                            bool hexadecimal) {
  if (password.empty()) return {};
  const std::size_t fill = static_cast<std::size_t>(std::max(fillLength, 0));
  const std::size_t n = std::min({password.size(), fill, kMaxPasswordLength});

  TWipedBytes plain;
  // Room for the longest prefix and the text, so that appending does not reallocate and leave an
  // unwiped copy.
  plain.Data.reserve(2 + std::max(fill, n));
  // The first byte tells the two prefix forms apart. Lengths up to 222 give one byte from 33 to
  // 255; longer ones give a first byte of at most 31. A length of 300 is written as 0x01 0x2C.
  if (n <= 222) {
    plain.Data += static_cast<char>(n + 33);
  } else {
    plain.Data += static_cast<char>((n >> 8) & 0x1F);
    plain.Data += static_cast<char>(n & 0xFF);
  }
  plain.Data.append(password, 0, n);
  // The filler hides the password's length inside the fixed-size plaintext.
  if (fill > n + 1) {
    std::mt19937_64 random(ClockSeed());
    std::uniform_int_distribution<int> code(33, 96);
    for (std::size_t i = 0; i < fill - n - 1; ++i) plain.Data += static_cast<char>(code(random));
  }

  std::string stored;
  if (key.empty()) {
    stored = plain.Data;
  } else {
    TMemoryReadBuf sourceBuf(plain.Data);
    std::istream source(&sourceBuf);
    std::ostringstream dest;
    TEncryption encryption(key, 0, kCodecBufferSize);
    if (!encryption.EncryptStream(source, dest, false)) return {};
    stored = dest.str();
  }
  std::string text = hexadecimal ? EncodeHex(stored) : EncodeAscii85(stored);
  // Without a key this string is a plain copy of the plaintext and does not wipe itself; with a
  // key it holds the container.
  if (key.empty()) OPENSSL_cleanse(stored.data(), stored.size());
  return text;
}

std::string DecryptPassword(const std::string& key, const std::string& text, bool hexadecimal) {
  if (text.empty()) return {};
  TWipedBytes decoded;
  decoded.Data = hexadecimal ? DecodeHex(text) : DecodeAscii85(text);

  TWipedBytes plain;
  if (key.empty()) {
    plain.Data = decoded.Data;
  } else {
    // The plaintext is never longer than the container.
    plain.Data.assign(decoded.Data.size(), '\0');
    TMemoryReadBuf sourceBuf(decoded.Data);
    std::istream source(&sourceBuf);
    TMemoryWriteBuf destBuf(plain.Data);
    std::ostream dest(&destBuf);
    TEncryption encryption(key, 0, kCodecBufferSize);
    if (!encryption.DecryptStream(source, &dest, static_cast<std::int64_t>(decoded.Data.size()),
                                  false))
      return {};
    // Drops the zero bytes that the stream did not overwrite, so the length check below sees the
    // real plaintext size.
    plain.Data.resize(destBuf.Written());
  }

  if (plain.Data.empty()) return {};
  const auto first = static_cast<unsigned char>(plain.Data[0]);
  std::size_t start = 1;
  std::size_t length;
  // The reverse of the prefix choice in EncryptPassword: 0x01 0x2C gives 1 * 256 + 44 = 300, while
  // a single byte 41 gives 8.
  if (first <= 32) {
    if (plain.Data.size() < 2) return {};
    length = std::size_t{first} * 256 + static_cast<unsigned char>(plain.Data[1]);
    start = 2;
  } else {
    length = first - 33u;
  }
  // The prefix may announce more than is present in damaged text, so the length is limited to the
  // bytes that follow it.
  return plain.Data.substr(start, std::min(length, plain.Data.size() - start));
}

}  // namespace tessary
