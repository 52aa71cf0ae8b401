#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class QDomDocument;
class QIODevice;
class QXmlStreamAttributes;

// Reading the equipment template files of the folder "Equipamentos" in the program folder.
// Templates are downloaded files, so the catalogue and the equipment read them through the one
// check below and take exactly the same files. Other XML files that come from outside (project
// files) go through the same check.
namespace template_file {

// The largest template file read, and the largest block a template may declare.
inline constexpr std::uint32_t kMaxSize = 16u * 1024 * 1024;
// How deep elements may nest, the root being level 1; a template itself needs four.
inline constexpr int kMaxDepth = 32;

QString Folder();
QString PathOf(const QString& fileName);

// A file's contents as the XML reader is to take them. Files that declare ISO-8859-1 were
// written in Windows-1252, so they come decoded as `text`; the others stay `bytes` for the
// reader to decode by their declaration.
struct Contents {
    QByteArray bytes;
    std::optional<QString> text;
};

// The three raise platform::Error with a message naming the file.

// The contents of a file of at most maxSize bytes.
Contents Read(const QString& path, std::uint32_t maxSize = kMaxSize);
// The contents of bytes already read.
Contents ContentsOf(QByteArray bytes);
// The root element's attributes of a readable template: well-formed XML with namespaces, no
// DOCTYPE (so no entity of its own, internal or external), no element deeper than kMaxDepth. The
// whole file is read as a stream; no document is built.
QXmlStreamAttributes ReadRoot(const QString& path);
// The root element's attributes, the file read only as far as the end of the root's start tag:
// all the catalogue needs, so a large template costs it no more than a small one. The refusals
// are ReadRoot's as far as they show there: a file over kMaxSize, a DOCTYPE, XML that is not
// well-formed up to that point. What follows the start tag is neither read nor checked.
QXmlStreamAttributes ReadRootStart(const QString& path);
// The same from a device open for reading; `path` names it in messages.
QXmlStreamAttributes ReadRootStart(QIODevice& device, const QString& path);
// The document of a readable template, built only once the file has passed ReadRoot's check.
QDomDocument Parse(const QString& path);
// The same over contents already read; `path` names them in messages.
QDomDocument Parse(const QString& path, const Contents& contents);

}  // namespace template_file
