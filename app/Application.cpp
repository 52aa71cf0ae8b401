#include "app/Application.h"

#include <locale.h>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <utility>

#include "platform/ExceptionDisplay.h"

namespace {

constexpr const char* kPortuguese = "pt_BR.UTF-8";

// Qt's Portuguese catalogue with the file types its file dialogs show that it lacks.
class QtTexts : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (!text.isEmpty() || qstrcmp(context, "QAbstractFileIconProvider") != 0) return text;
        static const std::pair<const char*, const char*> kMissing[] = {
            {"Folder", "Pasta"}, {"Drive", "Unidade"}, {"Shortcut", "Atalho"}, {"Unknown", "Desconhecido"}};
        for (const auto& [english, portuguese] : kMissing) {
            if (qstrcmp(sourceText, english) == 0) return QString::fromUtf8(portuguese);
        }
        return text;
    }
};

}  // namespace

void UseBrazilianPortugueseSystemFormats() {
    // A locale the C library does not know would make its setlocale at start fall back to "C" for
    // every category.
    const locale_t known = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, kPortuguese, nullptr);
    if (known == nullptr) return;
    freelocale(known);
    // LC_ALL overrides every category: its value goes to each of the others instead.
    if (const QByteArray all = qgetenv("LC_ALL"); !all.isEmpty()) {
        for (const char* category :
             {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS",
              "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_TIME", kPortuguese);
    qputenv("LC_NUMERIC", kPortuguese);
}

void UseBrazilianPortuguese() {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

std::unique_ptr<QTranslator> InstallQtTranslation() {
    auto translator = std::make_unique<QtTexts>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        qWarning().noquote() << "Ruriruzeredi: Qt's Portuguese texts (qtbase_pt_BR.qm) are not in" << folder;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    UseBrazilianPortuguese();
    qtTexts_ = InstallQtTranslation();
    // Debian's fonts-wine keeps its metric-compatible Tahoma out of the system's font folders.
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = QStringLiteral("/usr/share/wine/fonts/") + QLatin1String(file);
        if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    }
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        platform::showException(std::current_exception());
        return false;
    }
}
