#include "model/TemplateFile.h"

#include <QFile>
#include <QFileInfo>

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

}  // namespace

QString Folder() {
    return platform::programPath(QStringLiteral("Equipamentos"));
}

QString PathOf(const QString& fileName) {
    return Folder() + u'/' + fileName;
}

Contents Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw platform::Error(QStringLiteral("Não foi possível abrir o arquivo '%1': %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    Contents c;
    c.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw platform::Error(QStringLiteral("Não foi possível ler o arquivo '%1': %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    // Given as text, the reader ignores the declaration and keeps the characters as decoded here.
    if (isWindows1252Family(declaredEncoding(c.bytes))) c.text = platform::fromAnsi(c.bytes);
    return c;
}

QDomDocument Parse(const QString& path) {
    const Contents c = Read(path);
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    const bool ok = c.text ? doc.setContent(*c.text, false, &message, &line, &column)
                           : doc.setContent(c.bytes, false, &message, &line, &column);
    if (!ok) {
        throw platform::Error(QStringLiteral("Erro no arquivo '%1', linha %2, coluna %3: %4")
                                  .arg(QFileInfo(path).fileName())
                                  .arg(line)
                                  .arg(column)
                                  .arg(message));
    }
    return doc;
}

}  // namespace template_file
