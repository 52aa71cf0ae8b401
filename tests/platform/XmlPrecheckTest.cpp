#include <gtest/gtest.h>

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <ostream>
#include <random>
#include <utility>

#include "platform/XmlPrecheck.h"

using platform::XmlLimits;
using platform::XmlPrecheck;
using platform::XmlRefusal;

// Failures show texts, not UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

QByteArray attributes(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"\"";
    return out;
}

// The verdict on `bytes` given in two pieces split at `at`: the text, or "refused: <reason> at
// <line>:<column>".
QString verdict(const QByteArray& bytes, const XmlLimits& limits, qsizetype at) {
    XmlPrecheck check(limits);
    QString text;
    for (const QByteArray& piece : {bytes.left(at), bytes.mid(at)}) {
        const auto part = check.Next(piece);
        if (!part) break;
        text += *part;
    }
    const auto rest = check.Finish();
    if (!rest) {
        const XmlRefusal& r = check.Refusal();
        return QStringLiteral("refused: %1 at %2:%3").arg(r.reason).arg(r.line).arg(r.column);
    }
    return text + *rest;
}

XmlLimits small() {
    XmlLimits limits;
    limits.attributesPerElement = 3;
    limits.depth = 3;
    limits.elements = 5;
    limits.attributes = 6;
    return limits;
}

}  // namespace

// Every verdict is the same wherever the file is cut into pieces: a state carried wrongly from one
// piece to the next would let something through or refuse what is fine.
TEST(XmlPrecheck, VerdictsDoNotDependOnWhereTheFileIsCut) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char16_t* refusal;  // null: taken as it stands
    };
    const Case cases[] = {
        {"within every limit", R"(<a x="1" y='2' z="3"><b/><c><d p="q"/></c></a>)", nullptr},
        {"markup inside values, comments, sections and instructions is not counted",
         "<?xml version=\"1.0\"?><!-- <x a=1 b=2 c=3 d=4> --><a v=\"<b c=d e=f g=h i=j/>\" w='>'><![CDATA[<x "
         "a=1 "
         "b=2 c=3 d=4>]]><?pi <x a=1 b=2 c=3 d=4>?></a><!-- after -->\n",
         nullptr},
        {"four attributes", "<a\n b=\"\" c=\"\" d=\"\" e=\"\"/>",
         u"elemento com mais de 3 atributos at 2:18"},
        {"four levels", "<a><b><c><d/></c></b></a>", u"elementos aninhados em mais de 3 níveis at 1:11"},
        {"six elements", "<a><b/><b/><b/><b/><b/></a>", u"mais de 5 elementos at 1:21"},
        {"seven attributes in all", R"(<a p="" q=""><b p="" q=""/><c p="" q="" r=""/></a>)",
         u"mais de 6 atributos at 1:42"},
        {"a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", u"DOCTYPE não é permitido at 1:3"},
        {"text after the root", "<a/>\n  x", u"conteúdo após o elemento raiz at 2:3"},
        {"an element after the root", "<a></a><b/>", u"conteúdo após o elemento raiz at 1:9"},
        {"an unfinished comment after the root", "<a/><!-- x", u"conteúdo após o elemento raiz at 1:11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected =
            c.refusal ? u"refused: "_qs + QString::fromUtf16(c.refusal) : QString::fromUtf8(c.bytes);
        for (qsizetype at = 0; at <= c.bytes.size(); ++at) {
            const QString got = verdict(c.bytes, small(), at);
            ASSERT_EQ(got, expected) << got.toStdString() << ", cut at " << at;
        }
    }
}

// What a reader would hold whole: a value, a text, a comment, a section or an instruction.
TEST(XmlPrecheck, LongTextsAreRefusedWhereverTheyAreCut) {
    XmlLimits limits;
    limits.textLength = 8;
    const QString refused = u"refused: texto, valor ou comentário com mais de 8 caracteres"_qs;
    const struct {
        QByteArray bytes;
        bool taken;
    } cases[] = {
        // A comment, a section or an instruction counts with what ends it.
        {R"(<a b="12345678">12345678<!--34567--><![CDATA[34567]]><?p 456?></a>)", true},
        {R"(<a b="123456789"/>)", false},
        {"<a>123456789</a>", false},
        {"<a/><!--3456789-->", false},
        {"<a><![CDATA[3456789]]></a>", false},
        {"<?p 45678?><a/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        for (qsizetype at = 0; at <= c.bytes.size(); ++at) {
            const QString got = verdict(c.bytes, limits, at);
            if (c.taken)
                ASSERT_EQ(got, QString::fromUtf8(c.bytes)) << at;
            else
                ASSERT_TRUE(got.startsWith(refused)) << got.toStdString() << ", cut at " << at;
        }
    }
}

