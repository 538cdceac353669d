/*
 * Compiles two small German catalogues with msgfmt into a temporary locale folder and checks how _
 * and _d look texts up in them. Both catalogues translate the same source text differently, so a
 * lookup in the wrong domain shows as the wrong word. The .mo files must exist before
 * InstallTranslation is called; a second call switches the language within the same process.
 */
#include <QtTest>
#include <fstream>

#include "gui/Translate.h"
#include "support/TempDir.h"

using namespace tessary;

// The lookup finds a catalogue of the program's own locale folder in both
// domains, and leaves texts as written for English.
class TranslateTest : public QObject {
  Q_OBJECT

 private slots:
  void domainsAreSeparate() {
    test::TempDir dir("tessary-translate");
    const std::string locale = dir.Path() + "/locale";
    struct Entry {
      const char* domain;
      const char* source;
      const char* german;
    };
    const Entry entries[] = {{"default", "Copy", "Kopieren"}, {"dialogs", "Copy", "Kopie"}};
    for (const Entry& e : entries) {
      const std::string folder = locale + "/de/LC_MESSAGES";
      QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
      const std::string po = dir.Path() + "/" + e.domain + ".po";
      // The entry with the empty msgid is the catalogue's header, whose charset tells gettext how
      // the translations are encoded.
      std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        << "msgid \"" << e.source << "\"\nmsgstr \"" << e.german << "\"\n";
      const std::string mo = folder + "/" + e.domain + ".mo";
      // QProcess::execute returns a negative value when msgfmt cannot be started, so a missing
      // tool fails here and not in the lookups.
      QCOMPARE(QProcess::execute("msgfmt",
                                 {"-o", QString::fromStdString(mo), QString::fromStdString(po)}),
               0);
    }
    InstallTranslation(locale, "de");
    QCOMPARE(_("Copy"), QString("Kopieren"));
    QCOMPARE(_d("Copy"), QString("Kopie"));
    QCOMPARE(_("Not in the catalogue"), QString("Not in the catalogue"));
    InstallTranslation(locale, "en");
    QCOMPARE(_("Copy"), QString("Copy"));
    QCOMPARE(_d("Copy"), QString("Copy"));
  }
};

QTEST_MAIN(TranslateTest)
#include "TranslateTest.moc"
