#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <optional>

// Reading the equipment template files of the folder "Equipamentos" in the program folder.
// Templates are downloaded files: Qt's XML reader loads no DTD and no external entity and
// limits entity expansion.
namespace template_file {

QString Folder();
QString PathOf(const QString& fileName);

// A file's contents as the XML reader is to take them. Files that declare ISO-8859-1 were
// written in Windows-1252, so they come decoded as `text`; the others stay `bytes` for the
// reader to decode by their declaration.
struct Contents {
    QByteArray bytes;
    std::optional<QString> text;
};

// Both raise platform::Error with a message naming the file.
Contents Read(const QString& path);
QDomDocument Parse(const QString& path);

}  // namespace template_file
