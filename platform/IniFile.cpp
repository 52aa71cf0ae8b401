/*
 * IniFile keeps the file as raw byte lines, line ends included, and parses a line again whenever
 * it is consulted, so comments, spacing, a byte-order mark and line ends survive untouched. Find
 * locates a section, a key within it and the place for a new key. WriteString edits a copy of the
 * lines and writes them all through AtomicFile, adopting the copy only after Commit succeeds.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"

namespace platform {

namespace {

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;              // section or key name, blanks trimmed
    QString value;             // for a key: the value, blanks and one pair of enclosing quotes dropped
    // This counts the byte-order mark removed from the first line, so the offset slices the stored
    // line correctly.
    qsizetype valueStart = 0;  // for a key: byte offset in the stored line where the value begins
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line without its line end.
QByteArray lineBody(const QByteArray& line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return line.left(end);
}

QByteArray lineEnd(const QByteArray& line) {
    return line.mid(lineBody(line).size());
}

ParsedLine parseLine(const QByteArray& stored, bool first) {
    ParsedLine parsed;
    QByteArray body = lineBody(stored);
    qsizetype skipped = 0;
    if (first && body.startsWith("\xEF\xBB\xBF")) {  // a byte-order mark some editors put first
        body.remove(0, 3);
        skipped = 3;
    }
    const QString text = QString::fromUtf8(body).trimmed();
    if (text.isEmpty() || text.startsWith(u';') || text.startsWith(u'#')) return parsed;
    if (text.startsWith(u'[')) {
        // A '[' line without ']' is neither a section nor a key, and any text after ']' is
        // ignored.
        const auto close = text.indexOf(u']');
        if (close < 0) return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = text.mid(1, close - 1).trimmed();
        return parsed;
    }
    // The line is split at the first '=', so the value may hold more of them. For "key = v", '='
    // is at 4, the blanks are skipped, and valueStart is 6.
    const auto eqInBody = body.indexOf('=');
    if (eqInBody < 0) return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = QString::fromUtf8(body.left(eqInBody)).trimmed();
    qsizetype start = eqInBody + 1;
    while (start < body.size() && isBlank(body[start]))
        ++start;
    parsed.valueStart = skipped + start;
    QString value = QString::fromUtf8(body.mid(eqInBody + 1)).trimmed();
    // Only an enclosing pair of quotes is dropped: a value written "a b" reads as a b, and a
    // single quote stays.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    parsed.value = value;
    return parsed;
}

bool breaksLine(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

void checkNames(const QString& file, const QString& section, const QString& key, const QString& value) {
    const auto refuse = [&file](const QString& what, const QString& text) {
        throw Error(QStringLiteral("%1 inválido para o arquivo '%2': '%3'").arg(what, file, text));
    };
    if (breaksLine(section) || section.contains(u']')) refuse(QStringLiteral("Nome de seção"), section);
    const QString trimmedKey = key.trimmed();
    // A key that is empty, holds '=' or starts with '[', ';' or '#' would read back as something
    // else.
    if (breaksLine(key) || key.contains(u'=') || trimmedKey.isEmpty() || trimmedKey.startsWith(u'[') ||
        trimmedKey.startsWith(u';') || trimmedKey.startsWith(u'#'))
        refuse(QStringLiteral("Nome de chave"), key);
    if (breaksLine(value)) refuse(QStringLiteral("Valor"), value);
}

// Lines are split after each '\n', so "\r\n" stays together and a last line may lack its end.
QList<QByteArray> splitLines(const QByteArray& content) {
    QList<QByteArray> lines;
    qsizetype from = 0;
    // Empty content gives no lines. "a" CR LF "b" gives two lines, the second without a line end.
    while (from < content.size()) {
        const auto nl = content.indexOf('\n', from);
        const auto end = nl < 0 ? content.size() : nl + 1;
        lines.append(content.mid(from, end - from));
        from = end;
    }
    return lines;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {
    QFile file(path_);
    // A missing file reads as empty and is created by the first write.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable_ = true;
        return;
    }
    lines_ = splitLines(file.readAll());
    // After a failed read nothing is kept, and WriteString refuses to write, so a partial read is
    // never saved over the file.
    if (file.error() != QFileDevice::NoError) {
        lines_.clear();
        unreadable_ = true;
    }
}

const QString& IniFile::FileName() const {
    return path_;
}

// Names are trimmed and compared case-insensitively, and the first key match in the first matching
// section wins. insertAt follows the section's last key line, or its header when it has no keys.
// Example: searching [A], x=1, ;c, [B] for A/y gives section 0, insertAt 2 and no key, and the
// scan stops at [B].
IniFile::Found IniFile::Find(const QString& section, const QString& key) const {
    Found found;
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const ParsedLine line = parseLine(lines_[i], i == 0);
        if (line.kind == LineKind::Section) {
            if (found.section >= 0) break;  // the first section of that name is the one read
            if (line.name.compare(wantedSection, Qt::CaseInsensitive) == 0) {
                found.section = i;
                found.insertAt = i + 1;
            }
        } else if (found.section >= 0 && line.kind == LineKind::Key) {
            found.insertAt = i + 1;
            if (line.name.compare(wantedKey, Qt::CaseInsensitive) == 0) {
                found.key = i;
                return found;
            }
        }
    }
    return found;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const Found found = Find(section, key);
    if (found.key < 0) return defaultValue;
    return parseLine(lines_[found.key], found.key == 0).value;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Names are checked before readability, so a bad name is the error reported first.
    checkNames(path_, section, key, value);
    if (unreadable_)
        throw Error(QStringLiteral("Não foi possível ler o arquivo '%1'; ele não foi alterado").arg(path_));

    // New lines take the file's own line end.
    QByteArray newline = "\n";
    // The first line that has an end decides the line end; a file with no ended line gets LF.
    for (const auto& line : lines_) {
        if (line.endsWith('\n')) {
            newline = line.endsWith("\r\n") ? "\r\n" : "\n";
            break;
        }
    }
    QList<QByteArray> lines = lines_;
    const auto appendable = [&](qsizetype index) {  // the line before an insertion must be ended
        if (index >= 0 && index < lines.size() && !lines[index].endsWith('\n')) lines[index] += newline;
    };
    const QByteArray keyLine = key.trimmed().toUtf8() + '=' + value.toUtf8();
    const Found found = Find(section, key);
    if (found.key >= 0) {
        const QByteArray& old = lines[found.key];
        const auto valueStart = parseLine(old, found.key == 0).valueStart;
        // Only the value bytes change; the name, spacing and line end stay. Example: Port = "80"
        // with CR LF becomes Port = 8080 with CR LF, and the quotes go with the old value.
        lines[found.key] = old.left(valueStart) + value.toUtf8() + lineEnd(old);
    } else if (found.section >= 0) {
        appendable(found.insertAt - 1);
        lines.insert(found.insertAt, keyLine + newline);
    } else {
        appendable(lines.size() - 1);
        // A blank line separates the new section unless the file is empty or already ends in a
        // blank line.
        if (!lines.isEmpty() && !lineBody(lines.last()).trimmed().isEmpty()) lines.append(newline);
        lines.append('[' + section.trimmed().toUtf8() + ']' + newline);
        lines.append(keyLine + newline);
    }

    // A throw from Write or Commit leaves lines_ unchanged, still matching the file that
    // AtomicFile left in place.
    AtomicFile file(path_);
    for (const QByteArray& line : lines)
        file.Write(line);
    file.Commit();
    lines_ = std::move(lines);
}

}  // namespace platform
