#include "app/tree/ProjectFile.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/HexText.h"
#include "platform/InputFile.h"
#include "platform/XmlPrecheck.h"

namespace project_file {

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>\n";

// Far above what the writer makes of any real site (10,000 controllers of 4 KiB take 83 MB), so
// whatever was saved opens; read in pieces, the file costs time, not memory.
constexpr qint64 kMaxFileSize = qint64{1} << 30;
// Every equipment read holds a whole block, whatever its text: their sum is bounded by what the
// largest file could carry.
constexpr std::uint64_t kMaxDataSize = kMaxFileSize / 2;
// Projects are read, and written, in pieces of these sizes, so memory follows what is built, not
// the file. Pieces read stay below the size the allocator maps afresh for every allocation.
constexpr qsizetype kReadPiece = 64 * 1024;
constexpr qsizetype kWritePiece = 1 << 20;
// Projects carry eight attributes an element and four levels; their longest text is the block of
// the largest template. Other elements may be any number: they are read past, never kept.
constexpr platform::XmlLimits kLimits{.textLength = 2 * std::int64_t{Equipamento::kMaxBlockSize}};

// ---- Writing

constexpr bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The text without the characters an XML 1.0 document cannot hold (control characters, unpaired
// surrogates, U+FFFE and U+FFFF): a device can report a location with them.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[i + 1];
            ++i;
        } else if (!c.isSurrogate() && isXmlChar(c.unicode())) {
            out += c;
        }
    }
    return out;
}

// Writes the document in pieces to a sink. By hand rather than through Qt's writer, which takes
// several times as long as writing the file itself; the bytes are the same: UTF-8, in attribute
// values "<", ">", "&", '"', tab, line feed and carriage return escaped. Each element is written
// into room reserved for its longest form, so the thousands of small values of a large project
// cost no check each.
//
// Without a sink it only measures: the same markup is laid out, but texts and blocks are counted,
// not written, so a project is measured in a pass over its texts alone.
class DocumentWriter {
public:
    using Sink = std::function<void(QByteArrayView)>;

    explicit DocumentWriter(Sink sink) : sink_(std::move(sink)) { out_.reserve(2 * kWritePiece); }

    // Raises platform::Error for an equipment without block, before anything of it is written,
    // and whatever the sink raises.
    void Write(const Redes& redes) {
        out_ += kDeclaration;
        out_ += "<projeto><redes>";
        figures_.elements += 2;
        for (const auto& rede : redes)
            WriteRede(*rede);
        out_ += "</redes></projeto>\n";
        Flush();
    }

    // What was measured; a writer counts the same but for the longest value.
    const Figures& Measured() const { return figures_; }

private:
    bool Measuring() const { return !sink_; }

    // The most characters a text takes: six for an escaped character, UTF-8 taking no more.
    std::size_t Room(const QString& text) const {
        return Measuring() ? 0 : 6 * static_cast<std::size_t>(text.size());
    }
    std::size_t Room(std::span<const std::uint8_t> bytes) const { return Measuring() ? 0 : 2 * bytes.size(); }

    char* Reserve(std::size_t room) {
        const std::size_t start = out_.size();
        out_.resize(start + room);
        return out_.data() + start;
    }
    void Release(const char* end) { out_.resize(static_cast<std::size_t>(end - out_.data())); }

    void Flush() {
        figures_.bytes += out_.size();
        if (sink_) sink_(QByteArrayView(out_.data(), static_cast<qsizetype>(out_.size())));
        out_.clear();  // keeps the allocation
    }

    // One attribute value of that many characters in the file.
    void Value(std::uint64_t characters) {
        figures_.longestValue = std::max(figures_.longestValue, characters);
    }

    char* Hex(char* p, std::span<const std::uint8_t> bytes) {
        if (!Measuring()) return platform::writeHexText(p, bytes);
        figures_.bytes += 2 * bytes.size();
        Value(2 * bytes.size());
        return p;
    }

