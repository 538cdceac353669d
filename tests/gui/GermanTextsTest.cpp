#include <QtTest>
#include <QtWidgets>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "environment/ErrorWords.h"
#include "environment/StrUtils.h"
#include "gui/FtpDialog.h"
#include "gui/FtpProxyDialog.h"
#include "gui/InitProg.h"
#include "gui/MainForm.h"
#include "gui/MsgDialogs.h"
#include "gui/NumberEdit.h"
#include "gui/OpenFilesDialog.h"
#include "gui/PasswordDialog.h"
#include "gui/SelectDialog.h"
#include "gui/ShellDirDialog.h"
#include "gui/TransferStatus.h"
#include "gui/Translate.h"
#include "settings/UnicodeIniFile.h"
#include "support/GuiTestEnv.h"

using namespace tessary;
using tessary::test::GuiTestEnv;

// Every window and dialog of Tessary is built once in English and once in
// German, and every text it shows is compared: in German none may stay the
// English source, in English every one is a source text. The widget trees
// are walked as they are, so a control added later is checked without
// being named here.

namespace {

// Words that are the same in German, kept on purpose: the program's name,
// protocol words and the few words German spells alike.
const QStringList kSameInGerman = {"Tessary", "OK", "Port", "Version", "FTP", "TLS"};

// Marks the keys of Qt's own dialogs.
const QString kFramework = "(qt)";

// One language's texts: "window/widget#n:property" -> text. Both languages
// build the same windows in the same order, so the keys line up.
using TextMap = QMap<QString, QString>;

// The text as read, without accelerator marks ("&&" stays one "&").
QString Plain(QString text) {
  text.replace("&&", QChar(1));
  text.remove('&');
  text.replace(QChar(1), '&');
  return text.trimmed();
}

// Texts that only carry data of the test (paths, addresses, names it set)
// or numbers and the words above are not language.
bool IsLanguage(QString text, const QStringList& data) {
  for (const QString& d : data) text.replace(d, " ");
  for (const QString& w : kSameInGerman) text.replace(w, " ");
  static const QRegularExpression word("\\p{L}{2,}");
  static const QRegularExpression path("(^|\\s)(/|ftp://)\\S*");
  text.replace(path, " ");
  return word.match(text).hasMatch();
}

// The accelerator letter of a caption ("&Datei" gives 'd'), or none.
QChar Accelerator(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return text[i + 1].toLower();
    ++i;
  }
  return QChar();
}

// Windows in which every button with a caption and every label with a buddy
// has an accelerator (as their walks are named).
const QStringList kAcceleratedWindows = {"main", "connection>0"};

class TextCollector {
 public:
  TextCollector(TextMap& out, QStringList& clashes, QStringList& missing)
      : out_(out), clashes_(clashes), missing_(missing) {}

  void Add(const QString& key, const QString& text) {
    const QString plain = Plain(text);
    if (!plain.isEmpty()) out_.insert(key, plain);
  }

  // Everything a user can read in the window: captions, titles, items,
  // hints and placeholders, of hidden controls too (they show on demand).
  void Walk(const QString& window, QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    int index = 0;
    QMap<QChar, QString> accelerators;
    const bool accelerated = kAcceleratedWindows.contains(window);
    // Controls of the window itself: a dialog made by it is a window of its own.
    auto caption = [&](const QString& key, const QString& text, QWidget* w) {
      Add(key, text);
      if (w->window() != root) return;
      const QChar letter = Accelerator(text);
      const bool needed =
          qobject_cast<QAbstractButton*>(w) != nullptr ||
          (qobject_cast<QLabel*>(w) != nullptr && static_cast<QLabel*>(w)->buddy() != nullptr);
      if (accelerated && needed && letter.isNull() && !Plain(text).isEmpty())
        missing_ << QString("%1: \"%2\"").arg(window, text);
      if (letter.isNull()) return;
      if (accelerators.contains(letter))
        clashes_ << QString("%1: \"%2\" and \"%3\"").arg(window, accelerators[letter], text);
      accelerators.insert(letter, text);
    };
    for (QWidget* w : widgets) {
      const QString key =
          QString("%1/%2#%3").arg(window, QString(w->metaObject()->className())).arg(index++);
      if (w->isWindow()) Add(key + ":title", w->windowTitle());
      Add(key + ":tip", w->toolTip());
      if (auto* label = qobject_cast<QLabel*>(w)) caption(key + ":text", label->text(), w);
      if (auto* button = qobject_cast<QAbstractButton*>(w))
        caption(key + ":text", button->text(), w);
      if (auto* group = qobject_cast<QGroupBox*>(w)) caption(key + ":title", group->title(), w);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) Add(key + ":hint", edit->placeholderText());
      if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
        for (int i = 0; i < combo->count(); ++i)
          Add(key + ":item" + QString::number(i), combo->itemText(i));
      }
      if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i)
          Add(key + ":item" + QString::number(i), list->item(i)->text());
      }
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        const QList<QAction*> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i)
          Add(key + ":action" + QString::number(i), actions[i]->text());
      }
    }
  }

  // The message boxes shown since the last call (they are pre-answered).
  void Messages(const QString& window) {
    int index = 0;
    for (const ShownMessage& m : TakeShownMessages()) {
      const QString key = QString("%1/message#%2").arg(window).arg(index++);
      Add(key + ":title", m.title);
      Add(key + ":text", m.text);
    }
  }

 private:
  TextMap& out_;
  QStringList& clashes_;
  QStringList& missing_;
};

