#pragma once

// Helpers of the TExtFtp tests: pointing a client at a test server, reading
// what the server saw, and a local zone with summer time for time tests.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "support/Locales.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary::test {

// Time-outs short enough that a broken test ends quickly.
template <typename Server>
void PointAt(TExtFtp& ftp, const Server& server) {
  ftp.Host = server.Host();
  ftp.Port = static_cast<std::uint16_t>(server.Port());
  ftp.Username = server.User();
  ftp.Password = server.Password();
  ftp.ConnectTimeout = 5000;
  ftp.ReadTimeout = 10000;
}

// The parts of a path as the client's certificate settings take them: the
// folder with its trailing "/", and the file name.
inline std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}
inline std::string DirName(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}

// A client that can use TLS: trusts the test CA and has a client certificate.
inline std::unique_ptr<TExtFtp> MakeTlsClient() {
  const TestCerts& c = GetTestCerts();
  EXPECT_EQ(DirName(c.caCert), DirName(c.clientCert));
  auto ftp = std::make_unique<TExtFtp>(DirName(c.caCert), BaseName(c.caCert),
                                       BaseName(c.clientCert), BaseName(c.clientKey), "");
  EXPECT_TRUE(ftp->CanUseTls());
  return ftp;
}

// Commands the server received after the first `skip` ones.
inline std::vector<std::string> CommandsSince(const std::vector<std::string>& all,
                                              std::size_t skip) {
  if (skip >= all.size()) return {};
  return std::vector<std::string>(all.begin() + static_cast<long>(skip), all.end());
}

inline int CountPrefix(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const auto& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

inline bool Contains(const std::vector<std::string>& commands, const std::string& command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// The calendar parts of a date-time value, for comparisons that print well.
inline TDateTimeParts Parts(TDateTime value) {
  TDateTimeParts parts;
  TryDecodeDateTime(value, parts);
  return parts;
}

// Seconds since 1970 of a UTC date-time value.
inline std::time_t UnixOfUtc(TDateTime utc) {
  struct timespec point {};
  UtcDateTimeToUnix(utc, point);
  return point.tv_sec;
}

// Writes a file on a server's disk, making its folders first.
inline void WriteAt(const std::string& path, const std::string& content) {
  MakeDirs(path.substr(0, path.rfind('/')));
  WriteFile(path, content);
}

// Modification time of a file on the server's disk, seconds since 1970.
inline std::time_t DiskMTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

inline bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Central European time with its summer time (UTC+1, UTC+2 from the last
// Sunday of March to the last Sunday of October), independent of tzdata.
// Servers started while it is set inherit it.
class SummerTimeZone : public TimeZoneScope {
 public:
  SummerTimeZone() : TimeZoneScope("CET-1CEST,M3.5.0,M10.5.0/3") {}
};

}  // namespace tessary::test
