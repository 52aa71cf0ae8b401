#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// How much one XML file from outside may hold. Qt's reader compares the attributes of an element
// pairwise, and a document object costs hundreds of octets per element and attribute, so an
// element with tens of thousands of attributes, or a file of millions of small elements, would
// take minutes or gigabytes. Real files stay far below these: a template's variables have a dozen
// attributes, a project's equipment eight, the updater's index entries four.
struct XmlLimits {
    int attributesPerElement = 64;
    // Elements nested, the root being level 1.
    int depth = 32;
    // Elements and attributes in all; -1: no bound.
    std::int64_t elements = -1;
    std::int64_t attributes = -1;
    // Characters of one text, attribute value, comment or processing instruction, which a reader
    // holds whole; -1: no bound.
    std::int64_t textLength = -1;
};

// Where a file was refused and why, in the reader's words.
struct XmlRefusal {
    std::int64_t line = 0;
    std::int64_t column = 0;
    QString reason;
};

// An XML file's characters as a reader is to take them, checked before any reader sees them: one
// linear pass over the text refuses an element with too many attributes, too many elements or
// attributes in all, texts too long, nesting too deep and any DOCTYPE, so Qt's reader never gets
// to spend quadratic time or unbounded memory on them; and anything but comments and processing
// instructions after the root, which a reader fed in pieces may never look at. The file may come
// in pieces.
//
// The encoding is settled here, once, from the start of the file: a byte-order mark of UTF-16 or
// UTF-32, else the XML declaration, else UTF-8. A file that declares ISO-8859-1 was written in
// Windows-1252 and is read so. Readers get text, which holds them to this encoding whatever the
// declaration says; so the characters checked are the ones read.
//
// A piece given out never ends inside a comment, processing instruction or CDATA section: such a
// construct is held back and given out whole once its end has come (after the root, all but its
// '<'). Qt's reader scans an unfinished one again from its start every time it is given more, so a
// long one fed in pieces costs time quadratic in its length; given whole, it costs no more than an
// attribute value of the same length. A reader fed every piece that Next and Finish give, in
// order, stays linear.
//
// The pieces never cut what Qt's reader, given text in pieces, would read otherwise than the
// whole file: a "]]>" in element text, and the end of the root with the blanks, comments and
// instructions after it, which the reader would take for the end of the document. Those wait for
// the next piece, or the end. So a reader tells the faults it finds where it would in the whole
// file; the check's own refusals stand where what they refuse stands, line ends counted as a
// reader counts them (CR LF as one), and a fault the reader finds in what comes before a refusal
// is the one to tell (TakeBeforeRefusal).
class XmlPrecheck {
public:
    explicit XmlPrecheck(const XmlLimits& limits);

    // The checked characters of the next piece of the file; empty while the start of the file does
    // not yet tell its encoding, or while a comment, instruction or section is still open (those
    // characters come with a later piece). No value once refused.
    std::optional<QString> Next(QByteArrayView bytes);
    // The characters still held back, after the last piece. No value when refused.
    std::optional<QString> Finish();
    const XmlRefusal& Refusal() const { return refusal_; }
    // Checks the file only as far as the end of the root's start tag, for a reader that stops
    // there: the characters given end with that tag, and nothing after it is decoded.
    void EndAtRootStart() { endAtRootStart_ = true; }
    // Gives out a comment, instruction or section as it comes instead of holding it back, for a
    // reader that adds every piece but reads on only once InsideConstruct() is false, and that
    // reads no comment, instruction or section text. Such a reader still spends several times
    // what a value of the same length costs on a long one given whole, so a long stretch of
    // their characters that no reader could find fault with (no line end, no character that may
    // end or spoil the construct: a '-', '?' or ']' only where what follows cannot make it
    // "--", "?>" or "]]>") is given out as its first characters only, up to one that is not the
    // construct's mark. Whatever a reader finds wrong then stands where it stands in the file,
    // line for line; Column() gives the file's column for a position in the characters given
    // out. An instruction's name and the blanks after it are given out whole, and so is all of
    // an instruction named like the XML declaration.
    void ShortenLongConstructs() { shorten_ = true; }
    // Whether the characters given so far end inside a comment, instruction or CDATA section:
    // a reader is to read on only once it is whole.
    bool InsideConstruct() const { return InConstruct() || tailSplit_; }
    // Once refused: the checked characters before the place of the refusal that were not given
    // out, for a reader to read first. A fault it finds in them stands before the refusal, and is
    // the one to tell.
    QString TakeBeforeRefusal() { return std::exchange(beforeRefusal_, QString()); }
    // The column in the file of a reader's position, given as the reader's character offset and
    // column in the characters given out.
    std::int64_t Column(std::int64_t offset, std::int64_t column) const;
    // The reader has read up to `offset`, on a line that starts at `lineStart` (both in the
    // characters given out), and finds nothing wrong before: what Column() kept for earlier
    // positions is let go, so it holds little however many constructs a file has.
    void ReadUpTo(std::int64_t offset, std::int64_t lineStart);

