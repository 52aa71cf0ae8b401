/*
 * Gives the program folder from an override kept under a mutex, or else from the executable's
 * folder, which is looked up once and cached.
 */
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace platform {

namespace {

std::mutex folderMutex;
QString folderOverride;

QString executableFolder() {
    // /proc/self/exe works before (and without) a QCoreApplication.
    static const QString folder =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return folder;
}

}  // namespace

QString programFolder() {
    {
        std::lock_guard lock(folderMutex);
        if (!folderOverride.isEmpty()) return folderOverride;
    }
    return executableFolder();
}

void setProgramFolder(const QString& folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = folder;
}

QString programPath(const QString& relative) {
    QString r = relative;
    r.replace(u'\\', u'/');
    // Leading separators go, so exactly one "/" joins folder and rest: "\plugins\a.so" becomes
    // "<folder>/plugins/a.so".
    while (r.startsWith(u'/'))
        r.remove(0, 1);
    return programFolder() + u'/' + r;
}

}  // namespace platform
