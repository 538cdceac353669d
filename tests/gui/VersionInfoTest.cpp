/*
 * Checks how version texts are shortened, how a version block is read from a file, and what
 * InitProgVersion makes of both. The test's own executable serves as the file with a block,
 * /bin/sh as the one without. InitProgVersion delivers its results in two places, the output
 * strings and the record behind VersInfo(), which outlives a single test, so each test calls it
 * before looking there.
 */
#include <QtTest>

#include "BuildConfig.h"
#include "environment/ProgramPaths.h"
#include "gui/InitProg.h"
#include "gui/VersionInfo.h"

using namespace tessary;

class VersionInfoTest : public QObject {
  Q_OBJECT

 private slots:
  void formatVersion() {
    struct Case {
      const char* version;
      int n;
      const char* expected;
    };
    const Case cases[] = {
        {"3.0.1.0", 3, "Version 3.0.1"},
        {"3.0", 3, "Version 3.0"},  // fewer components stay
        {"3.0.1", 3, "Version 3.0.1"},
        {"1.2.3.4", 2, "Version 1.2"},
        {"1.2.3.4", 1, "Version 1"},
        {"7", 3, "Version 7"},
        {" - Vers. 3.0", 3, "Version  - Vers. 3.0"},
    };
    for (const Case& c : cases) QCOMPARE(FormatVersion(c.version, c.n), std::string(c.expected));
  }

  void runningExecutable() {
    const std::string exe = GetProgramFolder() + PrgName();
    TFileVersionInfo info;
    QVERIFY(ReadVersionInfo(exe, info));
    QCOMPARE(info.Version, std::string(buildconfig::kVersion) + ".0");
    QVERIFY(!info.Copyright.empty());
    QCOMPARE(GetFileVersionText(exe, "x"), std::string(buildconfig::kVersion));

    std::string nameLine, dateLine;
    // The second and third arguments are only fallbacks: the executable has a block, so " - Vers.
    // 3.0" must not appear in the results.
    InitProgVersion("Tessary", " - Vers. 3.0", "notice", 3, nameLine, dateLine);
    const std::string text = "Version " + std::string(buildconfig::kVersion);
    QCOMPARE(VersInfo().Comments, text);
    QCOMPARE(nameLine, std::string("Tessary (") + text + ")");
    const QDate modified = QFileInfo(QString::fromStdString(exe)).lastModified().date();
    QCOMPARE(QString::fromStdString(dateLine), QLocale().toString(modified, QLocale::ShortFormat));
  }

  // Any other file has no version block: the given name and fallbacks.
  void otherFile() {
    TFileVersionInfo info;
    // Filled beforehand to show that a failed read clears the record instead of leaving old
    // contents in it.
    info.Company = "stale";
    QVERIFY(!ReadVersionInfo("/bin/sh", info));
    QVERIFY(info.Company.empty());
    QCOMPARE(GetFileVersionText("/bin/sh", "0.0.0.0"), std::string("0.0.0.0"));
    QCOMPARE(GetFileVersionText("/no/such/file", "d"), std::string("d"));

    std::string nameLine, dateLine;
    // Without a block the fallback text is put after "Version " unchanged.
    InitProgVersion("Tessary", " - Vers. 3.0", "(c) somebody", 3, nameLine, dateLine, "/bin/sh");
    QCOMPARE(VersInfo().InternalName, std::string("Tessary"));
    QCOMPARE(VersInfo().Copyright, std::string("(c) somebody"));
    QCOMPARE(VersInfo().Comments, std::string("Version  - Vers. 3.0"));
    QCOMPARE(nameLine, std::string("Tessary (Version  - Vers. 3.0)"));
    QVERIFY(!dateLine.empty());
  }
};

QTEST_MAIN(VersionInfoTest)
#include "VersionInfoTest.moc"
