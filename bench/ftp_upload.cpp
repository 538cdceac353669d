// Uploads one local file with the project's FTP client and prints the
// seconds it took from connecting to the end of QUIT, the same span that
// `curl -T` covers in ftp_bench.sh.
//
//   ftp_upload HOST PORT USER PASSWORD LOCALFILE REMOTENAME [CAFILE]
// With CAFILE the connection uses explicit TLS with a private data channel.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "ftp/FtpClient.h"

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: ftp_upload HOST PORT USER PASSWORD LOCALFILE REMOTENAME [CAFILE]\n";
    return 2;
  }
  using namespace tessary;
  const auto start = std::chrono::steady_clock::now();
  try {
    FtpClient c;
    c.Host = argv[1];
    c.Port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    c.Username = argv[3];
    c.Password = argv[4];
    if (argc > 7) {
      c.UseTLS = utUseExplicitTLS;
      c.DataPortProtection = ftpdpsPrivate;
      c.TLS.RootCertFile = argv[7];
    }
    std::ifstream in(argv[5], std::ios::binary);
    if (!in) {
      std::cerr << "cannot open " << argv[5] << "\n";
      return 2;
    }
    c.Connect();
    c.Put(in, argv[6]);
    c.Disconnect();
  } catch (const std::exception& e) {
    std::cerr << "upload failed: " << e.what() << "\n";
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return 0;
}