    // A whole file at once. Once refused, `beforeRefusal` gets the characters before the place of
    // the refusal.
    static std::optional<QString> Check(QByteArrayView bytes, const XmlLimits& limits, XmlRefusal& refusal,
                                        QString* beforeRefusal = nullptr);

private:
    enum class Encoding { Undecided, Decoder, Ansi };
    enum class PiPart { Name, Blanks, Data };
    enum class State {
        Text,
        Open,
        Bang,
        BangDash,
        CdataOpen,
        Cdata,
        Comment,
        Pi,
        Tag,
        Quote,
        EndTag,
    };

    bool Decide(bool last);
    std::optional<QString> Decode(QByteArrayView bytes);
    QString GiveOut(QString text, std::int64_t start);
    bool InConstruct() const;
    bool Scan(QStringView text);
    // The mark that may end or spoil the comment, instruction or section being read.
    char16_t ConstructMark() const;
    qsizetype NextMark(QStringView text, qsizetype from) const;
    void Shorten(QStringView text, qsizetype from, qsizetype to);
    void Drop(qsizetype from, qsizetype to);
    void EndStretch(bool lineEnd);
    void NoteInConstruct(char16_t c, bool fault, bool lastOfPiece);
    QString WithoutDropped(QString text);
    QString HoldTail(QString text);
    void CountLines(QStringView text, qsizetype to, std::int64_t& lines, std::int64_t& lineStart,
                    bool& lastCr) const;
    bool Refuse(QStringView text, qsizetype at, const QString& reason);

    XmlLimits limits_;
    Encoding encoding_ = Encoding::Undecided;
    QStringDecoder decoder_;
    QByteArray pending_;  // the start of the file while its encoding is undecided
    char16_t heldSurrogate_ = 0;
    QString heldConstruct_;            // checked, from the '<' of a construct still open
    QString heldTail_;                 // the end of what was checked, kept from the reader
    std::int64_t givenOut_ = 0;        // characters given out, in all
    std::int64_t markupStartOut_ = 0;  // where the last '<' met in text stands in them
    bool markupIsConstruct_ = false;   // that '<' opened a comment, instruction or section
    bool tailSplit_ = false;           // a construct after the root given in part, the rest held
    QString beforeRefusal_;
    qsizetype refusedAt_ = 0;          // in the piece refused
    std::int64_t heldFrom_ = 0;        // where it starts, in characters from the file's start
    std::int64_t constructStart_ = 0;  // the last '<' met in text, counted the same way
    bool refused_ = false;
    XmlRefusal refusal_;

    State state_ = State::Text;
    char16_t quote_ = 0;
    int run_ = 0;              // dashes, brackets, '?', '/' or matched "CDATA[" characters, by state
    std::int64_t length_ = 0;  // of the current text, value, comment or instruction
    int elementAttributes_ = 0;
    int depth_ = 0;
    bool rootClosed_ = false;
    bool endAtRootStart_ = false;
    bool shorten_ = false;

    // Characters left out of what is given, where the reader would have found them.
    struct Dropped {
        std::int64_t at;     // where they would stand in the characters given out
        std::int64_t count;  // of them, all on one line
    };
    std::deque<Dropped> dropped_;
    std::vector<std::pair<qsizetype, qsizetype>> dropsInPiece_;  // [from, to) of the current piece
    std::int64_t droppedTotal_ = 0;
    // Plain characters in a row, in the current construct: whether those kept of them end with
    // one that is not the construct's mark, and whether some were left out, counted in the last
    // place.
    bool stretchKept_ = false;
    bool stretchDropped_ = false;
    // Whether the last place may stand for the next one too: no line end and nothing a reader
    // could find fault with came since.
    bool lastOpen_ = false;
    // An instruction's name: its length so far, whether it may still read "xml", and which part
    // of the instruction is being read; only its data may be shortened.
    int piName_ = 0;
    bool piXml_ = true;
    PiPart piPart_ = PiPart::Name;
    bool rootStarted_ = false;    // and the check ended there
    qsizetype rootStartEnd_ = 0;  // in the piece where it ended
    std::int64_t elements_ = 0;
    std::int64_t attributes_ = 0;
    // Line ends before the current piece, CR LF counted as one, and the offset of the current
    // line's first character; whether the piece before ended with a CR.
    std::int64_t lines_ = 0;
    std::int64_t lineStart_ = 0;
    bool lastCr_ = false;
    std::int64_t crLineStart_ = 0;  // of the line that CR ends
    std::int64_t consumed_ = 0;     // characters before the current piece
};

}  // namespace platform