// The reader gets text, so the encoding settled from the file's start holds whatever the
// declaration says later: a file cannot be scanned as one encoding and read as another.
TEST(XmlPrecheck, EncodingIsSettledOnceAndTheReaderIsHeldToIt) {
    const QString text = QStringLiteral("<a b=\"ação €\"/>");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray withUtf16Bom =
        utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + text);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString value;  // of b; empty: refused
    };
    const Case cases[] = {
        {"UTF-8 without declaration", text.toUtf8(), QStringLiteral("ação €")},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text.toUtf8(), QStringLiteral("ação €")},
        {"ISO-8859-1 declared, Windows-1252 meant",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"a\xE7\xE3o \x80\"/>",
         QStringLiteral("ação €")},
        {"UTF-16 by its byte-order mark, whatever it declares", withUtf16Bom, QStringLiteral("ação €")},
        {"a second encoding declared",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-16\"?>" + text.toUtf8(),
         QStringLiteral("ação €")},
        {"an encoding this system has not", "<?xml version=\"1.0\" encoding=\"x-nenhuma\"?><a/>", QString()},
        {"bytes that are no UTF-8", "<a b=\"\xFF\"/>", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlRefusal refusal;
        const auto checked = XmlPrecheck::Check(c.bytes, XmlLimits{}, refusal);
        if (c.value.isEmpty()) {
            EXPECT_FALSE(checked.has_value());
            EXPECT_FALSE(refusal.reason.isEmpty());
            continue;
        }
        ASSERT_TRUE(checked.has_value()) << refusal.reason.toStdString();
        QXmlStreamReader reader;
        reader.addData(*checked);
        QString value;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement)
                value = reader.attributes().value(QStringLiteral("b")).toString();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_EQ(value, c.value);
    }
}

// A character cut in two by the pieces reaches the reader whole.
TEST(XmlPrecheck, CharactersSplitBetweenPiecesStayWhole) {
    const QString text = QStringLiteral("<a b=\"😀ção\"/>");
    QStringEncoder utf16(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    for (const QByteArray& bytes : {text.toUtf8(), QByteArray(utf16(text))}) {
        for (qsizetype at = 0; at <= bytes.size(); ++at)
            EXPECT_EQ(verdict(bytes, XmlLimits{}, at), text) << at;
    }
}

TEST(XmlPrecheck, DefaultsTakeSixtyFourAttributesAndThirtyTwoLevels) {
    XmlRefusal refusal;
    EXPECT_TRUE(XmlPrecheck::Check("<a" + attributes(64) + "/>", XmlLimits{}, refusal));
    EXPECT_FALSE(XmlPrecheck::Check("<a" + attributes(65) + "/>", XmlLimits{}, refusal));
    EXPECT_EQ(refusal.reason, QStringLiteral("elemento com mais de 64 atributos"));
    EXPECT_TRUE(XmlPrecheck::Check(QByteArray("<a>").repeated(32) + QByteArray("</a>").repeated(32),
                                   XmlLimits{}, refusal));
    EXPECT_FALSE(XmlPrecheck::Check(QByteArray("<a>").repeated(33) + QByteArray("</a>").repeated(33),
                                    XmlLimits{}, refusal));
}

namespace {

// Whether the text ends inside a comment, an instruction or a CDATA section whose opening it holds
// whole. Naive, and blind to '<' in values: the documents below have none.
bool endsInsideConstruct(QStringView text) {
    static constexpr std::pair<const char16_t*, const char16_t*> kConstructs[] = {
        {u"<!--", u"-->"}, {u"<![CDATA[", u"]]>"}, {u"<?", u"?>"}};
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        qsizetype next = i + 1;
        for (const auto& [open, close] : kConstructs) {
            const QStringView opening(open);
            if (!text.sliced(i).startsWith(opening)) continue;
            const qsizetype end = text.indexOf(QStringView(close), i + opening.size());
            if (end < 0) return true;
            next = end + QStringView(close).size();
            break;
        }
        i = next;
    }
    return false;
}

// The pieces the check gives for `bytes` cut into pieces of `size` (and the last at Finish).
QStringList piecesOf(const QByteArray& bytes, qsizetype size) {
    XmlPrecheck check(XmlLimits{});
    QStringList pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        const auto piece = check.Next(bytes.sliced(at, std::min(size, bytes.size() - at)));
        if (!piece) return {};
        pieces << *piece;
    }
    const auto rest = check.Finish();
    if (!rest) return {};
    pieces << *rest;
    return pieces;
}

}  // namespace

