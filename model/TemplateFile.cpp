#include "model/TemplateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/ProgramFolder.h"

namespace template_file {

namespace {

platform::Error fileError(const QString& path, qint64 line, qint64 column, const QString& reason) {
    return platform::Error(QStringLiteral("Erro no arquivo '%1', linha %2, coluna %3: %4")
                               .arg(QFileInfo(path).fileName())
                               .arg(line)
                               .arg(column)
                               .arg(reason));
}

platform::Error cannotOpen(const QString& path, const QString& reason) {
    return platform::Error(
        QStringLiteral("Não foi possível abrir o arquivo '%1': %2").arg(QFileInfo(path).fileName(), reason));
}

platform::Error cannotRead(const QString& path, const QString& reason) {
    return platform::Error(
        QStringLiteral("Não foi possível ler o arquivo '%1': %2").arg(QFileInfo(path).fileName(), reason));
}

platform::Error tooLarge(const QString& path, std::uint32_t maxSize) {
    return platform::Error(QStringLiteral("Arquivo '%1' maior que o máximo de %2 bytes")
                               .arg(QFileInfo(path).fileName())
                               .arg(maxSize));
}

// The fault a reader finds in `text`, the characters before a refusal of the check: that one
// stands first. Columns are given in the file's characters by `column(offset, column)`.
template <typename Column>
void throwFaultBefore(const QString& path, QXmlStreamReader& reader, const QString& text, Column column) {
    reader.addData(text);
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        throw fileError(path, reader.lineNumber(), column(reader.characterOffset(), reader.columnNumber()),
                        reader.errorString());
    }
}

platform::Error refused(const QString& path, const platform::XmlRefusal& refusal) {
    return fileError(path, refusal.line, refusal.column, refusal.reason);
}

// The file's characters, checked against the limits before any reader sees them.
QString checkedText(const QString& path, QByteArrayView bytes) {
    platform::XmlRefusal refusal;
    QString before;
    std::optional<QString> text = platform::XmlPrecheck::Check(bytes, kLimits, refusal, &before);
    if (!text) {
        QXmlStreamReader reader;
        throwFaultBefore(path, reader, before, [](qint64, qint64 column) { return column; });
        throw refused(path, refusal);
    }
    return *std::move(text);
}

// The one definition of a readable template: its text passed the checks above, and it is
// well-formed XML with a root element. Read as a stream; no document is built.
QXmlStreamAttributes checked(const QString& path, const QString& text) {
    QXmlStreamReader reader;
    reader.addData(text);
    std::optional<QXmlStreamAttributes> root;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !root) root = reader.attributes();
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

QByteArray Read(const QString& path, std::uint32_t maxSize) {
    platform::InputFile file(path);
    if (!file.IsOpen()) throw cannotOpen(path, file.ErrorText());
    const qint64 size = file.Size();
    if (size > maxSize) throw tooLarge(path, maxSize);
    // One byte more than the file holds tells a file that grew since its size was asked; only
    // such a file is read on, up to one byte more than allowed. Asking for the cap at once would
    // allocate all of it for every file.
    QByteArray bytes = file.Read(size + 1);
    if (bytes.size() > size) bytes += file.Read(qint64{maxSize} + 1 - bytes.size());
    if (file.Error() != 0) throw cannotRead(path, file.ErrorText());
    if (bytes.size() > maxSize) throw tooLarge(path, maxSize);
    return bytes;
}

namespace {

// The root's start tag through `readPage(data, max)`, which gives the bytes read, 0 at the end,
// and throws on an error; `size` is the file's.
template <typename ReadPage>
QXmlStreamAttributes rootStart(const QString& path, qint64 size, ReadPage readPage) {
    // The first read holds the start tag of every template seen so far; longer ones take further
    // pages.
    constexpr qint64 kFirstRead = 512;
    constexpr qint64 kPage = 4096;
    if (size > kMaxSize) throw tooLarge(path, kMaxSize);
    // Building a reader costs half as much as reading a start tag with it, so a thread's reads
    // share one.
    thread_local QXmlStreamReader reader;
    reader.clear();
    // Each piece passes the same check as a whole file before the reader sees it, so the encoding
    // is settled as for the equipment and a start tag of too many attributes never reaches it.
    platform::XmlPrecheck precheck(kLimits);
    precheck.EndAtRootStart();
    precheck.ShortenLongConstructs();
    char page[kPage];
    qint64 total = 0;
    for (;;) {
        const qint64 got = readPage(page, total == 0 ? kFirstRead : kPage);
        total += got;
        if (total > kMaxSize) throw tooLarge(path, kMaxSize);
        const bool atEnd = got == 0;
        const std::optional<QString> text =
            atEnd ? precheck.Finish() : precheck.Next(QByteArrayView(page, got));
        if (!text) {
            // The check stops before the root's start tag ends, so no element comes before it.
            throwFaultBefore(path, reader, precheck.TakeBeforeRefusal(),
                             [&](qint64 offset, qint64 column) { return precheck.Column(offset, column); });
            throw refused(path, precheck.Refusal());
        }
        reader.addData(*text);
        // Qt's reader scans an unfinished comment, instruction or section again from its start each
        // time it reads on.
        if (atEnd || (!text->isEmpty() && !precheck.InsideConstruct())) {
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::StartElement) return reader.attributes();
                // Nothing before a token read whole is found fault with afterwards.
                if (!reader.hasError())
                    precheck.ReadUpTo(reader.characterOffset(),
                                      reader.characterOffset() - reader.columnNumber());
            }
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || atEnd) break;
        }
    }
    const qint64 column = precheck.Column(reader.characterOffset(), reader.columnNumber());
    if (reader.hasError()) throw fileError(path, reader.lineNumber(), column, reader.errorString());
    throw fileError(path, reader.lineNumber(), column, QStringLiteral("documento sem elemento raiz"));
}

}  // namespace