// Runs action while modal dialogs and popups open from it: each one's texts
// are collected and it is closed, so no click of a test ever blocks.
void CollectModals(TextCollector& collector, const QString& window,
                   const std::function<void()>& action) {
  int seen = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activePopupWidget();
    if (modal == nullptr) modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Qt's own dialogs carry texts of the framework beside the program's.
    const bool framework = qobject_cast<QFileDialog*>(modal) ||
                           qobject_cast<QInputDialog*>(modal) || qobject_cast<QMessageBox*>(modal);
    collector.Walk(QString("%1>%2%3").arg(window).arg(seen++).arg(framework ? kFramework : ""),
                   modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  timer.start(10);
  action();
  timer.stop();
}

void WriteSettings(const std::string& path, const std::string& text) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
  ini.SetText(text);
  ini.UpdateFile();
}

// The data the windows show besides their own texts, and the copyright
// notice of the version data (a legal text, kept as written).
const QStringList kData = {"Alpha",
                           "a.txt",
                           "b.pdf",
                           "uploader",
                           "ftp.example.org",
                           "proxy.example.org",
                           "Copyright (C) the Tessary authors"};

// Builds every window in the current language and reads its texts.
TextMap BuildAll(QStringList& clashes, QStringList& missing) {
  TextMap texts;
  TextCollector collector(texts, clashes, missing);
  GuiTestEnv env;
  WriteSettings(
      env.ConfigHome() + "/Tessary.ini",
      "[Config]\nTaskCount=1\nLastTask=0\n[Task00]\nTaskName=Alpha\nSourceDir=" + env.Documents() +
          "/\nUsername=uploader\nDirectory=up\nFileCount=1\n"
          "File000=a.txt\n");
  std::ofstream(env.Documents() + "/a.txt") << "x";
  // Message boxes answer No (questions) or OK, one after the other.
  const std::vector<int> noAnswers(200, QMessageBox::No);

  {
    SetNextMessageAnswers(noAnswers);
    TMainForm form({});
    form.show();
    collector.Walk("main", &form);
    // Every button of the main window, with whatever it opens.
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
      if (button->objectName() == "btnQuit" || !button->isVisible() || !button->isEnabled())
        continue;
      CollectModals(collector, "main." + button->objectName(), [button] { button->click(); });
    }
    collector.Walk("main.after", &form);
    collector.Messages("main");
    SetNextMessageAnswers({});
    form.hide();
  }
  {
    TFtpDialog dialog;
    TFtpParams params;
    TFtpDialog::DefaultValues(params);
    params.Host = "ftp.example.org";
    params.Username = "uploader";
    CollectModals(collector, "connection", [&] { dialog.Execute(params, true, true, true); });
  }
  {
    TFtpProxyDialog dialog;
    TFtpProxyParams proxy;
    proxy.Server = "proxy.example.org";
    CollectModals(collector, "proxy", [&] { dialog.Execute(proxy, true); });
    // A port that is no number.
    SetNextMessageAnswers({QMessageBox::Ok});
    dialog.show();
    if (auto* port = dialog.findChild<QLineEdit*>("edtPort")) port->setText("x");
    dialog.accept();
    collector.Messages("proxy");
  }
  {
    TPasswordDialog dialog;
    std::string password;
    CollectModals(collector, "password", [&] {
      dialog.Execute(_("FTP connection"), "uploader@ftp.example.org", password);
    });
    collector.Walk("password.hidden", &dialog);
  }
  {
    TShellDirDialog dialog;
    QString dir = QString::fromStdString(env.Documents());
    CollectModals(collector, "browser", [&] {
      dialog.Execute(_("Select source directory"), false, true, false, dir, dir);
    });
    // What its buttons and menu open: the new-folder query, the delete choice.
    dialog.show();
    dialog.SelectDir(QString::fromStdString(env.Documents()));
    CollectModals(collector, "browser.new",
                  [&] { dialog.findChild<QToolButton*>("spbNew")->click(); });
    CollectModals(collector, "browser.delete",
                  [&] { dialog.findChild<QAction*>("itmDelete")->trigger(); });
    collector.Messages("browser");
  }
  {
    // The file dialog on a folder with a PDF: its filter offers "all" and the
    // PDF files.
    std::ofstream(env.Documents() + "/b.pdf") << "x";
    TOpenFilesDialog dialog;
    QStringList files;
    CollectModals(collector, "files", [&] {
      dialog.Execute(_("File(s) to copy"), QString::fromStdString(env.Documents()), files, true);
    });
  }
  CollectModals(collector, "select", [] {
    SelectOption(_d("Warning"), "?", TMsgDlgType::mtConfirmation, 0, {"1", "2"}, "", 0, -1, "");
  });
  {
    TTransferStatus status;
    status.ShowWindow(_("Transfer files"), "ftp://uploader@ftp.example.org:21/",
                      _("Connecting to FTP server"));
    status.StartCopy();
    status.UpdateProgress(1024, 4096);
    collector.Walk("status", &status);
    CollectModals(collector, "status.end", [&] { status.CloseWindow(0, 3); });
  }
  {
    // Texts the windows show only in certain states.
    bool error = false;
    const std::pair<int, int> results[] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}, {-1, 0}};
    int i = 0;
    for (const auto& [del, cop] : results)
      collector.Add(QString("result#%1").arg(i++),
                    TTransferStatus::ResultText(false, del, cop, error));
    collector.Add("result:stopped", TTransferStatus::ResultText(true, 0, 0, error));
    collector.Add("range", RangeErrorMessage(1, 65535, nmDecimal));
  }
  {
    // Every error word the runner can show in a status line.
    for (TErrorWord code = 1; code <= 38; ++code)
      collector.Add(QString("error#%1").arg(code),
                    QString::fromStdString(ErrorCodeText(code | esError | eaCopy, "", "")));
    collector.Add("error:break", QString::fromStdString(ErrorCodeText(ecUserBreak, "", "")));
    collector.Add("error:warning", QString::fromStdString(ErrorCodeText(esWarning | 1, "", "")));
    collector.Add("error:second", QString::fromStdString(ErrorCodeText(esError2 | 1, "", "")));
    const TErrorWord actions[] = {eaEncrypt, eaDecrypt, eaUnzip};
    for (TErrorWord action : actions)
      collector.Add(QString("error:action%1").arg(action),
                    QString::fromStdString(ErrorCodeText(action | 1, "", "")));
  }
  return texts;
}

