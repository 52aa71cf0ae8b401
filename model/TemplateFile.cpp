#include "model/TemplateFile.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/ProgramFolder.h"

namespace template_file {

namespace {

// The encoding named by the XML declaration at the start of the file, in lower case; empty
// without one.
QByteArray declaredEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml")) return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0) return {};
    const QByteArray decl = bytes.left(end);
    qsizetype i = decl.indexOf("encoding");
    if (i < 0) return {};
    i += 8;
    auto skipBlanks = [&] {
        while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
            ++i;
    };
    skipBlanks();
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    skipBlanks();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char quote = decl[i++];
    const qsizetype close = decl.indexOf(quote, i);
    if (close < 0) return {};
    return decl.mid(i, close - i).toLower();
}

bool isWindows1252Family(const QByteArray& encoding) {
    return encoding == "iso-8859-1" || encoding == "iso_8859-1" || encoding == "iso8859-1" ||
           encoding == "latin1" || encoding == "latin-1" || encoding == "windows-1252" ||
           encoding == "cp1252";
}

platform::Error fileError(const QString& path, qint64 line, qint64 column, const QString& reason) {
    return platform::Error(QStringLiteral("Erro no arquivo '%1', linha %2, coluna %3: %4")
                               .arg(QFileInfo(path).fileName())
                               .arg(line)
                               .arg(column)
                               .arg(reason));
}

// The next token of a template. A DOCTYPE stops the reading before its entities can be used.
QXmlStreamReader::TokenType nextToken(QXmlStreamReader& reader) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD)
        reader.raiseError(QStringLiteral("DOCTYPE não é permitido em modelos"));
    return token;
}

platform::Error cannotOpen(const QString& path, const QIODevice& device) {
    return platform::Error(QStringLiteral("Não foi possível abrir o arquivo '%1': %2")
                               .arg(QFileInfo(path).fileName(), device.errorString()));
}

platform::Error cannotRead(const QString& path, const QIODevice& device) {
    return platform::Error(QStringLiteral("Não foi possível ler o arquivo '%1': %2")
                               .arg(QFileInfo(path).fileName(), device.errorString()));
}

platform::Error tooLarge(const QString& path, std::uint32_t maxSize) {
    return platform::Error(QStringLiteral("Arquivo '%1' maior que o máximo de %2 bytes")
                               .arg(QFileInfo(path).fileName())
                               .arg(maxSize));
}

// The one definition of a readable template, checked on the stream before any document is built:
// a DOCTYPE stops the reading before its entities can be used, and the depth before the document
// builder can recurse into it.
QXmlStreamAttributes checked(const QString& path, const Contents& c) {
    QXmlStreamReader reader;
    if (c.text)
        reader.addData(*c.text);
    else
        reader.addData(c.bytes);
    std::optional<QXmlStreamAttributes> root;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (nextToken(reader)) {
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxDepth) {
                    reader.raiseError(
                        QStringLiteral("elementos aninhados em mais de %1 níveis").arg(kMaxDepth));
                } else if (!root) {
                    root = reader.attributes();
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        throw fileError(path, reader.lineNumber(), reader.columnNumber(), reader.errorString());
    if (!root)
        throw fileError(path, reader.lineNumber(), reader.columnNumber(),
                        QStringLiteral("documento sem elemento raiz"));
    return *root;
}

}  // namespace

QString Folder() {
    return platform::programPath(QStringLiteral("Equipamentos"));
}

QString PathOf(const QString& fileName) {
    return Folder() + u'/' + fileName;
}

Contents Read(const QString& path, std::uint32_t maxSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw cannotOpen(path, file);
    const qint64 size = file.size();
    if (size > maxSize) throw tooLarge(path, maxSize);
    // One byte more than the file holds tells a file that grew since its size was asked; only
    // such a file is read on, up to one byte more than allowed. Asking for the cap at once would
    // allocate all of it for every file.
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() > size) bytes += file.read(qint64{maxSize} + 1 - bytes.size());
    if (file.error() != QFileDevice::NoError) throw cannotRead(path, file);
    if (bytes.size() > maxSize) throw tooLarge(path, maxSize);
    return ContentsOf(std::move(bytes));
}

Contents ContentsOf(QByteArray bytes) {
    Contents c;
    c.bytes = std::move(bytes);
    // Given as text, the reader ignores the declaration and keeps the characters as decoded here.
    if (isWindows1252Family(declaredEncoding(c.bytes))) c.text = platform::fromAnsi(c.bytes);
    return c;
}

QXmlStreamAttributes ReadRoot(const QString& path) {
    return checked(path, Read(path));
}

QXmlStreamAttributes ReadRootStart(const QString& path) {
    QFile file(path);
    // Unbuffered: a buffered read would take 16 KiB of every file for the few hundred bytes needed.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw cannotOpen(path, file);
    return ReadRootStart(file, path);
}

QXmlStreamAttributes ReadRootStart(QIODevice& device, const QString& path) {
    // The first read holds the start tag of every template seen so far; longer ones take further
    // pages.
    constexpr qint64 kFirstRead = 512;
    constexpr qint64 kPage = 4096;
    if (device.size() > kMaxSize) throw tooLarge(path, kMaxSize);
    // Building a reader costs half as much as reading a start tag with it, so a thread's reads
    // share one.
    thread_local QXmlStreamReader reader;
    reader.clear();
    qint64 total = 0;
    bool atEnd = false;
    auto readPage = [&] {
        QByteArray page = device.read(total == 0 ? kFirstRead : kPage);
        if (const auto* file = qobject_cast<QFileDevice*>(&device);
            file && file->error() != QFileDevice::NoError)
            throw cannotRead(path, device);
        atEnd = page.isEmpty();
        total += page.size();
        if (total > kMaxSize) throw tooLarge(path, kMaxSize);
        return page;
    };
    // The decoding is chosen as ContentsOf chooses it, so the whole declaration is read first.
    QByteArray start;
    auto declarationOpen = [&] {
        if (start.size() < 5) return QByteArrayView("<?xml").startsWith(start);
        return start.startsWith("<?xml") && !start.contains("?>");
    };
    do {
        start += readPage();
    } while (!atEnd && declarationOpen());
    const bool ansi = isWindows1252Family(declaredEncoding(start));
    QByteArray page = std::move(start);
    for (;;) {
        if (ansi)
            reader.addData(platform::fromAnsi(page));
        else
            reader.addData(page);
        while (!reader.atEnd()) {
            if (nextToken(reader) == QXmlStreamReader::StartElement) return reader.attributes();
        }
        if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || atEnd) break;
        page = readPage();
    }
    if (reader.hasError())
        throw fileError(path, reader.lineNumber(), reader.columnNumber(), reader.errorString());
    throw fileError(path, reader.lineNumber(), reader.columnNumber(),
                    QStringLiteral("documento sem elemento raiz"));
}

QDomDocument Parse(const QString& path) {
    return Parse(path, Read(path));
}

QDomDocument Parse(const QString& path, const Contents& c) {
    checked(path, c);
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // Without namespace processing a prefixed name stays whole: "x:var" is no "var".
    const bool ok = c.text ? doc.setContent(*c.text, false, &message, &line, &column)
                           : doc.setContent(c.bytes, false, &message, &line, &column);
    if (!ok) throw fileError(path, line, column, message);
    return doc;
}

}  // namespace template_file
