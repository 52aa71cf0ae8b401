#include "platform/XmlPrecheck.h"

#include <algorithm>
#include <utility>

#include "platform/AnsiCodec.h"

namespace platform {

namespace {

// Characters that do not decode come out as nulls.
constexpr QStringConverter::Flags kDecoderFlags = QStringConverter::Flag::ConvertInvalidToNull;

// A declaration longer than this is no declaration of a file of ours.
constexpr qsizetype kMaxDeclaration = 4096;

bool isXmlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A character no reader finds fault with inside a comment, instruction or section, nor counts as
// a line end. The construct's own mark ('-', '?' or ']') is plain only where what follows it
// cannot make it end or spoil the construct, which is told apart.
bool isPlain(char16_t c) {
    return c == u'\t' || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD);
}
// How many places of characters left out are kept for Column(): a stretch beyond them is given
// out whole until the reader has read past some.
constexpr std::size_t kMostDropped = std::size_t{1} << 16;

QString afterRoot() {
    return QStringLiteral("conteúdo após o elemento raiz");
}

// The encoding a declaration names, in lower case; empty without one.
QByteArray declaredEncoding(const QByteArray& declaration) {
    qsizetype i = declaration.indexOf("encoding");
    if (i < 0) return {};
    i += 8;
    auto skipBlanks = [&] {
        while (i < declaration.size() && isXmlSpace(declaration[i]))
            ++i;
    };
    skipBlanks();
    if (i >= declaration.size() || declaration[i] != '=') return {};
    ++i;
    skipBlanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
    const char quote = declaration[i++];
    const qsizetype close = declaration.indexOf(quote, i);
    if (close < 0) return {};
    return declaration.mid(i, close - i).toLower();
}

bool isWindows1252Family(const QByteArray& encoding) {
    return encoding == "iso-8859-1" || encoding == "iso_8859-1" || encoding == "iso8859-1" ||
           encoding == "latin1" || encoding == "latin-1" || encoding == "windows-1252" ||
           encoding == "cp1252";
}

}  // namespace

XmlPrecheck::XmlPrecheck(const XmlLimits& limits) : limits_(limits) {}

std::optional<QString> XmlPrecheck::Check(QByteArrayView bytes, const XmlLimits& limits, XmlRefusal& refusal,
                                          QString* beforeRefusal) {
    // In pieces, so that a refusal early in a large file costs no more than what came before it.
    constexpr qsizetype kPiece = 1 << 20;
    XmlPrecheck check(limits);
    std::optional<QString> text = QString();
    text->reserve(bytes.size());
    for (qsizetype at = 0; text && at < bytes.size(); at += kPiece) {
        const std::optional<QString> piece =
            check.Next(bytes.sliced(at, std::min(kPiece, bytes.size() - at)));
        if (!piece) break;
        *text += *piece;
    }
    const std::optional<QString> rest = check.refused_ ? std::nullopt : check.Finish();
    refusal = check.Refusal();
    if (!rest) {
        if (beforeRefusal) *beforeRefusal = *text + check.TakeBeforeRefusal();
        return std::nullopt;
    }
    *text += *rest;
    return text;
}

bool XmlPrecheck::Decide(bool last) {
    if (!last && pending_.size() < 4) return false;
    // UTF-16 and UTF-32 by their byte-order mark or by a first "<" in their width.
    const auto wide = QStringConverter::encodingForData(pending_, u'<');
    if (wide && *wide != QStringConverter::Utf8) {
        decoder_ = QStringDecoder(*wide, kDecoderFlags);
        encoding_ = Encoding::Decoder;
        return true;
    }
    const qsizetype start = pending_.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QByteArray head = pending_.mid(start, kMaxDeclaration);
    static const QByteArray kDeclaration = "<?xml";
    QByteArray declared;
    if (head.size() > kDeclaration.size() && head.startsWith(kDeclaration) &&
        isXmlSpace(head[kDeclaration.size()])) {
        const qsizetype end = head.indexOf("?>");
        if (end < 0 && !last && head.size() < kMaxDeclaration) return false;
        declared = declaredEncoding(end < 0 ? head : head.left(end));
    } else if (!last && head.size() <= kDeclaration.size() && kDeclaration.startsWith(head)) {
        return false;  // may still become a declaration
    }
    if (isWindows1252Family(declared)) {
        encoding_ = Encoding::Ansi;
        return true;
    }
    decoder_ = declared.isEmpty() || declared == "utf-8" || declared == "utf8"
                   ? QStringDecoder(QStringConverter::Utf8, kDecoderFlags)
                   : QStringDecoder(declared.constData(), kDecoderFlags);
    if (!decoder_.isValid()) {
        refused_ = true;
        refusal_ = {1, 1,
                    QStringLiteral("codificação '%1' não suportada").arg(QString::fromLatin1(declared))};
        return false;
    }
    encoding_ = Encoding::Decoder;
    return true;
}

