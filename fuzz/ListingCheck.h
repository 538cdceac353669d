#pragma once

// Properties every parsed listing entry has, whatever the server sent.

#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ftp/FtpParsers.h"

namespace tessary::fuzz {

inline void CheckEntry(const ListEntry& entry) {
  FUZZ_CHECK(!entry.name.empty());
  FUZZ_CHECK(entry.name != "." && entry.name != "..");
  FUZZ_CHECK(entry.name.find('/') == std::string::npos);
  if (entry.time) {
    FUZZ_CHECK(entry.time->year >= 1 && entry.time->year <= 9999);
    FUZZ_CHECK(entry.time->month >= 1 && entry.time->month <= 12);
    FUZZ_CHECK(entry.time->day >= 1 && entry.time->day <= 31);
    FUZZ_CHECK(entry.time->hour >= 0 && entry.time->hour <= 23);
    FUZZ_CHECK(entry.time->minute >= 0 && entry.time->minute <= 59);
    FUZZ_CHECK(entry.time->second >= 0 && entry.time->second <= 59);
  }
}

// The lines of a listing: LF or CR LF ends a line, empty lines are skipped.
inline std::vector<std::string_view> ListingLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace tessary::fuzz
