#include <gtest/gtest.h>

#include "settings/CertFiles.h"
#include "settings/TextEncoding.h"
#include "settings/UnicodeIniFile.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

TEST(CertFiles, ReadsTheCertificateSectionInAnyEncoding) {
  test::TempDir dir;
  const std::string text =
      "[other]\r\nRootCertFile=wrong.pem\r\n"
      "[Certificate]\r\n"
      "rootcertfile = ca.pem\r\n"
      "CertFile=client.pem\r\n"
      "KeyFile = keys/client.key\r\n"
      "SSLPassword = p\xC3\xA4ss word\r\n";
  for (TTextEncoding enc : {TTextEncoding::Utf8, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
    const TCertFiles files = ReadCertFiles(dir.Write("certfiles.cfg", EncodeText(text, enc)));
    EXPECT_EQ(files.RootCertFile, "ca.pem");
    EXPECT_EQ(files.CertFile, "client.pem");
    EXPECT_EQ(files.KeyFile, "keys/client.key");
    EXPECT_EQ(files.SSLPassword, "p\xC3\xA4ss word");
  }
}

TEST(CertFiles, MissingFileOrKeysGiveEmptyValues) {
  test::TempDir dir;
  const TCertFiles none = ReadCertFiles(dir.Path("certfiles.cfg"));
  EXPECT_EQ(none.RootCertFile + none.CertFile + none.KeyFile + none.SSLPassword, "");
  const TCertFiles partial =
      ReadCertFiles(dir.Write("partial.cfg", "[certificate]\nCertFile=c.pem\n"));
  EXPECT_EQ(partial.CertFile, "c.pem");
  EXPECT_EQ(partial.RootCertFile + partial.KeyFile + partial.SSLPassword, "");
  EXPECT_THROW(ReadCertFiles(dir.Path()), TIniReadError);
}

}  // namespace
}  // namespace tessary