QXmlStreamAttributes ReadRootStart(const QString& path) {
    // The catalogue reads thousands of files for a few hundred bytes each: plain descriptors cost
    // a fraction of a file object.
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } const file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    const int fd = file.fd;
    struct stat st {};
    const auto systemError = [] { return platform::systemErrorText(errno); };
    if (fd < 0 || ::fstat(fd, &st) != 0) throw cannotOpen(path, systemError());
    return rootStart(path, st.st_size, [&](char* data, qint64 max) -> qint64 {
        for (;;) {
            const ssize_t n = ::read(fd, data, static_cast<std::size_t>(max));
            if (n >= 0) return n;
            if (errno != EINTR) throw cannotRead(path, systemError());
        }
    });
}

QXmlStreamAttributes ReadRootStart(QIODevice& device, const QString& path) {
    return rootStart(path, device.size(), [&](char* data, qint64 max) {
        const qint64 n = device.read(data, max);
        // A device gives no system error number, and its own text may be in any language.
        if (n < 0) throw cannotRead(path, QStringLiteral("erro de entrada e saída"));
        return n;
    });
}

QXmlStreamAttributes ReadRoot(const QString& path) {
    return ReadRoot(path, Read(path));
}

QXmlStreamAttributes ReadRoot(const QString& path, QByteArrayView bytes) {
    return checked(path, checkedText(path, bytes));
}

const QString kStopped = QStringLiteral("Leitura do modelo interrompida");

