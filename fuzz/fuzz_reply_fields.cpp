// The fields the client takes out of single replies: FEAT lists, PWD and MKD
// paths, CWD replies, EPSV and PASV addresses and MDTM times. The first byte
// picks the parser, the rest is the reply text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpParsers.h"

using namespace tessary;

namespace {

void CheckTime(std::string_view text) {
  const auto time = ParseFtpTime(text);
  if (!time) return;
  FUZZ_CHECK(time->month >= 1 && time->month <= 12);
  FUZZ_CHECK(time->day >= 1 && time->day <= 31);
  FUZZ_CHECK(time->hour >= 0 && time->hour <= 23);
  FUZZ_CHECK(time->minute >= 0 && time->minute <= 59);
  FUZZ_CHECK(time->second >= 0 && time->second <= 60);
  FUZZ_CHECK(time->millisecond >= 0 && time->millisecond <= 999);
  // What we read we can write back, and read again to the same time.
  const std::string text2 = FormatFtpTime(*time);
  const auto again = ParseFtpTime(text2);
  FUZZ_CHECK(again.has_value());
  FtpTime whole = *time;
  whole.millisecond = 0;
  FUZZ_CHECK(*again == whole);
}

void CheckFeat(std::string_view text) {
  FtpReply reply;
  reply.code = 211;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    reply.lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& feature : ParseFeatReply(reply)) {
    FUZZ_CHECK(feature.empty() || feature.front() != ' ');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      CheckFeat(text);
      break;
    case 1:
      if (const auto path = ParseQuotedPath(text)) FUZZ_CHECK(path->size() <= text.size());
      (void)PathFromMakeDirReply(std::string(text));
      break;
    case 2:
      (void)DirFromChangeReply(std::string(text));
      break;
    case 3:
      if (const auto port = ParseEpsvReply(text)) FUZZ_CHECK(*port != 0);
      break;
    case 4:
      if (const auto address = ParsePasvReply(text)) FUZZ_CHECK(address->host.size() <= 15);
      break;
    default:
      CheckTime(text);
      break;
  }
  return 0;
}