// Qt's reader scans an unfinished comment, instruction or section again from its start at every
// piece; given only whole ones, it reads in linear time. Nothing is lost or reordered meanwhile,
// and one never closed reaches the reader at the end so that it tells the error.
TEST(XmlPrecheck, NoPieceEndsInsideACommentInstructionOrSection) {
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?><!-- a - b -- c --><?pi x?y> ?><a b=\"1\"><![CDATA[x]]y]>z]]>t"
        "<!----><b/><?q?></a><!-- d -->\n",
        "<a>x<!-- never closed",
        "<a><![CDATA[never closed]]",
    };
    for (const QByteArray& bytes : documents) {
        SCOPED_TRACE(bytes.toStdString());
        for (const qsizetype size : {qsizetype{1}, qsizetype{2}, qsizetype{3}, qsizetype{7}, bytes.size()}) {
            const QStringList pieces = piecesOf(bytes, size);
            QString read;
            for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
                read += pieces[k];
                ASSERT_FALSE(endsInsideConstruct(read)) << read.toStdString() << ", pieces of " << size;
            }
            ASSERT_FALSE(pieces.isEmpty());
            EXPECT_EQ(read + pieces.back(), QString::fromUtf8(bytes)) << "pieces of " << size;
        }
    }
    // A long one arrives in one piece, and a reader fed every piece reads on past it.
    const QByteArray fill(1 << 20, 'x');
    for (const QByteArray& construct :
         {"<!--" + fill + "-->", "<?pi " + fill + "?>", "<![CDATA[" + fill + "]]>"}) {
        const bool inside = construct.startsWith("<![");
        const QByteArray bytes = inside ? "<a n=\"1\">" + construct + "<b n=\"2\"/></a>"
                                        : construct + "<a n=\"1\"><b n=\"2\"/></a>";
        const QStringList pieces = piecesOf(bytes, 4096);
        EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                                [&](const QString& p) { return p.size() >= fill.size(); }),
                  1);
        QXmlStreamReader reader;
        QStringList names;
        for (const QString& piece : pieces) {
            reader.addData(piece);
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::StartElement)
                    names << reader.attributes().value(QStringLiteral("n")).toString();
            }
        }
        EXPECT_TRUE(!reader.hasError() || reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            << reader.errorString().toStdString();
        EXPECT_EQ(names, QStringList({"1", "2"}));
    }
}

namespace {

// An element's start, with its attributes, or its end; nothing of other tokens.
void note(const QXmlStreamReader& reader, QXmlStreamReader::TokenType token, QStringList& seen) {
    if (token == QXmlStreamReader::StartElement) {
        QString element = reader.name().toString();
        for (const auto& a : reader.attributes())
            element += u' ' + a.name().toString() + u'=' + a.value().toString();
        seen << element;
    } else if (token == QXmlStreamReader::EndElement) {
        seen << u'/' + reader.name().toString();
    }
}

// Qt's reader on the whole file at once: "line:column: message", or the elements it read.
QString wholeVerdict(const QByteArray& bytes) {
    QXmlStreamReader reader;
    reader.addData(bytes);
    QStringList seen;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        note(reader, token, seen);
    }
    if (reader.hasError())
        return QStringLiteral("%1:%2: %3")
            .arg(reader.lineNumber())
            .arg(reader.columnNumber())
            .arg(reader.errorString());
    return seen.join(u' ');
}

// The same file through a check that shortens, given in pieces of `size`, to a reader that reads
// on only outside comments, instructions and sections and tells where the check says; with
// `readUpTo`, the reader also tells the check how far it has read, as the project's reader does.
// Empty when the check refuses the file itself.
QString shortenedVerdict(const QByteArray& bytes, qsizetype size, bool readUpTo) {
    XmlPrecheck check(XmlLimits{});
    check.ShortenLongConstructs();
    QXmlStreamReader reader;
    QStringList seen;
    qint64 tokenEnd = 0;
    qint64 lineStart = 0;
    for (qsizetype at = 0;; at += size) {
        const bool last = at >= bytes.size();
        if (readUpTo) check.ReadUpTo(tokenEnd, lineStart);
        const auto text =
            last ? check.Finish() : check.Next(bytes.sliced(at, std::min(size, bytes.size() - at)));
        if (!text) return {};
        reader.addData(*text);
        if (!last && check.InsideConstruct()) continue;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (reader.hasError()) break;
            tokenEnd = reader.characterOffset();
            lineStart = tokenEnd - reader.columnNumber();
            note(reader, token, seen);
        }
        if (reader.hasError() && (last || reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)) {
            return QStringLiteral("%1:%2: %3")
                .arg(reader.lineNumber())
                .arg(check.Column(reader.characterOffset(), reader.columnNumber()))
                .arg(reader.errorString());
        }
        if (last) return seen.join(u' ');
    }
}

