// Time to turn a listing of many lines into list items: the line split the
// client uses (one pass) against splitting by taking each line off the front
// of the buffer, on the same text in the same run.
//
//   g++ -std=c++20 -O2 -Isrc -Ibuild/generated bench/listing_split.cpp \
//     build/src/libtessary_core.a -lssl -lcrypto -pthread -o /tmp/listing_split
//   /tmp/listing_split 200000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ftp/FtpClient.h"
#include "ftp/FtpParsers.h"

using namespace tessary;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::size_t ToItems(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) {
    if (auto entry = ParseMlsdLine(line)) {
      FtpListItem item = ListEntryToItem(*entry, std::nullopt);
      n += item.Size > 0;
    }
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 200000;
  std::string text;
  for (long i = 0; i < count; ++i) {
    text += "type=file;size=" + std::to_string(1000 + i) +
            ";modify=20240101120000;perm=adfrw; file" + std::to_string(i) + ".dat\r\n";
  }

  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> lines = SplitListing(text);
  const std::size_t items = ToItems(lines);
  const double linear = Seconds(std::chrono::steady_clock::now() - t0);

  t0 = std::chrono::steady_clock::now();
  std::string buffer = text;
  std::vector<std::string> front;
  std::string line;
  while (TakeLine(buffer, line)) front.push_back(line);  // erases each line from the front
  const std::size_t frontItems = ToItems(front);
  const double fromFront = Seconds(std::chrono::steady_clock::now() - t0);

  std::printf("%ld lines (%.1f MiB): one pass %.3f s (%zu items), line by line from the "
              "front %.3f s (%zu items)\n",
              count, text.size() / 1048576.0, linear, items, fromFront, frontItems);
  return items == frontItems ? 0 : 1;
}
