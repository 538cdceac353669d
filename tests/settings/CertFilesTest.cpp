#include <gtest/gtest.h>

#include <cstdio>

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

// The configuration folder comes first, then the program's; each found file
// says where it lies, so that relative names resolve there.
TEST(CertFiles, FoundInTheConfigurationFolderThenBesideTheProgram) {
  test::TempDir dir;
  const std::string config = dir.Path("config");
  const std::string program = dir.Path("bin") + "/";
  dir.Write("config/unrelated.txt", "");
  dir.Write("bin/unrelated.txt", "");
  const struct {
    const char* label;
    bool inConfig, inProgram;
    std::string expectedFolder, expectedRoot;
  } cases[] = {
      {"neither", false, false, "", ""},
      {"program only", false, true, program, "program-ca.pem"},
      {"config only", true, false, config + "/", "config-ca.pem"},
      {"both: the configuration folder's", true, true, config + "/", "config-ca.pem"},
  };
  for (const auto& c : cases) {
    std::remove((config + "/certfiles.cfg").c_str());
    std::remove((program + "certfiles.cfg").c_str());
    if (c.inConfig)
      dir.Write("config/certfiles.cfg", "[certificate]\nRootCertFile=config-ca.pem\n");
    if (c.inProgram) dir.Write("bin/certfiles.cfg", "[certificate]\nRootCertFile=program-ca.pem\n");
    const TCertFiles found = FindCertFiles(config, program);
    EXPECT_EQ(found.Folder, c.expectedFolder) << c.label;
    EXPECT_EQ(found.RootCertFile, c.expectedRoot) << c.label;
  }
  // Unknown folders are skipped.
  EXPECT_EQ(FindCertFiles("", program).Folder, program);
  EXPECT_EQ(FindCertFiles("", "").Folder, "");
  // One that exists but cannot be read is an error, not a reason to take the
  // program's instead.
  std::remove((config + "/certfiles.cfg").c_str());
  dir.MakeDir("config/certfiles.cfg");
  EXPECT_THROW(FindCertFiles(config, program), TIniReadError);
}

}  // namespace
}  // namespace tessary