// Files of comments, instructions and sections whose insides mix long stretches of ordinary
// characters with everything that may end or spoil them, line ends of every kind, and faults in
// and after them, drawn at random from a fixed seed.
class RandomFiles {
public:
    QByteArray Next() {
        QByteArray out;
        if (Chance(3)) out += "<?xml version=\"1.0\"?>\n";
        for (int k = Pick(3); k-- > 0;)
            out += Construct(true);
        out += "<r a=\"1\">";
        for (int k = 1 + Pick(4); k-- > 0;) {
            switch (Pick(4)) {
                case 0:
                    out += "texto\n";
                    break;
                case 1:
                    out += "<e b=\"2\"/>";
                    break;
                default:
                    out += Construct(false);
            }
        }
        static const char* const kFaults[] = {"<f g>", "&nada;", "</x>", "\x01", "<h i=\"3\" i=\"4\"/>"};
        if (Chance(3)) out += kFaults[Pick(5)];
        if (Chance(10)) return out;  // cut short
        out += "</r>";
        if (Chance(3)) out += Chance(2) ? "<!--" + Body("-") + "-->" : "<?fim " + Body("?") + "?>";
        return out;
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }

    QByteArray Construct(bool prolog) {
        switch (Pick(3)) {
            case 0:
                return "<!--" + Body("-") + (Chance(12) ? "" : "-->");
            case 1: {
                static const char* const kNames[] = {"pi", "nota", "xml", "XmL", "x", "", "1a", "xml-estilo"};
                return "<?" + QByteArray(kNames[Pick(8)]) + (Chance(4) ? "\n" : " ") + Body("?") +
                       (Chance(12) ? "" : "?>");
            }
            default:
                // Before the root a section is a fault.
                if (prolog && !Chance(4)) return "<!--" + Body("-") + "-->";
                return "<![CDATA[" + Body("]") + (Chance(12) ? "" : "]]>");
        }
    }

    QByteArray Body(const QByteArray& mark) {
        static const char* const kParts[] = {"-",  "]",  "?",        ">",
                                             "\n", "\r", "\r\n",     "\t",
                                             "--", "]]", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                             "&",  "<",  "\x01",     "\xEF\xBF\xBE"};
        QByteArray body;
        for (int k = 1 + Pick(12); k-- > 0;) {
            const int p = Pick(26);
            if (p < 10) {
                const QByteArray stretch = p % 2 ? "Ligação de sensor " : "x";
                body += stretch.repeated(1 + Pick(p < 5 ? 300 : 4));
            } else if (p < 24 || Chance(6)) {
                body += kParts[(p - 10) % 16];
            } else {
                body += mark;
            }
        }
        return body;
    }

    std::mt19937 random_{20261214};
};

}  // namespace

// However the check shortens what a reader would only read past, the reader reads the same
// elements and finds the same fault at the same line and column as in the whole file read at
// once, whatever the pieces.
TEST(XmlPrecheck, ShortenedConstructsKeepTheReadersVerdictLineAndColumn) {
    RandomFiles files;
    int compared = 0;
    for (int n = 0; n < 600; ++n) {
        const QByteArray bytes = files.Next();
        const QString whole = wholeVerdict(bytes);
        // Qt's reader given text in pieces misses a "]]>" cut between two, shortened or not.
        const bool cutMayHide = whole.endsWith(u"Sequence ']]>' not allowed in content.");
        for (const qsizetype size : {qsizetype{1}, qsizetype{5}, qsizetype{64}, qsizetype{4096}}) {
            if (cutMayHide && size < bytes.size()) continue;
            for (const bool readUpTo : {false, true}) {
                const QString shortened = shortenedVerdict(bytes, size, readUpTo);
                if (shortened.isEmpty()) continue;  // refused by the check itself
                ++compared;
                ASSERT_EQ(shortened, whole) << "file " << n << ", pieces of " << size << ":\n"
                                            << bytes.toStdString();
            }
        }
    }
    EXPECT_GT(compared, 3000);
}

// What the check keeps to tell columns is bounded: past that bound it gives out the rest whole,
// and a fault after more places shortened on one line than it keeps is still told where it
// stands.
TEST(XmlPrecheck, AFaultAfterMoreShortenedPlacesThanAreKeptStandsWhereItIs) {
    for (const QByteArray construct : {"<!--abcdefghij-->", "<![CDATA[abcdefghij]]>", "<?p abcdefghij?>"}) {
        const QByteArray bytes = "<r>" + construct.repeated(70'000) + "<b c></r>";
        const QString whole = wholeVerdict(bytes);
        ASSERT_TRUE(whole.startsWith(u"1:")) << whole.toStdString();
        for (const bool readUpTo : {false, true})
            EXPECT_EQ(shortenedVerdict(bytes, 4096, readUpTo), whole);
    }
}
