#include "plugins/modbus/SerialPortPath.h"

#include <QFile>

namespace modbus {

namespace {

// Looks key up in section of a Windows-style ini file: names compare without case, blanks around
// names and values are dropped, ';' and '#' start a comment line.
QString iniValue(const QString& file, const QString& section, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            const auto close = line.indexOf(u']');
            inSection =
                close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const auto eq = line.indexOf(u'=');
        if (eq <= 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

QString serialPortPath(const QString& programFolder, int comPort) {
    if (comPort < 1) return {};
    const QString mapped = iniValue(programFolder + QStringLiteral("/Interfaces/serialports.ini"),
                                    QStringLiteral("ports"), QStringLiteral("COM%1").arg(comPort));
    if (!mapped.isEmpty()) return mapped;
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

}  // namespace modbus
