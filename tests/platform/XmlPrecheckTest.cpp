#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <ostream>
#include <random>
#include <utility>

#include "platform/XmlPrecheck.h"
#include "tests/support/XmlShapes.h"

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

using test_support::ConstructFile;
using test_support::readWhole;

// How a reader takes what the check gives: shortened, reading on only outside comments,
// instructions and sections, and telling the check how far it has read or not, as the project's
// reader does; or held back, reading on after every piece, as the template loader does.
enum class Mode { Shortened, ShortenedReadUpTo, HeldBack };

// The file cut at `cuts` through the check to a reader that tells a fault where the check says:
// "line:column: message", or the elements read. What came before a refusal of the check is read
// first; a refusal stands only when no fault of the reader's comes before it: "refused
// line:column: reason".
QString piecewiseVerdict(const QByteArray& bytes, const std::vector<qsizetype>& cuts, Mode mode) {
    XmlPrecheck check(XmlLimits{});
    if (mode != Mode::HeldBack) check.ShortenLongConstructs();
    const bool readUpTo = mode == Mode::ShortenedReadUpTo;
    QXmlStreamReader reader;
    QStringList seen;
    qint64 tokenEnd = 0;
    qint64 lineStart = 0;
    const auto readerFault = [&] {
        return QStringLiteral("%1:%2: %3")
            .arg(reader.lineNumber())
            .arg(check.Column(reader.characterOffset(), reader.columnNumber()))
            .arg(reader.errorString());
    };
    const auto readOn = [&] {
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (reader.hasError()) return;
            tokenEnd = reader.characterOffset();
            lineStart = tokenEnd - reader.columnNumber();
            test_support::noteElement(reader, token, seen);
        }
    };
    for (std::size_t k = 0;; ++k) {
        const bool last = k > cuts.size();
        if (readUpTo) check.ReadUpTo(tokenEnd, lineStart);
        std::optional<QString> text;
        if (last) {
            text = check.Finish();
        } else {
            const qsizetype from = k == 0 ? 0 : cuts[k - 1];
            const qsizetype to = k < cuts.size() ? cuts[k] : bytes.size();
            text = check.Next(bytes.sliced(from, to - from));
        }
        if (!text) {
            reader.addData(check.TakeBeforeRefusal());
            readOn();
            if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                return readerFault();
            const XmlRefusal& r = check.Refusal();
            return QStringLiteral("refused %1:%2: %3").arg(r.line).arg(r.column).arg(r.reason);
        }
        reader.addData(*text);
        if (!last && mode != Mode::HeldBack && check.InsideConstruct()) continue;
        readOn();
        if (reader.hasError() && (last || reader.error() != QXmlStreamReader::PrematureEndOfDocumentError))
            return readerFault();
        if (last) return seen.join(u' ');
    }
}

// A verdict of the check and reader against Qt's reading of the whole file: the same, or a
// refusal of what follows the root that comes no later than Qt's fault.
::testing::AssertionResult readsAsTheWholeFile(const QString& got, const test_support::WholeReading& whole) {
    static const QRegularExpression kAfterRoot(
        QStringLiteral("^refused (\\d+):(\\d+): conteúdo após o elemento raiz$"));
    const QRegularExpressionMatch refusal = kAfterRoot.match(got);
    if (refusal.hasMatch() ? test_support::standsFirst(whole, refusal.captured(1).toLongLong(),
                                                       refusal.captured(2).toLongLong())
                           : got == whole.Verdict())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.toStdString() << " / " << whole.Verdict().toStdString();
}

// Cuts every `size` characters.
std::vector<qsizetype> piecesOfSize(qsizetype total, qsizetype size) {
    std::vector<qsizetype> cuts;
    for (qsizetype at = size; at < total; at += size)
        cuts.push_back(at);
    return cuts;
}

// Failures show the file with its line ends and control characters visible.
std::string shown(const QByteArray& bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\x01')
            out += "\\x01";
        else
            out += c;
    }
    return out;
}

class ShortConstructs : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