std::optional<QString> XmlPrecheck::Decode(QByteArrayView bytes) {
    if (rootStarted_) return QString();
    // A character that does not decode comes out as a null, as a null byte does, which no XML
    // file may hold: the first of them is refused as content in another encoding. What comes
    // before it is checked and read as any other, so the refusal stands where it is, wherever
    // the pieces end.
    QString text = encoding_ == Encoding::Ansi ? fromAnsi(bytes) : decoder_(bytes);
    qsizetype undecodable = text.indexOf(QChar(0));
    if (undecodable >= 0)
        text.truncate(undecodable);
    else if (encoding_ != Encoding::Ansi && decoder_.hasError())
        undecodable = text.size();
    // The two halves of a character may come in two pieces; the reader must get them together.
    if (heldSurrogate_ != 0) {
        text.prepend(QChar(heldSurrogate_));
        heldSurrogate_ = 0;
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        heldSurrogate_ = text.back().unicode();
        text.chop(1);
    }
    const std::int64_t start = consumed_;
    const bool scanned = Scan(text);
    if (scanned && undecodable >= 0) {
        refused_ = true;
        refusal_ = {lines_ + 1, consumed_ - lineStart_ + 1,
                    QStringLiteral("conteúdo em codificação incorreta")};
        refusedAt_ = text.size();
    }
    if (!scanned || undecodable >= 0) {
        text.truncate(refusedAt_);
        beforeRefusal_ = std::exchange(heldTail_, QString()) + std::exchange(heldConstruct_, QString()) +
                         WithoutDropped(std::move(text));
        return std::nullopt;
    }
    if (rootStarted_) text.truncate(rootStartEnd_);
    return HoldTail(GiveOut(WithoutDropped(std::move(text)), start));
}

QString XmlPrecheck::HoldTail(QString text) {
    tailSplit_ = false;
    // What the check has given ends in element text, or after the root.
    const bool inText = state_ == State::Text && !rootStarted_;
    // Qt's reader takes the document for ended when its input runs dry after the root with nothing
    // but blanks, and never looks at a comment or instruction given after that. So what follows
    // the '<' of the last markup waits for more markup or the end: cut there, a markup reads as
    // given whole. One given in part already is not read until it is whole.
    const std::int64_t from = markupStartOut_ + 1;
    if (inText && rootClosed_) {
        tailSplit_ = markupIsConstruct_ && from < givenOut_;
        // All of it waits: appended to, so a long wait costs linear time in all.
        if (from <= givenOut_) {
            heldTail_ += text;
            return {};
        }
    }
    if (!heldTail_.isEmpty()) text.prepend(std::exchange(heldTail_, QString()));
    qsizetype kept = text.size();
    if (inText && rootClosed_) {
        kept = static_cast<qsizetype>(std::min<std::int64_t>(from - givenOut_, text.size()));
    } else if (inText) {
        // Qt's reader, given text in pieces, misses a "]]>" in element text cut between two.
        while (kept > 0 && text.size() - kept < 2 && text[kept - 1] == u']')
            --kept;
    }
    if (kept < text.size()) {
        heldTail_ = text.sliced(kept);
        text.truncate(kept);
    }
    givenOut_ += text.size();
    return text;
}

bool XmlPrecheck::InConstruct() const {
    switch (state_) {
        case State::Open:
        case State::Bang:
        case State::BangDash:
        case State::CdataOpen:
        case State::Comment:
        case State::Pi:
        case State::Cdata:
            return true;
        default:
            return false;
    }
}