// The source texts of both templates, as patterns: placeholders match any
// text, CR LF is a line break as shown.
QList<QRegularExpression> SourcePatterns() {
  QList<QRegularExpression> patterns;
  for (const char* domain : {"default", "dialogs"}) {
    QFile file(QString(TESSARY_SOURCE_DIR "/po/%1.pot").arg(domain));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read the template of %s", domain);
    const QString pot = QString::fromUtf8(file.readAll());
    static const QRegularExpression entry("\\nmsgid ((?:\"(?:[^\"\\\\]|\\\\.)*\"\\n)+)");
    for (auto it = entry.globalMatch(pot); it.hasNext();) {
      QString id = it.next().captured(1);
      static const QRegularExpression quotes("\"\\n\"|^\"|\"\\n$");
      id.remove(quotes);
      id.replace("\\r\\n", "\n").replace("\\n", "\n").replace("\\\"", "\"").replace("\\\\", "\\");
      id = Plain(id);
      QString pattern = QRegularExpression::escape(id);
      static const QRegularExpression placeholder("\\\\%(?:[0-9]|(?:\\\\\\.)?[0-9]*[a-z])");
      pattern.replace(placeholder, ".*");
      // A short text stands for itself, not for a part of a longer one.
      if (id.size() < 4) pattern = "^" + pattern + "$";
      patterns << QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
    }
  }
  return patterns;
}