namespace {

// Pieces of this size keep a maximal template's text out of memory but a few of them at a time.
constexpr qint64 kPiece = 64 * 1024;

// The pass behind Stream over `nextPiece()`, which gives the next bytes, none at the end, and
// throws on an error.
template <typename NextPiece>
void streamPieces(const QString& path, NextPiece nextPiece, const Visitor& visit, const StopAsked& stop) {
    // How many tokens pass between two questions to `stop`.
    constexpr int kTokensPerAsk = 256;
    const auto stopAsked = [&] { return stop && stop(); };
    QXmlStreamReader reader;
    platform::XmlPrecheck precheck(kLimits);
    std::optional<platform::XmlRefusal> refusal;
    QString pending;  // checked and not yet given to the reader
    bool readerDone = false;
    bool wholeRest = false;
    qint64 fed = 0;
    qint64 tokenEnd = 0;  // where the reader's last whole token ended
    int tokens = 0;
    for (bool atEnd = false; !atEnd;) {
        if (stopAsked()) throw platform::Error(kStopped);
        const QByteArrayView piece = nextPiece();
        atEnd = piece.isEmpty();
        std::optional<QString> text = atEnd ? precheck.Finish() : precheck.Next(piece);
        if (!text) {
            // What came before the refusal is read first: a fault the reader finds there stands
            // before it.
            refusal = precheck.Refusal();
            text = precheck.TakeBeforeRefusal();
            atEnd = true;
        }
        // Past the document's end, the rest is only checked.
        if (readerDone) continue;
        if (pending.isEmpty())
            pending = *std::move(text);
        else
            pending += *text;
        if (!atEnd && (wholeRest || pending.size() < kPiece)) continue;
        reader.addData(pending);
        fed += pending.size();
        pending = QString();
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (reader.hasError()) {
                if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    throw fileError(path, reader.lineNumber(), reader.columnNumber(), reader.errorString());
                readerDone = atEnd;
                break;
            }
            tokenEnd = reader.characterOffset();
            visit(reader);
            if (token == QXmlStreamReader::EndDocument) {
                readerDone = true;
                break;
            }
            if (++tokens % kTokensPerAsk == 0 && stopAsked()) throw platform::Error(kStopped);
        }
        // A token cut by a piece's end is read again from its start with the next piece: once one
        // spans a whole piece, the reader gets the rest of the file in one, and reads nothing twice
        // again.
        wholeRest = wholeRest || fed - tokenEnd >= kPiece;
    }
    if (refusal) throw refused(path, *refusal);
    if (reader.hasError())
        throw fileError(path, reader.lineNumber(), reader.columnNumber(), reader.errorString());
}

}  // namespace

void Stream(const QString& path, const Visitor& visit, const StopAsked& stop) {
    platform::InputFile file(path);
    if (!file.IsOpen()) throw cannotOpen(path, file.ErrorText());
    if (file.Size() > kMaxSize) throw tooLarge(path, kMaxSize);
    std::vector<char> page(kPiece);
    qint64 total = 0;
    streamPieces(
        path,
        [&] {
            const qint64 n = file.Read(page.data(), kPiece);
            if (n < 0) throw cannotRead(path, file.ErrorText());
            // A file that grew since its size was asked.
            total += n;
            if (total > kMaxSize) throw tooLarge(path, kMaxSize);
            return QByteArrayView(page.data(), n);
        },
        visit, stop);
}

void Stream(const QString& path, QByteArrayView bytes, const Visitor& visit, const StopAsked& stop) {
    qsizetype at = 0;
    streamPieces(
        path,
        [&] {
            const QByteArrayView piece = bytes.sliced(at, std::min<qsizetype>(kPiece, bytes.size() - at));
            at += piece.size();
            return piece;
        },
        visit, stop);
}

QDomDocument Parse(const QString& path) {
    return Parse(path, Read(path));
}

QDomDocument Parse(const QString& path, QByteArrayView bytes) {
    // One pass: the reader, with namespaces, refuses what ReadRoot refuses, and the document built
    // from it without namespaces keeps a prefixed name whole ("x:var" is no "var"). Given text, the
    // reader keeps the characters as decoded by the check, whatever the declaration says.
    QXmlStreamReader reader;
    reader.addData(checkedText(path, bytes));
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&reader, false, &message, &line, &column))
        throw fileError(path, line, column, message);
    return doc;
}

}  // namespace template_file