QString XmlPrecheck::GiveOut(QString text, std::int64_t start) {
    if (shorten_) return text;
    if (!heldConstruct_.isEmpty()) start = heldFrom_;
    // Where a construct still open is held from. After the root its '<' is given out, so that the
    // reader does not take the document for ended before it.
    const std::int64_t from = constructStart_ + (rootClosed_ ? 1 : 0);
    // All of it held: appended to, so a long one costs linear time in all.
    if (InConstruct() && from <= start) {
        heldConstruct_ += text;
        heldFrom_ = start;
        return {};
    }
    QString out;
    if (heldConstruct_.isEmpty()) {
        out = std::move(text);
    } else {
        heldConstruct_ += text;
        out = std::exchange(heldConstruct_, QString());
    }
    // A construct opened in this piece: only its start, at most this piece, is copied.
    if (InConstruct()) {
        const auto cut = static_cast<qsizetype>(from - start);
        heldConstruct_ = out.sliced(cut);
        heldFrom_ = from;
        out.truncate(cut);
    }
    return out;
}

std::optional<QString> XmlPrecheck::Next(QByteArrayView bytes) {
    if (refused_) return std::nullopt;
    if (encoding_ == Encoding::Undecided) {
        pending_.append(bytes);
        if (!Decide(false)) return refused_ ? std::nullopt : std::optional<QString>(QString());
        const QByteArray start = std::move(pending_);
        pending_.clear();
        return Decode(start);
    }
    return Decode(bytes);
}

std::optional<QString> XmlPrecheck::Finish() {
    if (refused_) return std::nullopt;
    if (rootStarted_) return QString();
    std::optional<QString> text = QString();
    if (encoding_ == Encoding::Undecided) {
        if (!Decide(true)) return std::nullopt;
        const QByteArray start = std::move(pending_);
        pending_.clear();
        text = Decode(start);
        if (!text) return std::nullopt;
    }
    // After the root only comments and processing instructions may be left unfinished at the end,
    // and a reader that stopped at the root never sees them.
    if (rootClosed_ && state_ != State::Text) {
        refused_ = true;
        // A reader counts a final CR on the line it ends, not having seen what would follow it.
        refusal_ = lastCr_ ? XmlRefusal{lines_, consumed_ - crLineStart_ + 1, afterRoot()}
                           : XmlRefusal{lines_ + 1, consumed_ - lineStart_ + 1, afterRoot()};
        beforeRefusal_ =
            *text + std::exchange(heldTail_, QString()) + std::exchange(heldConstruct_, QString());
        return std::nullopt;
    }
    // An unfinished construct and a lone half of a character at the very end: the reader tells
    // what is wrong with them.
    text->append(std::exchange(heldTail_, QString()));
    text->append(std::exchange(heldConstruct_, QString()));
    if (heldSurrogate_ != 0) {
        text->append(QChar(heldSurrogate_));
        heldSurrogate_ = 0;
    }
    return text;
}

void XmlPrecheck::CountLines(QStringView text, qsizetype to, std::int64_t& lines, std::int64_t& lineStart,
                             bool& lastCr) const {
    const QStringView counted = text.first(to);
    const char16_t* chars = counted.utf16();
    // A CR that ended the text before pairs only with an LF right after it.
    if (lastCr && to > 0 && chars[0] != u'\n') lastCr = false;
    if (!lastCr && counted.indexOf(u'\r') < 0) {
        // Only LFs: found by Qt's vectorised search while lines are long, and counted plainly
        // once they come thick (a search per line would cost more than a look at each character).
        constexpr int kProbe = 256;
        for (qsizetype k = 0, found = 0;; ++k) {
            k = counted.indexOf(u'\n', k);
            if (k < 0) return;
            ++lines;
            lineStart = consumed_ + k + 1;
            if (++found == kProbe && k < 32 * kProbe) {
                lines += std::count(chars + k + 1, chars + to, u'\n');
                lineStart = consumed_ + counted.lastIndexOf(u'\n') + 1;
                return;
            }
        }
    }
    for (qsizetype k = 0; k < to; ++k) {
        const char16_t c = chars[k];
        if (c == u'\n' || c == u'\r') {
            if (c == u'\r' || !lastCr) ++lines;
            lineStart = consumed_ + k + 1;
        }
        lastCr = c == u'\r';
    }
}

bool XmlPrecheck::Refuse(QStringView text, qsizetype at, const QString& reason) {
    std::int64_t lines = lines_;
    std::int64_t lineStart = lineStart_;
    bool lastCr = lastCr_;
    CountLines(text, at, lines, lineStart, lastCr);
    refusal_ = {lines + 1, consumed_ + at - lineStart + 1, reason};
    refused_ = true;
    refusedAt_ = at;
    return false;
}