// Every construct of up to two parts, in and before the root, with the marks, blanks and line ends
// in every mix and faults after it, reads as Qt's reader reads the whole file at once: the same
// elements, or the same fault at the same line and column. Shortened or held back, whether the
// reader tells the check how far it has read or not, wherever the file is cut from the construct
// on, and in pieces of one character.
TEST_P(ShortConstructs, ReadAsTheWholeFileWhereverCut) {
    const test_support::ConstructKind& kind = test_support::constructKinds()[GetParam()];
    for (const ConstructFile& file : test_support::filesAroundConstructs(kind, 2)) {
        const QByteArray& bytes = file.bytes;
        const test_support::WholeReading whole = readWhole(bytes);
        ASSERT_TRUE(readsAsTheWholeFile(piecewiseVerdict(bytes, {}, Mode::Shortened), whole))
            << shown(bytes) << ", whole";
        for (const Mode mode : {Mode::ShortenedReadUpTo, Mode::HeldBack}) {
            ASSERT_TRUE(
                readsAsTheWholeFile(piecewiseVerdict(bytes, piecesOfSize(bytes.size(), 1), mode), whole))
                << shown(bytes) << ", pieces of 1";
        }
        for (qsizetype at = std::max<qsizetype>(1, file.at); at < bytes.size(); ++at) {
            const Mode mode = at % 2 == 0 ? Mode::Shortened : Mode::ShortenedReadUpTo;
            ASSERT_TRUE(readsAsTheWholeFile(piecewiseVerdict(bytes, {at}, mode), whole))
                << shown(bytes) << ", cut at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ShortConstructs,
                         ::testing::Range(std::size_t{0}, test_support::constructKinds().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(test_support::constructKinds()[info.param].name);
                         });

// Longer files: several constructs in a row with long runs of plain characters and of marks that
// cannot end them, text with "]]" in it, elements, faults and line ends of every kind, in pieces
// of every size.
TEST(XmlPrecheck, LongerFilesReadAsTheWholeFileInPiecesOfEverySize) {
    test_support::RandomConstructFiles files;
    int refused = 0;
    for (int n = 0; n < 2000; ++n) {
        const QByteArray bytes = files.Next();
        const test_support::WholeReading whole = readWhole(bytes);
        std::optional<QString> first;
        for (const qsizetype size : {1, 3, 7, 64, 4096}) {
            // Pieces of a few characters cost much under the sanitizers: on the shorter files.
            if (size < 7 && bytes.size() > 3000) continue;
            for (const Mode mode : {Mode::Shortened, Mode::ShortenedReadUpTo, Mode::HeldBack}) {
                const QString got = piecewiseVerdict(bytes, piecesOfSize(bytes.size(), size), mode);
                if (!first) first = got;
                ASSERT_EQ(got.toStdString(), first->toStdString())
                    << "file " << n << ", pieces of " << size << ":\n"
                    << shown(bytes);
            }
        }
        refused += first->startsWith(u"refused");
        ASSERT_TRUE(readsAsTheWholeFile(*first, whole)) << "file " << n << ":\n" << shown(bytes);
    }
    EXPECT_GT(refused, 0);
}

// The check's own refusals stand on the line and column of what they refuse, whatever the line
// ends before it, and only when the reader finds no fault before it in what came first.
TEST(XmlPrecheck, RefusalsStandWhereTheyAreAndAfterTheFaultsBeforeThem) {
    XmlLimits limits;
    const QString afterRoot = QStringLiteral("conteúdo após o elemento raiz");
    for (const QByteArray end : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
        const QByteArray head = "<?xml version=\"1.0\"?>" + end + "<r>" + end + "</r>" + end + end;
        const QByteArray deep = QByteArray("<a>" + end).repeated(limits.depth);
        QByteArray attributes;
        for (int i = 0; i <= limits.attributesPerElement; ++i)
            attributes += end + " a" + QByteArray::number(i) + "=\"\"";
        struct Case {
            QByteArray before;  // what stands before the character refused
            QByteArray rest;
            QString reason;  // empty: Qt's reader finds a fault first
        };
        const Case cases[] = {
            {head + "<", "b/>", afterRoot},
            // Lines thick enough to be counted otherwise than found one by one.
            {head + end.repeated(700) + "<", "b/>", afterRoot},
            {head + "  ", "x", afterRoot},
            {head + "<!", "[CDATA[x]]>", afterRoot},
            {"<?xml version=\"1.0\"?>" + end + "<!", "DOCTYPE r>" + end + "<r/>",
             QStringLiteral("DOCTYPE não é permitido")},
            {end + deep + "<", "a>", QStringLiteral("elementos aninhados em mais de 32 níveis")},
            {"<r" + attributes.chopped(3), "=\"\"/>", QStringLiteral("elemento com mais de 64 atributos")},
            {"<?xml version=\"1.0\"?>" + end + end + end + "<projeto><a/></b>", "</projeto>", {}},
            {"<r>" + end + "a" + end + "x", "\xC3(y</r>",
             QStringLiteral("conteúdo em codificação incorreta")},
            {"<r>" + end + "x", QByteArray("\0y</r>", 6),
             QStringLiteral("conteúdo em codificação incorreta")},
            {"<r>\x01" + end + "</r>" + end + "<", "b/>", {}},
            {"<r></b>" + end + "x", "\xFF</r>", {}},
            {"<!-- -- -->" + end + "<!", "DOCTYPE r><r/>", {}},
            {"<r>" + end + "<e f g=\"1\">" + end + "</e>" + end + "</r>", "x", {}},
        };
        for (const Case& c : cases) {
            const QByteArray bytes = c.before + c.rest;
            SCOPED_TRACE(shown(bytes));
            const test_support::FilePlace place = test_support::placeOf(bytes, c.before.size());
            const QString expected =
                c.reason.isEmpty()
                    ? readWhole(bytes).Verdict()
                    : QStringLiteral("refused %1:%2: %3").arg(place.line).arg(place.column).arg(c.reason);
            ASSERT_TRUE(!c.reason.isEmpty() || readWhole(bytes).fault);
            for (const Mode mode : {Mode::ShortenedReadUpTo, Mode::HeldBack}) {
                EXPECT_EQ(piecewiseVerdict(bytes, {}, mode).toStdString(), expected.toStdString()) << "whole";
                for (qsizetype at = 1; at < bytes.size(); at += bytes.size() < 1000 ? 1 : 7)
                    ASSERT_EQ(piecewiseVerdict(bytes, {at}, mode).toStdString(), expected.toStdString())
                        << "cut at " << at;
            }
        }
    }
}

// What the check keeps to tell columns is bounded: past that bound it gives out the rest whole,
// and a fault after more places shortened on one line than it keeps is still told where it
// stands.
TEST(XmlPrecheck, AFaultAfterMoreShortenedPlacesThanAreKeptStandsWhereItIs) {
    for (const QByteArray construct : {"<!--abcdefghij-->", "<![CDATA[abcdefghij]]>", "<?p abcdefghij?>"}) {
        const QByteArray bytes = "<r>" + construct.repeated(70'000) + "<b c></r>";
        const test_support::WholeReading whole = readWhole(bytes);
        ASSERT_EQ(whole.line, 1);
        for (const Mode mode : {Mode::Shortened, Mode::ShortenedReadUpTo})
            EXPECT_EQ(piecewiseVerdict(bytes, piecesOfSize(bytes.size(), 4096), mode).toStdString(),
                      whole.Verdict().toStdString());
    }
}