    void WriteRede(const Rede& rede) {
        const auto settings = rede.configs ? rede.configs->Bytes() : std::span<const std::uint8_t>();
        char* p = Reserve(64 + Room(rede.desc) + Room(rede.nome) + Room(rede.dll) + Room(settings));
        p = Put(p, "<rede desc=\"");
        p = Text(p, rede.desc);
        p = Put(p, "\" nome=\"");
        p = Text(p, rede.nome);
        p = Put(p, "\" dll=\"");
        p = Text(p, rede.dll);
        p = Put(p, "\" configs=\"");
        p = Hex(p, settings);
        ++figures_.elements;
        figures_.attributes += 4;
        const bool empty = !rede.equips || rede.equips->Count() == 0;
        p = empty ? Put(p, "\"/>") : Put(p, "\"><equips>");
        Release(p);
        if (empty) return;
        ++figures_.elements;
        for (std::uint32_t i = 0; i < rede.equips->Count(); ++i)
            WriteEquip(*rede.equips->Get(i));
        out_ += "</equips></rede>";
    }

    void WriteEquip(const Equipamento& e) {
        const ObjetoDados* block = e.GetBlock();
        if (!block) throw platform::Error(QStringLiteral("O equipamento não tem bloco de dados."));
        const QString& addressText = e.IsAddressSet() ? e.addressText : kNoText;
        char* p = Reserve(160 + Room(e.name) + Room(addressText) + Room(e.location) + Room(block->Bytes()));
        p = Put(p, "<equip nome=\"");
        p = Text(p, e.name);
        p = Put(p, "\" end_string=\"");
        p = Text(p, addressText);
        p = Put(p, "\" end=\"");
        p = Number(p, e.IsAddressSet() ? e.GetAddress() : -1);
        p = Put(p, "\" local=\"");
        p = Text(p, e.location);
        p = Put(p, "\" id=\"");
        p = Number(p, e.equipId);
        p = Put(p, "\" v_dados=\"");
        p = Number(p, e.dataVersion);
        p = Put(p, "\" tam_bloco=\"");
        p = Number(p, e.GetBlockSize());
        p = Put(p, "\" configs=\"");
        p = Hex(p, block->Bytes());
        p = Put(p, "\"/>");
        Release(p);
        ++figures_.elements;
        figures_.attributes += 8;
        figures_.data += block->Size();
        if (out_.size() >= kWritePiece) Flush();
    }

    template <std::size_t N>
    static char* Put(char* p, const char (&literal)[N]) {
        std::memcpy(p, literal, N - 1);
        return p + N - 1;
    }

    template <class T>
    static char* Number(char* p, T value) {
        return std::to_chars(p, p + 11, value).ptr;
    }

    // The escape of a character an attribute value cannot hold as it is; empty for any other.
    static constexpr std::string_view Escape(char16_t c) {
        switch (c) {
            case u'<':
                return "&lt;";
            case u'>':
                return "&gt;";
            case u'&':
                return "&amp;";
            case u'"':
                return "&quot;";
            case u'\t':
                return "&#9;";
            case u'\n':
                return "&#10;";
            case u'\r':
                return "&#13;";
            default:
                return {};
        }
    }

    static constexpr bool Plain(char16_t c) {
        return c >= 0x20 && c < 0x7F && c != u'<' && c != u'>' && c != u'&' && c != u'"';
    }

    char* Text(char* p, const QString& value) {
        const auto* chars = reinterpret_cast<const char16_t*>(value.utf16());
        const auto* end = chars + value.size();
        if (Measuring()) {
            MeasureText(chars, end);
            return p;
        }
        // Most texts are printable ASCII without markup: copied as they stand.
        char* const start = p;
        for (; chars != end && Plain(*chars); ++chars)
            *p++ = static_cast<char>(*chars);
        return chars == end ? p : Escaped(start, value);
    }

    // What Escaped writes of the value: octets, and the characters a reader counts (UTF-16).
    void MeasureText(const char16_t* chars, const char16_t* end) {
        // What each ASCII character takes, as written and as a reader counts it alike: a table, as
        // a value may be millions of characters long.
        static constexpr auto kAscii = [] {
            std::array<std::uint8_t, 0x80> sizes{};
            for (char16_t c = 0; c < 0x80; ++c)
                sizes[c] = !Escape(c).empty() ? static_cast<std::uint8_t>(Escape(c).size())
                           : isXmlChar(c)     ? 1
                                              : 0;
            return sizes;
        }();
        std::uint64_t ascii = 0;
        std::uint64_t octets = 0;
        std::uint64_t characters = 0;
        for (; chars != end; ++chars) {
            const char16_t c = *chars;
            if (c < 0x80) {
                ascii += kAscii[c];
            } else if (QChar::isHighSurrogate(c) && chars + 1 != end && QChar::isLowSurrogate(chars[1])) {
                octets += 4;
                characters += 2;
                ++chars;
            } else if (!QChar::isSurrogate(c) && isXmlChar(c)) {
                octets += c < 0x800 ? 2 : 3;
                ++characters;
            }
        }
        figures_.bytes += ascii + octets;
        Value(ascii + characters);
    }

