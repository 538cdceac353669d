// Messages built from outside text: SafeFormat with any format and any mix
// of arguments, and ErrorCodeText with any error word, file name and extra
// text (a "%" in them ends up in a format). Neither ever throws, and the
// result stays within the bounds of widths and precisions.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "environment/ErrorWords.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto word = in.ConsumeIntegral<std::uint32_t>();
  const std::string fileName = in.ConsumeRandomLengthString(64);
  const std::string extra = in.ConsumeRandomLengthString(64);
  const std::string format = in.ConsumeRandomLengthString(256);

  // Texts stay alive while SafeFormat borrows them.
  std::vector<std::string> texts;
  texts.reserve(8);
  std::vector<TFormatArg> args;
  const int count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        args.emplace_back(in.ConsumeIntegral<std::int64_t>());
        break;
      case 1:
        args.emplace_back(in.ConsumeIntegral<std::uint64_t>());
        break;
      case 2:
        args.emplace_back(in.ConsumeFloatingPoint<double>());
        break;
      default:
        texts.push_back(in.ConsumeRandomLengthString(32));
        args.emplace_back(texts.back());
        break;
    }
  }

  const std::string text = SafeFormatArgs(format, args);
  // Each directive adds at most one field of the largest width or precision
  // (a float's digits before the point come on top).
  FUZZ_CHECK(text.size() <= format.size() + args.size() * (100000 + 400) + 256);
  (void)ErrorCodeText(word, fileName, extra);
  (void)ErrorCodeText(word);
  return 0;
}
