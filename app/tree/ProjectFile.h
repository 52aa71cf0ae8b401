#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/tree/Rede.h"
#include "plugins/contract/BrInterface.h"

// The project file (".pjc"): every network with its plug-in and settings, and every equipment
// with its address, location and data block, as XML attributes. Projects travel between sites, so
// a file is outside input: it is read through the same checks as templates before any of it is
// believed.
namespace project_file {

using Redes = std::vector<std::unique_ptr<Rede>>;

// The document's bytes: `<?xml version="1.0"?>`, UTF-8 without a byte-order mark, attributes in
// their fixed order. Characters XML cannot hold are left out of the texts. An equipment without
// data block cannot be written: platform::Error (Write gives false for it).
QByteArray ToXml(const Redes& redes);

// What the document of a project holds, counted as the reader bounds a file.
struct Figures {
    std::uint64_t bytes = 0;
    std::uint64_t longestValue = 0;  // characters (UTF-16) of the longest attribute value
    std::uint64_t elements = 0;
    std::uint64_t attributes = 0;
    std::uint64_t data = 0;  // octets of every equipment's block
};

// The figures of the document ToXml makes, without making it: one pass over the texts. Raises as
// ToXml does.
Figures Measure(const Redes& redes);
// Why Read would refuse a document of these figures, in the user's words; no value when it would
// open it.
std::optional<QString> Oversize(const Figures& figures);
// The same for the project's document; no value too when the project cannot be written at all.
std::optional<QString> TooLargeToOpen(const Redes& redes);

// Writes the document to path atomically (platform::AtomicFile): the previous file stays as it
// was unless the new one was written completely. A project Read would refuse (Oversize) is refused
// before anything is written. False with the reason in *error (for logs; the user sees one
// message).
bool Write(const QString& path, const Redes& redes, QString* error = nullptr);

enum class ReadStatus {
    Ok,               // every network read
    InvalidFile,      // unreadable, too large, not well-formed, or refused by the checks: nothing read
    MissingTemplate,  // an equipment's template is not in the catalogue: `message` names it
    Failed,           // anything else: `redes` holds the networks read completely before it
};

struct ReadResult {
    ReadStatus status = ReadStatus::InvalidFile;
    // The user's message for MissingTemplate; a reason for logs otherwise.
    QString message;
    // Complete networks only, each with its interface (closed), settings and list.
    Redes redes;
};

// The interface object of the loaded package with that file name; null when none is loaded.
using InterfaceMaker = std::function<BrInterfacePtr(const QString& dll)>;

// Reads a project file a piece at a time, each piece checked before the XML reader sees it (see
// platform/XmlPrecheck.h); files up to 1 GiB. Equipment templates are found in the template
// catalogue, each read once. Only elements count as networks and equipment, whatever their names;
// comments, processing instructions and other elements are passed over without being kept.
// Numbers are plain decimal digits (a minus sign only in `end`). A block or settings text that is
// short, long or malformed fills what it can (ObjetoDados::FromHex, InterfaceConfigs::FromHex).
// The whole file is read even when the project fails, so that a file that is no XML is told apart.
ReadResult Read(const QString& path, const InterfaceMaker& makeInterface);
// The same over bytes already in memory, taken in pieces of `pieceSize` as a file is (64 KiB).
ReadResult ReadBytes(const QByteArray& bytes, const InterfaceMaker& makeInterface, qsizetype pieceSize = 0);

}  // namespace project_file
