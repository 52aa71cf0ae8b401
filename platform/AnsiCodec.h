#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The "ANSI code page" of the devices and files is Windows-1252, whatever the PC's locale.
namespace platform {

// One byte per character; a character without a Windows-1252 byte becomes "?".
QByteArray toAnsi(const QString& text);

QString fromAnsi(QByteArrayView bytes);
QChar fromAnsi(unsigned char byte);

}  // namespace platform