std::int64_t XmlPrecheck::Column(std::int64_t offset, std::int64_t column) const {
    // Only what was left out of the same line before the position moves it.
    const std::int64_t lineStart = offset - column;
    auto it = std::lower_bound(dropped_.begin(), dropped_.end(), lineStart,
                               [](const Dropped& d, std::int64_t at) { return d.at < at; });
    for (; it != dropped_.end() && it->at <= offset; ++it)
        column += it->count;
    return column;
}

void XmlPrecheck::ReadUpTo(std::int64_t offset, std::int64_t lineStart) {
    while (!dropped_.empty() && dropped_.front().at < lineStart)
        dropped_.pop_front();
    // Whatever the reader finds later stands after all those it has passed: one counts for them.
    while (dropped_.size() >= 2 && dropped_[1].at <= offset) {
        dropped_[1].count += dropped_[0].count;
        dropped_.pop_front();
    }
    if (dropped_.empty()) {
        lastOpen_ = false;
        stretchDropped_ = false;
    }
}

void XmlPrecheck::Drop(qsizetype from, qsizetype to) {
    const std::int64_t at = consumed_ + from - droppedTotal_;
    const std::int64_t count = to - from;
    if (stretchDropped_) {
        dropped_.back().count += count;
    } else if (lastOpen_) {
        // Nothing a reader could find fault with stands between the last place and this one: a
        // reader's position is either before both or after both.
        dropped_.back() = {at, dropped_.back().count + count};
        stretchDropped_ = true;
    } else if (dropped_.size() < kMostDropped) {
        dropped_.push_back({at, count});
        lastOpen_ = true;
        stretchDropped_ = true;
    } else {
        return;
    }
    droppedTotal_ += count;
    if (!dropsInPiece_.empty() && dropsInPiece_.back().second == from)
        dropsInPiece_.back().second = to;
    else
        dropsInPiece_.emplace_back(from, to);
}

void XmlPrecheck::EndStretch(bool lineEnd) {
    // No position of a reader after a line end stands on the line of what was left out, and none
    // before it: nothing since could be found fault with.
    if (lineEnd && lastOpen_) {
        dropped_.pop_back();
        lastOpen_ = false;
    }
    stretchKept_ = false;
    stretchDropped_ = false;
}

void XmlPrecheck::NoteInConstruct(char16_t c, bool fault, bool lastOfPiece) {
    if (c == u'\r' && lastOfPiece) {
        // A reader counts a CR at the very end of what it has on its line, until it sees what
        // follows: a file that ends there has its fault on that line. A place kept for nothing
        // costs nothing else.
        EndStretch(false);
        lastOpen_ = false;
        return;
    }
    const bool lineEnd = c == u'\n' || c == u'\r';
    EndStretch(lineEnd);
    // A character a reader may refuse: what comes after it is counted apart.
    if (!lineEnd && (fault || !isPlain(c))) lastOpen_ = false;
}

char16_t XmlPrecheck::ConstructMark() const {
    return state_ == State::Comment ? u'-' : state_ == State::Cdata ? u']' : u'?';
}

qsizetype XmlPrecheck::NextMark(QStringView text, qsizetype from) const {
    const qsizetype n = text.size();
    const char16_t* chars = text.utf16();
    const char16_t mark = ConstructMark();
    // A mark counts where what follows it may make it end or spoil the construct, or is not here
    // yet: "--", "?>", "]]>".
    const auto counts = [&](qsizetype at) {
        if (at + 1 >= n) return true;
        switch (state_) {
            case State::Comment:
                return chars[at + 1] == u'-';
            case State::Pi:
                return chars[at + 1] == u'>';
            default:
                return chars[at + 1] == u']' && (at + 2 >= n || chars[at + 2] == u'>');
        }
    };
    for (qsizetype at = from;;) {
        at = text.indexOf(QChar(mark), at);
        if (at < 0) return n;
        if (counts(at)) return at;
        // Marks come thick where they come: a plain look costs less there than a search.
        for (const qsizetype stop = std::min(n, at + 64); ++at < stop;) {
            if (chars[at] == mark && counts(at)) return at;
        }
    }
}

