#include "app/Application.h"

#include <QFile>
#include <QFontDatabase>
#include <exception>

#include "platform/ExceptionDisplay.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Debian's fonts-wine keeps its metric-compatible Tahoma out of the system's font folders.
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = QStringLiteral("/usr/share/wine/fonts/") + QLatin1String(file);
        if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    }
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        platform::showException(std::current_exception());
        return false;
    }
}
