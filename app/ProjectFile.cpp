#include "app/ProjectFile.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <exception>
#include <optional>

#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateFile.h"
#include "platform/Errors.h"

namespace project_file {

namespace {

// A site with thousands of controllers fits well below this; a larger file is refused before its
// document is built.
constexpr std::uint32_t kMaxFileSize = 64u * 1024 * 1024;

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>\n";

// ---- Writing

bool isXmlChar(char32_t c) {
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

void writeEquip(QXmlStreamWriter& w, const Equipamento& e) {
    // Read before anything is written: an equipment without block fails the whole document.
    const QString configs = e.DataToHex();
    w.writeStartElement(QStringLiteral("equip"));
    w.writeAttribute(QStringLiteral("nome"), xmlText(e.name));
    w.writeAttribute(QStringLiteral("end_string"), e.IsAddressSet() ? xmlText(e.addressText) : QString());
    w.writeAttribute(QStringLiteral("end"), QString::number(e.IsAddressSet() ? e.GetAddress() : -1));
    w.writeAttribute(QStringLiteral("local"), xmlText(e.location));
    w.writeAttribute(QStringLiteral("id"), QString::number(e.equipId));
    w.writeAttribute(QStringLiteral("v_dados"), QString::number(e.dataVersion));
    w.writeAttribute(QStringLiteral("tam_bloco"), QString::number(e.GetBlockSize()));
    w.writeAttribute(QStringLiteral("configs"), configs);
    w.writeEndElement();
}

void writeRede(QXmlStreamWriter& w, const Rede& rede) {
    w.writeStartElement(QStringLiteral("rede"));
    w.writeAttribute(QStringLiteral("desc"), xmlText(rede.desc));
    w.writeAttribute(QStringLiteral("nome"), xmlText(rede.nome));
    w.writeAttribute(QStringLiteral("dll"), xmlText(rede.dll));
    w.writeAttribute(QStringLiteral("configs"), rede.configs ? rede.configs->ToHex() : QString());
    if (rede.equips && rede.equips->Count() > 0) {
        w.writeStartElement(QStringLiteral("equips"));
        for (std::uint32_t i = 0; i < rede.equips->Count(); ++i)
            writeEquip(w, *rede.equips->Get(i));
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Writes the whole document to the device; false when the device refused a write. Raises
// platform::Error for an equipment without block.
bool writeDocument(QIODevice& device, const Redes& redes) {
    // The declaration is written by hand: the writer's own would add an encoding.
    const qint64 declarationSize = sizeof(kDeclaration) - 1;
    if (device.write(kDeclaration, declarationSize) != declarationSize) return false;
    QXmlStreamWriter w(&device);
    w.writeStartElement(QStringLiteral("projeto"));
    w.writeStartElement(QStringLiteral("redes"));
    for (const auto& rede : redes)
        writeRede(w, *rede);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return !w.hasError();
}

// ---- Reading

// The reason a project cannot be read, for logs; the user sees one message.
struct ReadError {
    QString reason;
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

bool isHexText(const QString& text) {
    if (text.size() % 2 != 0) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

QString where(const QDomElement& e) {
    return e.lineNumber() > 0 ? QStringLiteral(" (linha %1)").arg(e.lineNumber()) : QString();
}

QString attribute(const QDomElement& e, const QString& name) {
    // A missing attribute is told from an empty one.
    if (!e.hasAttribute(name))
        throw ReadError{QStringLiteral("Atributo '%1' ausente em '%2'%3").arg(name, e.tagName(), where(e))};
    return e.attribute(name);
}

template <class T>
T numberAttribute(const QDomElement& e, const QString& name, std::optional<T> (*parse)(QStringView)) {
    const QString text = attribute(e, name);
    const auto v = parse(text);
    if (!v) {
        throw ReadError{QStringLiteral("Atributo '%1' de '%2'%3 não é um número: '%4'")
                            .arg(name, e.tagName(), where(e), text)};
    }
    return *v;
}

QString hexAttribute(const QDomElement& e, const QString& name) {
    const QString text = attribute(e, name);
    if (!isHexText(text)) {
        throw ReadError{QStringLiteral("Atributo '%1' de '%2'%3 não é texto hexadecimal")
                            .arg(name, e.tagName(), where(e))};
    }
    return text;
}

ListaTemplatesGlobal& catalogue() {
    try {
        return *ListaTemplatesGlobal::Instance();
    } catch (const platform::Error&) {
        // A file of the folder that could not be used is named when the catalogue is built; the
        // catalogue holds every other one.
        return *ListaTemplatesGlobal::Instance();
    }
}

// The template of the equipment is not installed: the user's message, and the project is dropped.
struct MissingTemplateError {
    QString message;
};

std::unique_ptr<Equipamento> readEquip(const QDomElement& e) {
    auto equip = std::make_unique<Equipamento>();
    equip->addressText = attribute(e, QStringLiteral("end_string"));
    equip->SetAddress(numberAttribute(e, QStringLiteral("end"), signedDecimal));
    equip->location = attribute(e, QStringLiteral("local"));
    equip->equipId = numberAttribute(e, QStringLiteral("id"), unsignedDecimal);
    equip->dataVersion = numberAttribute(e, QStringLiteral("v_dados"), unsignedDecimal);

    const auto entry = catalogue().Find(equip->equipId, equip->dataVersion);
    if (!entry) {
        // The name is only for this message: the template gives the equipment its name.
        throw MissingTemplateError{QStringLiteral("O equipamento '") + e.attribute(QStringLiteral("nome")) +
                                   QStringLiteral(" (', endereço: ") + equip->addressText +
                                   QStringLiteral("; ID: ") + QString::number(equip->equipId) +
                                   QStringLiteral("; versão: ") + QString::number(equip->dataVersion) +
                                   QStringLiteral(") não possui template e não é possível ser carregado.")};
    }
    // A template that loads only in part still gives a block, and the equipment keeps what it
    // built; one that gives no block cannot hold the data.
    equip->LoadTemplate(entry->fileName, false);
    if (!equip->GetBlock()) {
        throw ReadError{QStringLiteral("Modelo '%1' do equipamento%2 não pôde ser lido: %3")
                            .arg(entry->fileName, where(e), equip->GetLoadError())};
    }
    const QString configs = hexAttribute(e, QStringLiteral("configs"));
    // Data of another length would land at the wrong offsets of this template.
    if (static_cast<std::uint64_t>(configs.size()) != 2 * std::uint64_t{equip->GetBlockSize()}) {
        throw ReadError{QStringLiteral("Dados do equipamento%1 com %2 bytes; o modelo '%3' tem %4")
                            .arg(where(e))
                            .arg(configs.size() / 2)
                            .arg(entry->fileName)
                            .arg(equip->GetBlockSize())};
    }
    equip->DataFromHex(configs);
    equip->modified = false;
    equip->commOk = true;
    return equip;
}

std::unique_ptr<Rede> readRede(const QDomElement& e, const InterfaceMaker& makeInterface) {
    auto rede = std::make_unique<Rede>();
    rede->desc = attribute(e, QStringLiteral("desc"));
    rede->nome = attribute(e, QStringLiteral("nome"));
    rede->dll = attribute(e, QStringLiteral("dll"));
    rede->iface = makeInterface(rede->dll);
    if (!rede->iface)
        throw ReadError{QStringLiteral("Interface '%1' não carregada%2").arg(rede->dll, where(e))};
    rede->configs = std::make_unique<InterfaceConfigs>();
    rede->configs->FromHex(hexAttribute(e, QStringLiteral("configs")));
    // A block the plug-in refuses leaves the interface unconfigured; connecting then tells why.
    rede->iface->SetConfigs(rede->configs.get());
    const QDomElement equips = e.firstChildElement(QStringLiteral("equips"));
    // Only elements count: comments and processing instructions are no equipment.
    for (QDomElement q = equips.firstChildElement(); !q.isNull(); q = q.nextSiblingElement())
        rede->equips->Add(readEquip(q));
    return rede;
}

ReadResult readDocument(const QDomDocument& doc, const InterfaceMaker& makeInterface) {
    ReadResult result;
    result.status = ReadStatus::Ok;
    // The root's own name is not tested.
    const QDomElement redes = doc.documentElement().firstChildElement(QStringLiteral("redes"));
    try {
        // Every element counts, whatever its name; comments and processing instructions do not.
        for (QDomElement r = redes.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            // A network joins only once read completely.
            result.redes.push_back(readRede(r, makeInterface));
        }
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
    return result;
}

ReadResult invalid(const QString& reason) {
    ReadResult r;
    r.status = ReadStatus::InvalidFile;
    r.message = reason;
    return r;
}

ReadResult readContents(const QString& name, const template_file::Contents& contents,
                        const InterfaceMaker& makeInterface) {
    QDomDocument doc;
    try {
        doc = template_file::Parse(name, contents);
    } catch (const platform::Error& e) {
        return invalid(e.message());
    }
    return readDocument(doc, makeInterface);
}

}  // namespace

QByteArray ToXml(const Redes& redes) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(buffer, redes);
    buffer.close();
    return bytes;
}

bool Write(const QString& path, const Redes& redes, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    try {
        if (!writeDocument(file, redes)) {
            file.cancelWriting();
            return fail(file.errorString());
        }
    } catch (const platform::Error& e) {
        file.cancelWriting();
        return fail(e.message());
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

ReadResult Read(const QString& path, const InterfaceMaker& makeInterface) {
    template_file::Contents contents;
    try {
        contents = template_file::Read(path, kMaxFileSize);
    } catch (const platform::Error& e) {
        return invalid(e.message());
    }
    return readContents(path, contents, makeInterface);
}

ReadResult ReadBytes(const QByteArray& bytes, const InterfaceMaker& makeInterface) {
    if (bytes.size() > kMaxFileSize) {
        return invalid(QStringLiteral("Projeto maior que o máximo de %1 bytes").arg(kMaxFileSize));
    }
    return readContents(QStringLiteral("projeto"), template_file::ContentsOf(bytes), makeInterface);
}

}  // namespace project_file
