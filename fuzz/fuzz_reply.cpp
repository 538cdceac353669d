// Control-connection bytes as a server sends them: split into lines and
// assembled into replies, as the client reads them. Only the client's own
// protocol error may be raised, and every reply keeps within the bounds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "ftp/FtpParsers.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string buffer(reinterpret_cast<const char*>(data), size);
  ReplyAssembler assembler;
  std::string line;
  try {
    while (TakeLine(buffer, line)) {
      FUZZ_CHECK(line.size() <= kMaxReplyLineLength);
      FUZZ_CHECK(line.find('\n') == std::string::npos);
      if (assembler.AddLine(line)) {
        const FtpReply reply = assembler.Take();
        FUZZ_CHECK(reply.code >= 100 && reply.code <= 599);
        FUZZ_CHECK(reply.lines.size() <= kMaxReplyLines);
        FUZZ_CHECK(reply.CodeText().size() == 3);
        (void)reply.FirstLine();
        (void)reply.Text();
        FUZZ_CHECK(assembler.Empty());
      }
    }
    FUZZ_CHECK(buffer.size() <= kMaxReplyLineLength + 1);
  } catch (const FtpProtocolError&) {
    // The client's answer to a broken or oversized reply.
  }
  return 0;
}
