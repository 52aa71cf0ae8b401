#include "platform/Library.h"

#include <dlfcn.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Errors.h"

namespace platform {

Library::Library(const QString& absolutePath) : path_(absolutePath) {
    if (!QDir::isAbsolutePath(absolutePath)) {
        throw Error(QStringLiteral("Erro ao ler arquivo '%1'").arg(absolutePath));
    }
    dlerror();
    handle_ = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        // The user is told which package failed; the loader's own words, in English and with the
        // full path, go to the log for whoever has to find out why.
        const char* reason = dlerror();
        qWarning().noquote() << "dlopen:"
                             << (reason != nullptr ? QString::fromLocal8Bit(reason) : absolutePath);
        throw Error(QStringLiteral("Erro ao ler arquivo '%1'").arg(QFileInfo(absolutePath).fileName()));
    }
}

Library::~Library() {
    dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace platform
