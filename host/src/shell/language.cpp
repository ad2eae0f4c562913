/*
 * Makes the interface of Qt and its web engine Polish. One function sets the default locale, loads
 * Qt's own catalogues and installs a small built-in translator last, since Qt asks the most
 * recently installed translator first. The built-in one answers for a few engine texts and leaves
 * the rest to the catalogues. The other function sets the language that a web profile asks servers
 * for, which translators do not affect.
 */
#include "shell/language.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QQuickWebEngineProfile>

namespace tesvo::shell {

namespace {

// Debian's Polish catalogue of the engine predates the texts its 6.4 version shows in its context menu and file
// chooser; these are the ones it lacks.
class EngineTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // A QTranslator without a loaded catalogue counts as empty; this one keeps its texts in code, so
  // it has to say otherwise for installTranslator to report success.
  bool isEmpty() const override { return false; }
  // A null string means "no translation here", and Qt then asks the next translator. The context
  // is compared too, so a common word such as "Copy" is replaced only in the engine's context menu
  // and not elsewhere in the program.
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    static const QHash<QByteArray, const char*> menu = {{"Back", "Wstecz"},
                                                        {"Forward", "Dalej"},
                                                        {"Reload", "Odśwież"},
                                                        {"Cut", "Wytnij"},
                                                        {"Copy", "Kopiuj"},
                                                        {"Paste", "Wklej"},
                                                        {"Undo", "Cofnij"},
                                                        {"Redo", "Ponów"},
                                                        {"Select all", "Zaznacz wszystko"},
                                                        {"Paste and match style", "Wklej i dopasuj styl"},
                                                        {"Open link in new window", "Otwórz link w nowym oknie"},
                                                        {"Open link in new tab", "Otwórz link w nowej karcie"},
                                                        {"Copy link address", "Kopiuj adres linku"},
                                                        {"Save link", "Zapisz link"},
                                                        {"Copy image", "Kopiuj obraz"},
                                                        {"Copy image address", "Kopiuj adres obrazu"},
                                                        {"Save image", "Zapisz obraz"},
                                                        {"Copy media address", "Kopiuj adres multimediów"},
                                                        {"Show controls", "Pokaż elementy sterujące"},
                                                        {"Save media", "Zapisz multimedia"},
                                                        {"Inspect", "Zbadaj"},
                                                        {"Exit full screen", "Zamknij pełny ekran"},
                                                        {"Save page", "Zapisz stronę"},
                                                        {"View page source", "Pokaż źródło strony"}};
    const QByteArray where(context);
    // The %1 stays in the Polish text for the caller to fill in.
    if (where == "FilePickerController" && qstrcmp(source, "Accepted types (%1)") == 0)
      return QStringLiteral("Obsługiwane pliki (%1)");
    if (where == "RenderViewContextMenuQt")
      if (const char* polish = menu.value(QByteArray(source), nullptr)) return QString::fromUtf8(polish);
    return {};
  }
};

}  // namespace

// Needs the application object, because translators are installed on it. They belong to `owner`,
// and a destroyed QTranslator is removed from the application, so `owner` has to live as long as
// the Polish texts are wanted.
std::string use_polish(QObject* owner) {
  const QLocale polish(QLocale::Polish, QLocale::Poland);
  // The engine takes its interface language (its menus, its file chooser's filters) from the default locale.
  QLocale::setDefault(polish);
  std::string loaded;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(owner);
    // The locale and the "_" prefix lead to file names such as qtbase_pl.qm in Qt's translations
    // folder. A catalogue that is not found is skipped, and the loop goes on to the next.
    if (translator->load(polish, QString::fromLatin1(catalogue), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator)) {
      if (!loaded.empty()) loaded += ' ';
      loaded += catalogue;
    } else {
      delete translator;
    }
  }
  QCoreApplication::installTranslator(new EngineTexts(owner));
  // Names what is in use: with both catalogues loaded the result is "qtbase qtwebengine engine",
  // where the last word stands for the built-in texts.
  return loaded + " engine";
}

// Applies to the given profile only, so another profile needs its own call.
void speak_polish(QQuickWebEngineProfile* profile) { profile->setHttpAcceptLanguage(QStringLiteral("pl")); }

}  // namespace tesvo::shell