void XmlPrecheck::Shorten(QStringView text, qsizetype from, qsizetype to) {
    const char16_t* chars = text.utf16();
    const qsizetype n = text.size();
    qsizetype j = from;
    if (state_ == State::Pi) {
        // The name is read whole: a reader reads the XML declaration's data as attributes. So are
        // the blanks after it, whose line ends a reader counts otherwise than the data's.
        for (; j < to && piPart_ != PiPart::Data; ++j) {
            const char16_t c = chars[j];
            if (piPart_ == PiPart::Name) {
                if (isXmlSpace(c)) {
                    piPart_ = PiPart::Blanks;
                } else {
                    if (piName_ < 3) piXml_ = piXml_ && (c | 0x20) == u"xml"[piName_];
                    ++piName_;
                }
            } else if (!isXmlSpace(c)) {
                piPart_ = PiPart::Data;
                break;
            }
        }
        if (piPart_ != PiPart::Data || piXml_) return;
    }
    const char16_t mark = ConstructMark();
    while (j < to) {
        if (!isPlain(chars[j])) {
            // An LF with no place open on its line only ends the stretch: the common case, taken
            // at once for text of short lines.
            if (chars[j] == u'\n' && !lastOpen_) {
                stretchKept_ = false;
                stretchDropped_ = false;
            } else {
                NoteInConstruct(chars[j], false, j + 1 == n);
            }
            ++j;
            continue;
        }
        // What is kept of a stretch ends with a character that is not the mark, so that no mark
        // kept meets one after what is left out.
        qsizetype k = j;
        if (!stretchKept_) {
            while (k < to && chars[k] == mark)
                ++k;
            if (k < to && isPlain(chars[k])) {
                ++k;
                stretchKept_ = true;
            }
        }
        qsizetype end = k;
        while (end < to && isPlain(chars[end]))
            ++end;
        if (k < end) Drop(k, end);
        j = end;
    }
}

QString XmlPrecheck::WithoutDropped(QString text) {
    if (dropsInPiece_.empty()) return text;
    QString out;
    qsizetype left = 0;
    for (const auto& [from, to] : dropsInPiece_)
        left += to - from;
    out.reserve(text.size() - left);
    qsizetype at = 0;
    for (const auto& [from, to] : dropsInPiece_) {
        out.append(QStringView(text).sliced(at, from - at));
        at = to;
    }
    out.append(QStringView(text).sliced(at));
    return out;
}

