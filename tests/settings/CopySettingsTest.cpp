#include <gtest/gtest.h>

#include "settings/CopySettings.h"

namespace tessary {
namespace {

TEST(CopySettings, NewTaskUploadsOnlyNewerFilesPassivelyToPort21WithoutTls) {
  const TCopySettings task("");
  EXPECT_EQ(task.TaskName, "");
  EXPECT_EQ(task.OvWrMode, 1);
  EXPECT_TRUE(task.SFiles.empty());
  EXPECT_FALSE(task.Rename);
  EXPECT_EQ(task.Source, "");
  const TFtpParams& ftp = task.FtpPar;
  EXPECT_EQ(ftp.Port, 21);
  EXPECT_EQ(ftp.SecureMode, 0);
  EXPECT_TRUE(ftp.Passive);
  EXPECT_EQ(ftp.ConnTimeout, 60000);
  EXPECT_EQ(ftp.ConnAttempts, 1);
  EXPECT_FALSE(ftp.UseHost || ftp.WriteLog || ftp.ForceUtf8 || ftp.Quotes);
  EXPECT_FALSE(ftp.UseTimeOffset || ftp.UseIPv6 || ftp.UseExts || ftp.UseOpts);
  EXPECT_EQ(ftp.ResponseTimeOut, 0);
  EXPECT_EQ(ftp.CaseMode, tcNone);
  EXPECT_EQ(ftp.Proxy.Port, 2121);
  EXPECT_EQ(ftp.Proxy.Mode, fpcmNone);
  EXPECT_EQ(ftp.Proxy.Server, "");
}

TEST(CopySettings, CreateFromCopiesEverythingButTheNameAndStaysIndependent) {
  TCopySettings original("first");
  original.Source = "/home/u/src/";
  original.Prefix = "pre";
  original.Exclude = "*.tmp,*.bak";
  original.SFiles = {"a.txt", "sub\\*.c"};
  original.OvWrMode = 2;
  original.Rename = true;
  original.NewName = "dir\\new.txt";
  original.FtpPar.Host = "example.test";
  original.FtpPar.Password = "secret";
  original.FtpPar.Proxy.Server = "proxy";
  original.FtpPar.CaseMode = tcUpper;

  TCopySettings copy("second", original);
  EXPECT_EQ(copy.TaskName, "second");
  EXPECT_EQ(copy.Source, original.Source);
  EXPECT_EQ(copy.Prefix, original.Prefix);
  EXPECT_EQ(copy.Exclude, original.Exclude);
  EXPECT_EQ(copy.SFiles, original.SFiles);
  EXPECT_EQ(copy.OvWrMode, 2);
  EXPECT_TRUE(copy.Rename);
  EXPECT_EQ(copy.NewName, original.NewName);
  EXPECT_EQ(copy.FtpPar.Host, "example.test");
  EXPECT_EQ(copy.FtpPar.Password, "secret");
  EXPECT_EQ(copy.FtpPar.Proxy.Server, "proxy");
  EXPECT_EQ(copy.FtpPar.CaseMode, tcUpper);

  copy.SFiles.push_back("more");
  copy.FtpPar.Host = "other";
  copy.FtpPar.Proxy.Password = "x";
  EXPECT_EQ(original.SFiles.size(), 2u);
  EXPECT_EQ(original.FtpPar.Host, "example.test");
  EXPECT_EQ(original.FtpPar.Proxy.Password, "");
  EXPECT_EQ(original.TaskName, "first");
}

TEST(CopySettings, GetFtpUrl) {
  struct Case {
    const char* host;
    int port;
    int secureMode;
    const char* directory;
    bool withDir;
    const char* expected;
  };
  const Case cases[] = {
      {"ftp.example.test", 21, 0, "pub/in", false, "ftp://ftp.example.test:21"},
      {"ftp.example.test", 21, 0, "pub/in", true, "ftp://ftp.example.test:21/pub/in"},
      {"h", 990, 3, "", true, "ftps://h:990/"},
      {"h", 21, 1, "d", false, "ftps://h:21"},
      {"h", 2121, -1, "d", false, "ftp://h:2121"},
      {"::1", 21, 2, "up", true, "ftps://::1:21/up"},  // never bracketed
  };
  for (const Case& c : cases) {
    TFtpParams p;
    p.Host = c.host;
    p.Port = c.port;
    p.SecureMode = c.secureMode;
    p.Directory = c.directory;
    EXPECT_EQ(GetFtpUrl(p, c.withDir), c.expected) << c.host << " " << c.secureMode;
  }
}

}  // namespace
}  // namespace tessary
