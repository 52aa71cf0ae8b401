#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <random>
#include <vector>

namespace test_support {

// Files around comments, processing instructions and CDATA sections, for the readers that take a
// file in pieces, measured against Qt's reader given the whole file at once.

// What a construct's inside is made of: a run of ordinary characters long enough to be shortened,
// a single one, blanks, every kind of line end, the marks that may end or spoil a construct, and
// characters a reader refuses or reads apart.
inline const std::vector<QByteArray>& constructParts() {
    static const std::vector<QByteArray> parts = {"ab", "x", " ", "\t",   "\n",       "\r", "\r\n", "-",
                                                  "?",  "]", ">", "\x01", "\xC3\xA9", "<",  "&"};
    return parts;
}

// A construct's opening and end. An instruction's name runs on into its inside when that does not
// start with a blank.
struct ConstructKind {
    const char* name;
    QByteArray open;
    QByteArray close;
};

inline const std::vector<ConstructKind>& constructKinds() {
    static const std::vector<ConstructKind> kinds = {
        {"Comment", "<!--", "-->"},        {"Instruction", "<?e", "?>"}, {"Declaration", "<?xml", "?>"},
        {"NearDeclaration", "<?xm", "?>"}, {"Unnamed", "<?", "?>"},      {"Section", "<![CDATA[", "]]>"},
    };
    return kinds;
}

// Every sequence of up to `length` parts.
inline std::vector<QByteArray> constructBodies(int length) {
    std::vector<QByteArray> bodies = {QByteArray()};
    std::size_t from = 0;
    for (int k = 0; k < length; ++k) {
        const std::size_t to = bodies.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const QByteArray& part : constructParts())
                bodies.push_back(bodies[i] + part);
        }
        from = to;
    }
    return bodies;
}

// A file and where its construct opens.
struct ConstructFile {
    QByteArray bytes;
    qsizetype at;
};

// Each construct of `kind` with every body of up to `length` parts, closed or left open, before
// the root (`prologOnly`) or also inside and after it, followed by nothing, a line end, the rest of
// a good file or a fault.
inline std::vector<ConstructFile> filesAroundConstructs(const ConstructKind& kind, int length,
                                                        bool prologOnly = false) {
    struct Place {
        QByteArray before;
        std::vector<QByteArray> after;
    };
    const Place places[] = {
        {"", {"", "\r", "<r/>", "\r\n<r a=\"1\"/>\n", "<b c>"}},
        {"<r>", {"", "\r", "</r>", "<b c></r>", "\n</x>"}},
        {"<?xml version=\"1.0\"?>\r<r>\r\n", {"", "</r>", "\r<b c></r>"}},
        {"<r/>\r\n", {"", "\r", "<!---->", " <b/>"}},
    };
    std::vector<ConstructFile> files;
    for (const QByteArray& body : constructBodies(length)) {
        for (const Place& place : places) {
            if (prologOnly && !place.before.isEmpty()) continue;
            for (const QByteArray& after : place.after) {
                files.push_back({place.before + kind.open + body + kind.close + after, place.before.size()});
                files.push_back({place.before + kind.open + body + after, place.before.size()});
            }
        }
    }
    return files;
}

// Longer files of the same parts, drawn from a fixed seed: several constructs in a row with long
// runs, text (with "]]" in it) and elements between them, faults, and every kind of line end.
class RandomConstructFiles {
public:
    QByteArray Next() {
        QByteArray out;
        if (Chance(3)) out += Chance(2) ? "<?xml version=\"1.0\"?>\n" : "<?xml version=\"1.0\"?>\r";
        for (int k = Pick(3); k-- > 0;)
            out += Construct() + LineEnds();
        out += "<r a=\"1\">";
        for (int k = 1 + Pick(5); k-- > 0;) {
            switch (Pick(5)) {
                case 0:
                    out += "texto" + LineEnds();
                    break;
                case 1:
                    out += "<e b=\"2\"/>" + LineEnds();
                    break;
                case 2:
                    out += "a]]b]]" + QByteArray(Chance(2) ? ">" : "") + LineEnds();
                    break;
                default:
                    out += Construct();
            }
        }
        static const char* const kFaults[] = {"<f g>", "&nada;", "</x>", "\x01", "<h i=\"3\" i=\"4\"/>"};
        if (Chance(3)) out += LineEnds() + kFaults[Pick(5)];
        if (Chance(10)) return out;  // cut short
        out += "</r>" + LineEnds();
        if (Chance(3)) out += Construct();
        if (Chance(8)) out += "\r";
        return out;
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }

    QByteArray LineEnds() {
        static const char* const kEnds[] = {"", "\n", "\r", "\r\n", " \r\r\n", "\n\r"};
        return kEnds[Pick(6)];
    }

    QByteArray Construct() {
        const ConstructKind& kind = constructKinds()[static_cast<std::size_t>(Pick(6))];
        QByteArray out = kind.open;
        if (kind.open.startsWith("<?") && Chance(2)) out += Chance(2) ? " " : Chance(2) ? "\n" : "\t\r\n ";
        for (int k = 1 + Pick(10); k-- > 0;) {
            const int p = Pick(12);
            if (p < 3) {
                const QByteArray run = p == 0 ? "x" : p == 1 ? "Ligação de sensor " : "-x?x]]x";
                out += run.repeated(1 + Pick(200));
            } else {
                out += constructParts()[static_cast<std::size_t>(Pick(15))];
            }
        }
        if (!Chance(12)) out += kind.close;
        return out;
    }

    std::mt19937 random_{20261214};
};

// An element's start, with its attributes, or its end; nothing of other tokens.
inline void noteElement(const QXmlStreamReader& reader, QXmlStreamReader::TokenType token,
                        QStringList& seen) {
    if (token == QXmlStreamReader::StartElement) {
        QString element = reader.name().toString();
        for (const auto& a : reader.attributes())
            element += u' ' + a.name().toString() + u'=' + a.value().toString();
        seen << element;
    } else if (token == QXmlStreamReader::EndElement) {
        seen << u'/' + reader.name().toString();
    }
}

// What Qt's reader makes of the whole file given at once, as text: its fault, or the elements it
// read (up to the first only, with `firstElement`).
struct WholeReading {
    bool fault = false;
    qint64 line = 0;
    qint64 column = 0;
    QString message;
    QStringList elements;

    // "line:column: message", or the elements.
    QString Verdict() const {
        return fault ? QStringLiteral("%1:%2: %3").arg(line).arg(column).arg(message) : elements.join(u' ');
    }
};

inline WholeReading readWhole(const QByteArray& bytes, bool firstElement = false) {
    QXmlStreamReader reader;
    reader.addData(QString::fromUtf8(bytes));
    WholeReading reading;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        noteElement(reader, token, reading.elements);
        if (firstElement && token == QXmlStreamReader::StartElement) return reading;
    }
    if (reader.hasError())
        reading = {true, reader.lineNumber(), reader.columnNumber(), reader.errorString(), {}};
    return reading;
}

// Whether a refusal of the check's own at `line` and `column` (of the character refused) comes
// no later than the fault Qt's reader finds in the whole file, if any: Qt's column counts the
// characters before a fault, and a file that ends too soon has its fault at its end, wherever Qt's
// reader counts that.
inline bool standsFirst(const WholeReading& whole, qint64 line, qint64 column) {
    return !whole.fault || whole.message == u"Premature end of document." || whole.line > line ||
           (whole.line == line && whole.column >= column - 1);
}

// The line and column of a character of the file, its line ends counted as a reader counts them:
// CR LF as one, a CR or an LF alone as one.
struct FilePlace {
    qint64 line = 1;
    qint64 column = 1;
};

inline FilePlace placeOf(const QByteArray& bytes, qsizetype offset) {
    const QString text = QString::fromUtf8(bytes.left(offset));
    FilePlace place;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' && i > 0 && text[i - 1] == u'\r') {
            place.column = 1;
        } else if (c == u'\n' || c == u'\r') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

}  // namespace test_support
