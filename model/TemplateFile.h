#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/XmlPrecheck.h"

class QDomDocument;
class QIODevice;
class QXmlStreamAttributes;
class QXmlStreamReader;

// Reading the equipment template files of the folder "Equipamentos" in the program folder.
// Templates are downloaded files, so the catalogue and the equipment read them through the one
// check below and take exactly the same files. The updater's index goes through it too.
namespace template_file {

// The largest template file read, and the largest block a template may declare.
inline constexpr std::uint32_t kMaxSize = 16u * 1024 * 1024;
// How deep elements may nest, the root being level 1; a template itself needs four.
inline constexpr int kMaxDepth = 32;
// Every element and attribute becomes a variable's part, or a node of the index's document: the
// largest templates in use (a few thousand variables of a dozen attributes) stay more than ten
// times below these, and a hostile file of the largest size cannot cost more than a few hundred
// megabytes.
inline constexpr platform::XmlLimits kLimits{64, kMaxDepth, 50'000, 250'000};

QString Folder();
QString PathOf(const QString& fileName);

// All raise platform::Error with a message naming the file.

// A file of at most maxSize bytes.
QByteArray Read(const QString& path, std::uint32_t maxSize = kMaxSize);
// The root element's attributes of a readable template: within kLimits (so with no DOCTYPE, hence
// no entity of its own, internal or external), well-formed XML with namespaces. The whole file is
// read as a stream; no document is built.
QXmlStreamAttributes ReadRoot(const QString& path);
// The same over bytes already read; `path` names them in messages.
QXmlStreamAttributes ReadRoot(const QString& path, QByteArrayView bytes);
// The root element's attributes, the file read only as far as the end of the root's start tag:
// all the catalogue needs, so a large template costs it no more than a small one. The refusals
// are ReadRoot's as far as they show there: a file over kMaxSize, the limits, a DOCTYPE, XML that
// is not well-formed up to that point. What follows the start tag is neither read nor checked.
QXmlStreamAttributes ReadRootStart(const QString& path);
// The same from a device open for reading; `path` names it in messages.
QXmlStreamAttributes ReadRootStart(QIODevice& device, const QString& path);
// The document of a readable file, built only once it has passed ReadRoot's check.
QDomDocument Parse(const QString& path);
QDomDocument Parse(const QString& path, QByteArrayView bytes);

// A readable template in one pass, no document built: `visit` sees every token of the reader in
// file order, and must not throw. The refusals, and their messages, are Parse's; what the check
// refuses anywhere in the file comes before the reader's error, as with a file checked whole.
// `stop`, asked between pieces, ends the read with kStopped. Whatever the file holds, the pass
// costs time in proportion to its length: a comment, processing instruction or CDATA section
// longer than a piece has the rest of the file given to the reader at once, which Qt's reader
// would otherwise scan again from its start at every piece.
using Visitor = std::function<void(const QXmlStreamReader&)>;
using StopAsked = std::function<bool()>;
extern const QString kStopped;
void Stream(const QString& path, const Visitor& visit, const StopAsked& stop = {});
void Stream(const QString& path, QByteArrayView bytes, const Visitor& visit, const StopAsked& stop = {});

}  // namespace template_file