// With --startup-texts the test program starts as Tessary does (the
// QApplication takes the C library's locale from the environment, then
// InitProgram chooses the language) and prints what it then shows: the
// language, a text of each domain, Qt's Yes, No and Cancel and a size.
int PrintStartupTexts(int argc, char** argv) {
  QApplication app(argc, argv);
  InitProgram("", "", std::vector<std::string>(argv + 2, argv + argc));
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  QStringList lines = {QString::fromStdString(TranslationLanguage()), Plain(_("&Copy")),
                       _d("Cancel")};
  for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
    lines << Plain(box.button(button)->text());
  lines << QString::fromStdString(FormatSize(false, false, ShownDecimalSeparator(), 1536));
  std::printf("%s\n", lines.join('|').toUtf8().constData());
  return 0;
}

}  // namespace

class GermanTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    english_ = Build("en");
    german_ = Build("de");
    InstallLanguage(TESSARY_LOCALE_BUILD_DIR, "en");
  }

  // The language by the command line, the configuration file and the
  // locale variables, on a machine without a German locale: the texts are
  // German all the same, Qt's standard buttons and the decimal comma too.
  void languageOfTheEnvironment_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("langId");  // of the configuration file; empty: no file
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shown");
    const QString german = "de|Kopieren|Abbrechen|Ja|Nein|Abbrechen|1,50 KiB";
    const QString english = "en|Copy|Cancel|Yes|No|Cancel|1.50 KiB";
    QTest::newRow("LANG") << QStringList{"LANG=de_DE.UTF-8"} << "" << QStringList{} << german;
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "" << QStringList{} << english;
    QTest::newRow("nothing set") << QStringList{} << "" << QStringList{} << english;
    QTest::newRow("LC_ALL before LANG")
        << QStringList{"LC_ALL=de_DE.UTF-8", "LANG=en_US.UTF-8"} << "" << QStringList{} << german;
    // German texts; numbers as LANG (for LC_NUMERIC) says.
    QTest::newRow("LC_MESSAGES before LANG")
        << QStringList{"LC_MESSAGES=de_AT.UTF-8", "LANG=en_GB.UTF-8"} << "" << QStringList{}
        << QString(german).replace("1,50", "1.50");
    QTest::newRow("file before locale")
        << QStringList{"LANG=de_DE.UTF-8"} << "en" << QStringList{} << english;
    QTest::newRow("file") << QStringList{"LANG=C"} << "de" << QStringList{} << german;
    QTest::newRow("command line before file")
        << QStringList{"LANG=C"} << "en" << QStringList{"-l:de"} << german;
    QTest::newRow("command line, region")
        << QStringList{"LANG=de_DE.UTF-8"} << "" << QStringList{"/lang:en-GB"} << english;
    // No catalogue: all English, Qt's buttons included, rather than a mix.
    QTest::newRow("language without catalogue")
        << QStringList{"LANG=fr_FR.UTF-8"} << "" << QStringList{}
        << "fr|Copy|Cancel|Yes|No|Cancel|1.50 KiB";
  }

  void languageOfTheEnvironment() {
    QFETCH(QStringList, variables);
    QFETCH(QString, langId);
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    test::TempDir config("tessary-startup");
    if (!langId.isEmpty()) {
      const QString cfg = QString::fromStdString(config.Path()) + "/" +
                          QFileInfo(QCoreApplication::applicationFilePath()).baseName() + ".cfg";
      std::ofstream(cfg.toStdString()) << "[Language]\nLangID=" << langId.toStdString() << "\n";
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.remove(name);
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path()));
    for (const QString& variable : variables)
      env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--startup-texts"} + args);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), shown);
  }

  // The browser's file pane gives sizes and dates in the shown language, as
  // the free-space line beside it does, though no German locale is here.
  void fileDetailsInShownLanguage() {
    GuiTestEnv env;
    const QString file = QString::fromStdString(env.Documents() + "/a.bin");
    std::ofstream(file.toStdString()) << std::string(1536, 'x');
    const QDateTime modified = QFileInfo(file).lastModified();
    const std::pair<const char*, const char*> cases[] = {{"de", "1,50 KiB"}, {"en", "1.50 KiB"}};
    for (const auto& [language, size] : cases) {
      InstallLanguage(TESSARY_LOCALE_BUILD_DIR, language);
      TShellDirDialog dialog;
      dialog.show();
      dialog.SelectDir(QString::fromStdString(env.Documents()));
      dialog.ShowFiles(true);
      auto* view = dialog.findChild<QTreeView*>("ShellListView");
      QVERIFY(view != nullptr);
      QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
      // The row comes first; its details are read in the background after it.
      QTRY_COMPARE(view->model()->index(0, 1, view->rootIndex()).data().toString(), QString(size));
      QTRY_COMPARE(view->model()->index(0, 3, view->rootIndex()).data().toString(),
                   QLocale(QString(language)).toString(modified, QLocale::ShortFormat));
    }
  }

  // The same windows were built: a key missing on one side means a window
  // took another path in one language, and the comparison would be blind.
  void bothLanguagesBuildTheSameWindows() {
    QVERIFY(english_.size() > 100);
    QCOMPARE(QStringList(english_.keys()), QStringList(german_.keys()));
  }

  void acceleratorsDoNotClash() {
    if (!clashes_.isEmpty()) qWarning().noquote() << clashes_.join('\n');
    QVERIFY(clashes_.isEmpty());
  }

  // The main window and the connection dialog can be worked by keyboard:
  // every button and every label of a field has an accelerator.
  void acceleratorsOnEveryControl() {
    if (!missing_.isEmpty()) qWarning().noquote() << missing_.join('\n');
    QVERIFY(missing_.isEmpty());
  }

  void noEnglishTextInGerman() {
    QStringList untranslated;
    for (auto it = english_.cbegin(); it != english_.cend(); ++it) {
      // Line by line, so that one English line in a translated box counts.
      const QStringList english = it.value().split('\n');
      QStringList german = german_.value(it.key()).split('\n');
      if (german.size() != english.size()) german = QStringList(english.size(), QString());
      for (qsizetype i = 0; i < english.size(); ++i) {
        if (IsLanguage(english[i], kData) && german[i].trimmed() == english[i].trimmed())
          untranslated << it.key() + ": " + english[i];
      }
    }
    if (!untranslated.isEmpty()) qWarning().noquote() << untranslated.join('\n');
    QVERIFY(untranslated.isEmpty());
  }

  // English shows the source texts, with their data filled in; Qt's own
  // dialogs show theirs.
  void englishShowsTheSources() {
    const QList<QRegularExpression> patterns = SourcePatterns();
    QStringList unknown;
    for (auto it = english_.cbegin(); it != english_.cend(); ++it) {
      if (!IsLanguage(it.value(), kData) || it.key().contains(kFramework)) continue;
      const bool known =
          std::any_of(patterns.begin(), patterns.end(),
                      [&](const QRegularExpression& p) { return p.match(it.value()).hasMatch(); });
      if (!known) unknown << it.key() + ": " + it.value();
    }
    if (!unknown.isEmpty()) qWarning().noquote() << unknown.join('\n');
    QVERIFY(unknown.isEmpty());
  }

 private:
  TextMap Build(const char* language) {
    InstallLanguage(TESSARY_LOCALE_BUILD_DIR, language);
    return BuildAll(clashes_, missing_);
  }

  TextMap english_, german_;
  QStringList clashes_;  // accelerators used twice in a window, both languages
  QStringList missing_;  // buttons and labels without one, both languages
};

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--startup-texts") return PrintStartupTexts(argc, argv);
  QApplication app(argc, argv);
  GermanTextsTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "GermanTextsTest.moc"