    static char* Escaped(char* p, const QString& value) {
        const QString text = xmlText(value);
        qsizetype from = 0;
        const auto plain = [&](qsizetype to) {
            const QByteArray utf8 = QStringView(text).sliced(from, to - from).toUtf8();
            std::memcpy(p, utf8.constData(), static_cast<std::size_t>(utf8.size()));
            p += utf8.size();
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const std::string_view escaped = Escape(text[i].unicode());
            if (escaped.empty()) continue;
            plain(i);
            std::memcpy(p, escaped.data(), escaped.size());
            p += escaped.size();
            from = i + 1;
        }
        plain(text.size());
        return p;
    }

    inline static const QString kNoText;
    Sink sink_;
    std::string out_;
    Figures figures_;
};

// ---- Reading

// The file is no project: the reason, for logs.
struct XmlFailure {
    QString reason;
};

// The project cannot be read whole: the reason, for logs.
struct ReadError {
    QString reason;
};

// The template of the equipment is not installed: the user's message, and the project is dropped.
struct MissingTemplateError {
    QString message;
};

std::optional<std::uint64_t> digits(QStringView text) {
    // Only plain decimal digits: no blanks, no sign, no hexadecimal, no exponent.
    if (text.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        if (value > UINT32_MAX + std::uint64_t{1}) return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> unsignedDecimal(QStringView text) {
    const auto v = digits(text);
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> signedDecimal(QStringView text) {
    const bool negative = text.startsWith(u'-');
    const auto v = digits(negative ? text.mid(1) : text);
    if (!v) return std::nullopt;
    if (negative) {
        if (*v > std::uint64_t{INT32_MAX} + 1) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(*v));
    }
    if (*v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// One element's attributes, as the start tag gave them.
class Attributes {
public:
    explicit Attributes(const QXmlStreamReader& reader)
        : attributes_(reader.attributes()),
          element_(reader.qualifiedName().toString()),
          line_(reader.lineNumber()) {}

    // A missing attribute is told from an empty one.
    QStringView Text(const QString& name) const {
        if (!attributes_.hasAttribute(name))
            throw ReadError{QStringLiteral("Atributo '%1' ausente em '%2'%3").arg(name, element_, Where())};
        return attributes_.value(name);
    }

    template <class T>
    T Number(const QString& name, std::optional<T> (*parse)(QStringView)) const {
        const QStringView text = Text(name);
        const auto v = parse(text);
        if (!v) {
            throw ReadError{QStringLiteral("Atributo '%1' de '%2'%3 não é um número: '%4'")
                                .arg(name, element_, Where(), text.toString())};
        }
        return *v;
    }

    // An attribute that is only shown; empty when missing.
    QString Optional(const QString& name) const { return attributes_.value(name).toString(); }

    QString Where() const { return QStringLiteral(" (linha %1)").arg(line_); }

private:
    QXmlStreamAttributes attributes_;
    QString element_;
    qint64 line_;
};

ListaTemplatesGlobal& catalogue() {
    try {
        return *ListaTemplatesGlobal::Instance();
    } catch (const platform::Error&) {
        // A file of the folder that could not be used is named when the catalogue is built; the
        // catalogue holds every other one.
        return *ListaTemplatesGlobal::Instance();
    }
}

// Gives the file's next piece; an empty one at the end. Raises XmlFailure when it cannot be read.
using Pieces = std::function<QByteArray()>;

// One pass over a project file. The XML reader takes the file a piece at a time, each piece checked
// first, so nothing of the document is kept but the networks and equipment built from it. The
// whole file is read even after the project failed, so that a file that is no project tells so
// whatever it held before.
class Reader {
public:
    Reader(Pieces pieces, const InterfaceMaker& makeInterface)
        : pieces_(std::move(pieces)), makeInterface_(makeInterface), precheck_(kLimits) {
        precheck_.ShortenLongConstructs();
    }

    ReadResult Run() {
        ReadResult result;
        result.status = ReadStatus::Ok;
        try {
            try {
                ReadDocument(result.redes);
            } catch (const MissingTemplateError& e) {
                result.status = ReadStatus::MissingTemplate;
                result.message = e.message;
                result.redes.clear();
            } catch (const ReadError& e) {
                result.status = ReadStatus::Failed;
                result.message = e.reason;
            } catch (const platform::Error& e) {
                result.status = ReadStatus::Failed;
                result.message = e.message();
            } catch (const std::exception& e) {
                result.status = ReadStatus::Failed;
                result.message = QString::fromUtf8(e.what());
            }
            ReadToTheEnd();
        } catch (const XmlFailure& e) {
            ReadResult invalid;
            invalid.status = ReadStatus::InvalidFile;
            invalid.message = e.reason;
            return invalid;
        }
        return result;
    }

private:
    // The next token, the reader fed from the file as it runs dry. Raises XmlFailure.
    QXmlStreamReader::TokenType Next() {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token != QXmlStreamReader::Invalid) {
                tokenEnd_ = reader_.characterOffset();
                tokenLineStart_ = tokenEnd_ - reader_.columnNumber();
                return token;
            }
            if (reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError || ended_) {
                // The check refused what comes after all the reader had: only a fault of the
                // reader's own stands before it.
                if (refusal_ && reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    throw *refusal_;
                throw XmlFailure{QStringLiteral("Linha %1, coluna %2: %3")
                                     .arg(reader_.lineNumber())
                                     .arg(precheck_.Column(reader_.characterOffset(), reader_.columnNumber()))
                                     .arg(reader_.errorString())};
            }
            Feed();
        }
    }

    // Qt's reader scans an unfinished comment, instruction or section again from its start each
    // time it reads on, so it is read only once such a construct has all come.
    void Feed() {
        // Every token before the one cut off was read without fault.
        precheck_.ReadUpTo(tokenEnd_, tokenLineStart_);
        do {
            const QByteArray piece = pieces_();
            ended_ = piece.isEmpty();
            const std::optional<QString> text = ended_ ? precheck_.Finish() : precheck_.Next(piece);
            if (!text) {
                // What came before the refusal is read first.
                refusal_ = Refused();
                reader_.addData(precheck_.TakeBeforeRefusal());
                ended_ = true;
                return;
            }
            reader_.addData(*text);
        } while (!ended_ && precheck_.InsideConstruct());
    }

    XmlFailure Refused() const {
        const platform::XmlRefusal& r = precheck_.Refusal();
        return {QStringLiteral("Linha %1, coluna %2: %3").arg(r.line).arg(r.column).arg(r.reason)};
    }

    // Passes over the rest of the current element, its end included.
    void SkipElement() {
        for (int depth = 1; depth > 0;) {
            const auto token = Next();
            if (token == QXmlStreamReader::StartElement) ++depth;
            if (token == QXmlStreamReader::EndElement) --depth;
        }
    }

    // The rest of the document, read only to know it is well-formed, then any rest of the file
    // behind it through the check.
    void ReadToTheEnd() {
        while (Next() != QXmlStreamReader::EndDocument) {
        }
        if (refusal_) throw *refusal_;
        while (!ended_) {
            // What follows reaches no reader.
            precheck_.ReadUpTo(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
            const QByteArray piece = pieces_();
            ended_ = piece.isEmpty();
            if (!(ended_ ? precheck_.Finish() : precheck_.Next(piece))) throw Refused();
        }
    }

    // Up to the end of the first "redes" of the root, whatever the root's name.
    void ReadDocument(Redes& redes) {
        QXmlStreamReader::TokenType token;
        while ((token = Next()) != QXmlStreamReader::StartElement) {
            if (token == QXmlStreamReader::EndDocument) return;
        }
        while ((token = Next()) != QXmlStreamReader::EndElement) {
            if (token != QXmlStreamReader::StartElement) continue;
            if (reader_.qualifiedName() != u"redes") {
                SkipElement();
                continue;
            }
            // Every element counts as a network, whatever its name; comments and processing
            // instructions do not.
            while ((token = Next()) != QXmlStreamReader::EndElement) {
                // A network joins only once read completely.
                if (token == QXmlStreamReader::StartElement) redes.push_back(ReadRede());
            }
            return;
        }
    }

    std::unique_ptr<Rede> ReadRede() {
        const Attributes a(reader_);
        auto rede = std::make_unique<Rede>();
        rede->desc = a.Text(QStringLiteral("desc")).toString();
        rede->nome = a.Text(QStringLiteral("nome")).toString();
        rede->dll = a.Text(QStringLiteral("dll")).toString();
        rede->iface = makeInterface_(rede->dll);
        if (!rede->iface)
            throw ReadError{QStringLiteral("Interface '%1' não carregada%2").arg(rede->dll, a.Where())};
        rede->configs = std::make_unique<InterfaceConfigs>();
        rede->configs->FromHex(a.Text(QStringLiteral("configs")).toString());
        // A block the plug-in refuses leaves the interface unconfigured; connecting then tells why.
        rede->iface->SetConfigs(rede->configs.get());
        bool equipsRead = false;
        QXmlStreamReader::TokenType token;
        while ((token = Next()) != QXmlStreamReader::EndElement) {
            if (token != QXmlStreamReader::StartElement) continue;
            if (equipsRead || reader_.qualifiedName() != u"equips") {
                SkipElement();
                continue;
            }
            equipsRead = true;
            while ((token = Next()) != QXmlStreamReader::EndElement) {
                if (token != QXmlStreamReader::StartElement) continue;
                rede->equips->Add(ReadEquip());
                SkipElement();
            }
        }
        return rede;
    }

    std::unique_ptr<Equipamento> ReadEquip() {
        const Attributes a(reader_);
        auto equip = std::make_unique<Equipamento>();
        equip->addressText = a.Text(QStringLiteral("end_string")).toString();
        equip->SetAddress(a.Number(QStringLiteral("end"), signedDecimal));
        equip->location = a.Text(QStringLiteral("local")).toString();
        equip->equipId = a.Number(QStringLiteral("id"), unsignedDecimal);
        equip->dataVersion = a.Number(QStringLiteral("v_dados"), unsignedDecimal);

        const std::shared_ptr<const Equipamento>& source =
            TemplateOf(*equip, a.Optional(QStringLiteral("nome")));
        if (!source->GetBlock()) {
            throw ReadError{QStringLiteral("Modelo do equipamento%1 não pôde ser lido: %2")
                                .arg(a.Where(), source->GetLoadError())};
        }
        // However short its text, every equipment holds a whole block: their sum is bounded by
        // what the largest file could carry, so a few octets of file never claim megabytes each.
        dataSize_ += source->GetBlockSize();
        if (dataSize_ > kMaxDataSize) {
            throw ReadError{QStringLiteral("Os equipamentos somam mais de %1 bytes de dados%2")
                                .arg(kMaxDataSize)
                                .arg(a.Where())};
        }
        // A template that loads only in part still gives a block, and the equipment keeps what it
        // built.
        equip->LoadTemplateFrom(source);
        // A short or malformed text fills what it can; the rest keeps the template's zeros.
        equip->DataFromHex(a.Text(QStringLiteral("configs")));
        equip->modified = false;
        equip->commOk = true;
        return equip;
    }

    // The template of (equipId, dataVersion), read once per open: the catalogue asked and the file
    // read (or taken from the cache) for its first equipment only.
    const std::shared_ptr<const Equipamento>& TemplateOf(const Equipamento& equip, const QString& nome) {
        const std::pair key{equip.equipId, equip.dataVersion};
        auto found = templates_.find(key);
        if (found != templates_.end()) return found->second;
        const auto entry = catalogue().Find(equip.equipId, equip.dataVersion);
        if (!entry) {
            // The name is only for this message: the template gives the equipment its name.
            throw MissingTemplateError{
                QStringLiteral("O equipamento '") + nome + QStringLiteral(" (', endereço: ") +
                equip.addressText + QStringLiteral("; ID: ") + QString::number(equip.equipId) +
                QStringLiteral("; versão: ") + QString::number(equip.dataVersion) +
                QStringLiteral(") não possui template e não é possível ser carregado.")};
        }
        auto loaded = std::make_shared<Equipamento>();
        loaded->LoadTemplate(entry->fileName, false);
        return templates_.emplace(key, std::move(loaded)).first->second;
    }

    Pieces pieces_;
    const InterfaceMaker& makeInterface_;
    platform::XmlPrecheck precheck_;
    QXmlStreamReader reader_;
    bool ended_ = false;
    std::optional<XmlFailure> refusal_;  // by the check, told once the reader has read up to it
    qint64 tokenEnd_ = 0;                // where the last token read ended, and its line started
    qint64 tokenLineStart_ = 0;
    std::uint64_t dataSize_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<const Equipamento>> templates_;
};

ReadResult invalid(const QString& reason) {
    ReadResult r;
    r.status = ReadStatus::InvalidFile;
    r.message = reason;
    return r;
}

}  // namespace

Figures Measure(const Redes& redes) {
    DocumentWriter writer(nullptr);
    writer.Write(redes);
    return writer.Measured();
}

std::optional<QString> Oversize(const Figures& figures) {
    const auto megabytes = [](std::uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; };
    const auto over = [](std::uint64_t value, std::int64_t limit) {
        return limit >= 0 && value > static_cast<std::uint64_t>(limit);
    };
    QString why;
    if (over(figures.bytes, kMaxFileSize)) {
        why = QStringLiteral("o arquivo teria %1 MB, e só se abre um projeto de até %2 MB.")
                  .arg(megabytes(figures.bytes))
                  .arg(megabytes(kMaxFileSize));
    } else if (over(figures.data, kMaxDataSize)) {
        why = QStringLiteral(
                  "os blocos de dados dos equipamentos somam %1 MB, e só se abre um projeto de até "
                  "%2 MB de dados.")
                  .arg(megabytes(figures.data))
                  .arg(megabytes(kMaxDataSize));
    } else if (over(figures.longestValue, kLimits.textLength)) {
        why = QStringLiteral(
                  "um nome, endereço ou local teria %1 caracteres no arquivo, e só se abre um "
                  "projeto de textos de até %2 caracteres.")
                  .arg(figures.longestValue)
                  .arg(kLimits.textLength);
    } else if (over(figures.elements, kLimits.elements) || over(figures.attributes, kLimits.attributes)) {
        why = QStringLiteral(
                  "o arquivo teria %1 elementos e %2 atributos, e só se abre um projeto de até %3 "
                  "elementos e %4 atributos.")
                  .arg(figures.elements)
                  .arg(figures.attributes)
                  .arg(kLimits.elements)
                  .arg(kLimits.attributes);
    } else {
        return std::nullopt;
    }
    return QStringLiteral("O projeto não foi salvo: ") + why +
           QStringLiteral(" Divida-o em projetos menores; o arquivo anterior foi mantido.");
}

std::optional<QString> TooLargeToOpen(const Redes& redes) {
    try {
        return Oversize(Measure(redes));
    } catch (const platform::Error&) {
        // A project that cannot be written at all: the writer tells.
        return std::nullopt;
    }
}

QByteArray ToXml(const Redes& redes) {
    QByteArray bytes;
    DocumentWriter([&bytes](QByteArrayView piece) { bytes += piece; }).Write(redes);
    return bytes;
}

bool Write(const QString& path, const Redes& redes, QString* error) {
    try {
        // Refused before anything is written: the file that was there stays.
        if (const auto tooLarge = Oversize(Measure(redes))) throw platform::Error(*tooLarge);
        platform::AtomicFile file(path);
        DocumentWriter([&file](QByteArrayView piece) { file.Write(piece); }).Write(redes);
        file.Commit();
    } catch (const platform::Error& e) {
        if (error) *error = e.message();
        return false;
    }
    return true;
}

ReadResult Read(const QString& path, const InterfaceMaker& makeInterface) {
    platform::InputFile file(path);
    if (!file.IsOpen()) return invalid(file.ErrorText());
    if (file.Size() > kMaxFileSize)
        return invalid(QStringLiteral("Projeto maior que o máximo de %1 bytes").arg(kMaxFileSize));
    qint64 total = 0;
    return Reader(
               [&]() -> QByteArray {
                   QByteArray piece = file.Read(kReadPiece);
                   if (file.Error() != 0) throw XmlFailure{file.ErrorText()};
                   // A file that grew while it was read is refused all the same.
                   total += piece.size();
                   if (total > kMaxFileSize)
                       throw XmlFailure{
                           QStringLiteral("Projeto maior que o máximo de %1 bytes").arg(kMaxFileSize)};
                   return piece;
               },
               makeInterface)
        .Run();
}

ReadResult ReadBytes(const QByteArray& bytes, const InterfaceMaker& makeInterface, qsizetype pieceSize) {
    if (bytes.size() > kMaxFileSize)
        return invalid(QStringLiteral("Projeto maior que o máximo de %1 bytes").arg(kMaxFileSize));
    if (pieceSize <= 0) pieceSize = kReadPiece;
    qsizetype at = 0;
    return Reader(
               [&] {
                   const QByteArray piece = bytes.sliced(at, std::min(pieceSize, bytes.size() - at));
                   at += piece.size();
                   return piece;
               },
               makeInterface)
        .Run();
}

}  // namespace project_file