bool XmlPrecheck::Scan(QStringView text) {
    const qsizetype n = text.size();
    dropsInPiece_.clear();
    // A reader holds each text, value, comment or instruction whole, however long.
    const auto tooLong = [&](qsizetype more) {
        length_ += more;
        return limits_.textLength >= 0 && length_ > limits_.textLength;
    };
    const auto longText = [&] {
        return QStringLiteral("texto, valor ou comentário com mais de %1 caracteres").arg(limits_.textLength);
    };
    qsizetype i = 0;
    while (i < n) {
        // Most of a file is text and attribute values: they are skipped at once.
        if (state_ == State::Text || state_ == State::Quote || state_ == State::EndTag) {
            const char16_t wanted = state_ == State::Text ? u'<' : state_ == State::Quote ? quote_ : u'>';
            const qsizetype at = text.indexOf(QChar(wanted), i);
            if (state_ == State::Text && rootClosed_) {
                // A reader may stop at the root's end; what follows is checked here.
                const char16_t* chars = text.utf16();
                const qsizetype end = at < 0 ? n : at;
                const char16_t* other = std::find_if_not(chars + i, chars + end, isXmlSpace);
                if (other != chars + end) return Refuse(text, other - chars, afterRoot());
            }
            if (state_ != State::EndTag && tooLong((at < 0 ? n : at) - i)) return Refuse(text, i, longText());
            if (at < 0) break;
            if (state_ == State::EndTag && --depth_ == 0) rootClosed_ = true;
            if (state_ == State::Text) {
                constructStart_ = consumed_ + at;
                markupStartOut_ = constructStart_ - droppedTotal_;
            }
            state_ = state_ == State::Text ? State::Open : state_ == State::Quote ? State::Tag : State::Text;
            run_ = 0;
            length_ = 0;
            i = at + 1;
            continue;
        }
        // Comments, sections and instructions too, up to the next character that may end them.
        if (run_ == 0 && (state_ == State::Comment || state_ == State::Cdata || state_ == State::Pi)) {
            const qsizetype at = NextMark(text, i);
            if (tooLong(at - i)) return Refuse(text, i, longText());
            if (shorten_) Shorten(text, i, at);
            if (at == n) break;
            if (shorten_) EndStretch(false);
            i = at;
        }
        const char16_t c = text[i].unicode();
        switch (state_) {
            case State::Open:
                markupIsConstruct_ = c == u'!' || c == u'?';
                if (c == u'!') {
                    state_ = State::Bang;
                } else if (c == u'?') {
                    state_ = State::Pi;
                    piName_ = 0;
                    piXml_ = true;
                    piPart_ = PiPart::Name;
                } else if (rootClosed_) {
                    return Refuse(text, i, afterRoot());
                } else if (c == u'/') {
                    state_ = State::EndTag;
                } else {
                    if (++depth_ > limits_.depth) {
                        return Refuse(
                            text, i,
                            QStringLiteral("elementos aninhados em mais de %1 níveis").arg(limits_.depth));
                    }
                    if (limits_.elements >= 0 && ++elements_ > limits_.elements)
                        return Refuse(text, i, QStringLiteral("mais de %1 elementos").arg(limits_.elements));
                    elementAttributes_ = 0;
                    state_ = State::Tag;
                }
                break;
            case State::Tag:
                if (c == u'"' || c == u'\'') {
                    quote_ = c;
                    state_ = State::Quote;
                } else if (c == u'=') {
                    if (++elementAttributes_ > limits_.attributesPerElement) {
                        return Refuse(text, i,
                                      QStringLiteral("elemento com mais de %1 atributos")
                                          .arg(limits_.attributesPerElement));
                    }
                    if (limits_.attributes >= 0 && ++attributes_ > limits_.attributes)
                        return Refuse(text, i,
                                      QStringLiteral("mais de %1 atributos").arg(limits_.attributes));
                } else if (c == u'>') {
                    // Only the root's start tag ends at level 1.
                    if (endAtRootStart_ && depth_ == 1) {
                        rootStarted_ = true;
                        rootStartEnd_ = i + 1;
                        return true;
                    }
                    // "/>" closes the element it opened.
                    if (run_ != 0 && --depth_ == 0) rootClosed_ = true;
                    state_ = State::Text;
                }
                run_ = c == u'/' ? 1 : 0;
                break;
            case State::Bang:
                if (c == u'-') {
                    state_ = State::BangDash;
                } else if (c == u'[') {
                    if (rootClosed_) return Refuse(text, i, afterRoot());
                    state_ = State::CdataOpen;
                } else if (c == u'D') {
                    return Refuse(text, i, QStringLiteral("DOCTYPE não é permitido"));
                } else {
                    state_ = State::Text;  // no XML: the reader says so
                }
                break;
            case State::BangDash:
                state_ = c == u'-' ? State::Comment : State::Text;
                break;
            case State::CdataOpen: {
                static constexpr char16_t kCdata[] = u"CDATA[";
                if (c != kCdata[run_]) {
                    state_ = State::Text;
                } else if (++run_ == 6) {
                    state_ = State::Cdata;
                    run_ = 0;
                }
                break;
            }
            case State::Cdata:
            case State::Comment: {
                // Ended by "]]>" and "-->" respectively.
                const char16_t mark = state_ == State::Cdata ? u']' : u'-';
                if (tooLong(1)) return Refuse(text, i, longText());
                // "--" is refused in a comment but where it ends it.
                if (shorten_)
                    NoteInConstruct(c, state_ == State::Comment && c == mark && run_ != 0, i + 1 == n);
                if (c == mark) {
                    ++run_;
                } else {
                    if (c == u'>' && run_ >= 2) {
                        state_ = State::Text;
                        length_ = 0;
                        lastOpen_ = false;  // what follows may be found fault with
                    }
                    run_ = 0;
                }
                break;
            }
            case State::Pi:
                if (tooLong(1)) return Refuse(text, i, longText());
                if (shorten_) NoteInConstruct(c, false, i + 1 == n);
                if (c == u'>' && run_ != 0) {
                    state_ = State::Text;
                    length_ = 0;
                    lastOpen_ = false;  // what follows may be found fault with
                }
                run_ = c == u'?' ? 1 : 0;
                break;
            case State::Text:
            case State::Quote:
            case State::EndTag:
                break;
        }
        ++i;
    }
    const std::int64_t lineStartBefore = lineStart_;
    CountLines(text, n, lines_, lineStart_, lastCr_);
    if (lastCr_ && n > 0) {
        const char16_t* chars = text.utf16();
        qsizetype k = n - 1;
        while (k > 0 && chars[k - 1] != u'\n' && chars[k - 1] != u'\r')
            --k;
        crLineStart_ = k > 0 ? consumed_ + k : lineStartBefore;
    }
    consumed_ += n;
    return true;
}

}  // namespace platform
