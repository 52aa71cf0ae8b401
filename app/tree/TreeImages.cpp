#include "app/tree/TreeImages.h"

#include <QString>
#include <iterator>
#include <mutex>

// The resource lives in a static library, so it is registered by hand before its first use.
static void initIcons() {
    Q_INIT_RESOURCE(icons);
}

QIcon TreeImage(int image) {
    static std::once_flag registered;
    std::call_once(registered, initIcons);
    static const char* const names[] = {"network", "equipment", "read",    "write",      "clock",
                                        "search",  "settings",  "connect", "disconnect", "replicate"};
    if (image < 0 || image >= static_cast<int>(std::size(names))) return {};
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(names[image])));
}
