/*
 * Holds an equipment's data block together with the groups, variables, lists and CRC field that a
 * template file lays over it. LoadTemplate parses the template's XML tokens through
 * TemplateReading, or takes an already built copy from template_cache, keyed by the file's stamp
 * and the defaults flag. A copy taken from a shared template gets its own block and CRC field at
 * once, but clones the variables, groups and lists only in Materialize, which every accessor calls
 * first. ReleaseVariables frees those clones again and keeps only the changed ones. ConvertFrom
 * carries values over from another equipment by group and variable description.
 */
#include "model/Equipamento.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

#include "model/DecimalText.h"
#include "model/TemplateAttributes.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "model/VarBacnetObject.h"
#include "model/VarBitString.h"
#include "model/VarDate.h"
#include "model/VarFloat.h"
#include "model/VarIP.h"
#include "model/VarLista.h"
#include "model/VarProgHoraria.h"
#include "model/VarSenha.h"
#include "model/VarSeparador.h"
#include "model/VarSigned.h"
#include "model/VarString.h"
#include "model/VarTime.h"
#include "platform/Crc16Table.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace ta = template_attributes;

namespace {

// One kind for each word the "tipo" attribute may name; ReadVariable builds a different variable
// class for each.
enum class Tipo {
    Unsigned,
    Signed,
    Float,
    String,
    Date,
    Time,
    IP,
    BitString,
    Lista,
    ProgHoraria,
    Senha,
    Separador,
    BacnetObject,
};

struct TipoWord {
    const char16_t* word;
    Tipo tipo;
};

// Matched against the lowercased "tipo" text, so "Float" and "FLOAT" both read as float; each word
// appears once.
constexpr std::array<TipoWord, 13> kTipos{{
    {u"unsigned", Tipo::Unsigned},
    {u"signed", Tipo::Signed},
    {u"float", Tipo::Float},
    {u"string", Tipo::String},
    {u"date", Tipo::Date},
    {u"time", Tipo::Time},
    {u"ip", Tipo::IP},
    {u"bitstring", Tipo::BitString},
    {u"lista", Tipo::Lista},
    {u"proghoraria", Tipo::ProgHoraria},
    {u"senha", Tipo::Senha},
    {u"separador", Tipo::Separador},
    {u"bacnetobject", Tipo::BacnetObject},
}};

// GetValue of an address variable gives the number; SetValue takes the dotted form.
QString dottedAddress(const QString& number) {
    const auto n = platform::tryParseInt64(number);
    if (!n || *n < 0 || *n > UINT32_MAX) return number;
    const auto a = static_cast<std::uint32_t>(*n);
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg(a >> 16 & 0xFF).arg(a >> 8 & 0xFF).arg(a & 0xFF);
}

// More places than a 32-bit value has digits would only pad its text with zeros, without end.
std::uint32_t integerDecimais(const ta::Node& n) {
    // Limits the "decimais" attribute of integer kinds to the range 0 to kMaxIntegerPlaces.
    return ta::Unsigned32In(n, QStringLiteral("decimais"), 0, decimal_text::kMaxIntegerPlaces);
}

// A platform::Error gives its own message; any other exception gives what() read as UTF-8.
QString messageOf(const std::exception& e) {
    if (const auto* pe = dynamic_cast<const platform::Error*>(&e)) return pe->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// An empty name loads nothing. Otherwise the load applies defaults and reports its outcome through
// templateLoaded_ and loadError_ instead of throwing.
Equipamento::Equipamento(const QString& templateFileName) {
    if (!templateFileName.isEmpty()) LoadTemplate(templateFileName, true);
}

Equipamento::~Equipamento() = default;

void Equipamento::Clear() {
    {
        // The shared-template state is guarded because const accessors may run Materialize.
        // Setting materialized_ keeps them from building from the now empty sharedTemplate_.
        std::lock_guard lock(materializeMutex_);
        sharedTemplate_.reset();
        kept_.clear();
        materialized_ = true;
    }
    groups_.clear();
    variables_.clear();
    lists_.clear();
    crcVar_.reset();
    block_.reset();
    blockSize_ = 0;
}

// Returns false with loadError_ set when reading fails. A cache hit skips parsing entirely, and
// the result depends on applyDefaults as well as on the file's stamp.
bool Equipamento::LoadTemplate(const QString& fileName, bool applyDefaults) {
    // Variables point into the block, so whatever an earlier load built goes first.
    Clear();
    templateLoaded_ = false;
    loadError_.clear();
    const QString path = template_file::PathOf(fileName);
    const auto before = template_cache::StampOf(path);
    // Without a stamp for the path, the cache is neither searched nor filled.
    if (before) {
        if (auto built = template_cache::Find(*before, applyDefaults)) {
            TakeTemplate(std::move(built), true);
            templateLoaded_ = true;
            return true;
        }
    }
    try {
        template_cache::CountParse();
        ReadTemplate(path, nullptr, applyDefaults, {});
    } catch (const std::exception& e) {
        loadError_ = messageOf(e);
        return false;
    }
    templateLoaded_ = true;
    // Only a complete load is shared, and only when the file did not change while it was read;
    // a failing file is read again by every load and fails each time.
    const auto after = template_cache::StampOf(path);
    if (before && after && *before == *after) {
        // What was built moves into the shared template, and this equipment takes it from there as
        // the later ones do: a large template is not held twice as it loads.
        auto built = std::make_shared<Equipamento>();
        // After these moves this object's own block, variables, groups and lists are empty, and
        // TakeTemplate below refills them from `built`, starting with a byte copy of the block.
        built->name = name;
        built->equipId = equipId;
        built->dataVersion = dataVersion;
        built->firmware = firmware;
        built->blockSize_ = blockSize_;
        built->block_ = std::move(block_);
        built->crcVar_ = std::move(crcVar_);
        built->lists_ = std::move(lists_);
        built->variables_ = std::move(variables_);
        built->groups_ = std::move(groups_);
        built->templateLoaded_ = true;
        TakeTemplate(built, true);
        // Keyed by the stamp taken before reading, which the check above found unchanged
        // afterwards.
        template_cache::Insert(*before, applyDefaults, std::move(built));
    }
    return true;
}

// `source` must be non-null. Its load outcome is copied as well, so a failed source gives a failed
// copy.
void Equipamento::LoadTemplateFrom(std::shared_ptr<const Equipamento> source) {
    Clear();
    templateLoaded_ = source->templateLoaded_;
    loadError_ = source->loadError_;
    TakeTemplate(std::move(source), true);
}

// Parses the given bytes instead of the file at the path and never touches the template cache.
bool Equipamento::LoadTemplate(const QString& fileName, const QByteArray& contents, bool applyDefaults,
                               const template_file::StopAsked& stop) {
    Clear();
    templateLoaded_ = false;
    loadError_.clear();
    try {
        ReadTemplate(fileName, &contents, applyDefaults, stop);
    } catch (const std::exception& e) {
        loadError_ = messageOf(e);
        return false;
    }
    templateLoaded_ = true;
    return true;
}

// `source` must hold a block. Its bytes are copied so that writes here never reach the shared
// template, and the CRC field is cloned onto the new block. Lazy taking keeps `source` alive and
// defers the variables to Materialize; otherwise they are cloned at once.
void Equipamento::TakeTemplate(std::shared_ptr<const Equipamento> source, bool lazy) {
    // The source may itself be a lazy copy whose groups and lists are still empty.
    source->Materialize();
    name = source->name;
    equipId = source->equipId;
    dataVersion = source->dataVersion;
    firmware = source->firmware;
    blockSize_ = source->blockSize_;
    block_ = std::make_unique<ObjetoDados>(source->block_->Bytes());
    if (source->crcVar_) {
        std::unique_ptr<Var::Variavel> crc = source->crcVar_->Clone(block_.get());
        crcVar_.reset(static_cast<Var::VarUnsigned*>(crc.release()));
    }
    std::lock_guard lock(materializeMutex_);
    if (lazy) {
        sharedTemplate_ = std::move(source);
        materialized_ = false;
    } else {
        BuildFrom(*source);
    }
}

// Const, so the members it fills are mutable. It runs on the first accessor call after
// TakeTemplate or ReleaseVariables and does nothing once built.
void Equipamento::Materialize() const {
    std::lock_guard lock(materializeMutex_);
    if (materialized_) return;
    BuildFrom(*sharedTemplate_);
    // A fresh container rather than clear(), so that the map's storage is freed too.
    kept_ = decltype(kept_)();
    materialized_ = true;
}

// Lists are cloned first so that list variables can point at this equipment's copies. ownList maps
// a source list to the clone at the same position and gives null for a list the source does not
// hold. Each variable is cloned onto this block_, and its position in variables_ (template order
// across all groups) is the key kept_ uses.
void Equipamento::BuildFrom(const Equipamento& source) const {
    lists_.reserve(source.lists_.size());
    for (const auto& list : source.lists_)
        lists_.push_back(list->Clone());
    auto ownList = [&](const Lista::ListaItens* theirs) -> Lista::ListaItens* {
        for (std::size_t i = 0; i < source.lists_.size(); ++i) {
            if (source.lists_[i].get() == theirs) return lists_[i].get();
        }
        return nullptr;
    };
    // Groups hold the variables in template order; every variable belongs to one group.
    variables_.reserve(source.variables_.size());
    groups_.reserve(source.groups_.size());
    for (const auto& group : source.groups_) {
        auto own = std::make_unique<GrupoVars>();
        own->descricao = group->descricao;
        own->vars.reserve(group->vars.size());
        for (const Var::Variavel* v : group->vars) {
            const auto kept = kept_.find(variables_.size());
            // A variable kept by ReleaseVariables is reused in place of a fresh clone, so it keeps
            // its changed value and its IsDefault state.
            variables_.push_back(kept != kept_.end() ? std::move(kept->second) : v->Clone(block_.get()));
            Var::Variavel* copy = variables_.back().get();
            if (copy->GetTypeCode() == Var::kLista) {
                auto* lista = static_cast<Var::VarLista*>(copy);
                // The clone still points at the source's list; this redirects it to the matching
                // copy here, for kept variables as well.
                lista->SetLista(ownList(static_cast<const Var::VarLista*>(v)->GetLista()));
            }
            own->vars.push_back(copy);
        }
        groups_.push_back(std::move(own));
    }
}

// Acts only on a materialized copy of a shared template, because only that copy can rebuild its
// variables from the template later. For example, with 500 variables of which 3 were set away from
// their defaults, kept_ holds those 3 under their indexes and the rest are freed until the next
// accessor runs Materialize.
void Equipamento::ReleaseVariables() {
    std::lock_guard lock(materializeMutex_);
    if (!sharedTemplate_ || !materialized_) return;
    for (std::size_t i = 0; i < variables_.size(); ++i) {
        // A variable set away from its default remembers it (IsDefault), which a version
        // conversion reads; a schedule asks its block instead.
        Var::Variavel& v = *variables_[i];
        if (v.GetTypeCode() != Var::kProgHoraria && !v.IsDefault())
            kept_.emplace(i, std::move(variables_[i]));
    }
    // Their storage too: emptied vectors would keep the room of every variable.
    groups_ = decltype(groups_)();
    variables_ = decltype(variables_)();
    lists_ = decltype(lists_)();
    materialized_ = false;
}

// Builds an equipment from its template's tokens in file order, and leaves exactly what reading
// the header, the CRC field, the lists and the groups in this order leaves: the file may hold the
// last three in any order, so a part read before one that comes first in that order is dropped
// again when that one fails, and list variables read before the lists get theirs at the end.
class Equipamento::TemplateReading {
public:
    TemplateReading(Equipamento& equipment, bool applyDefaults)
        : e_(equipment), applyDefaults_(applyDefaults) {}

    // Never raises a template's fault: the first of each part is kept for Finish.
    void Visit(const QXmlStreamReader& reader) {
        // depth_ counts open elements: 1 is the root, 2 its children ("var", "listas", "grupos"),
        // 3 a list or group, 4 an item or variable.
        switch (reader.tokenType()) {
            case QXmlStreamReader::StartElement: {
                ++depth_;
                const QXmlStreamAttributes attributes = reader.attributes();
                // The node points at the local attributes, so it is valid only during this call.
                const ta::Node node{&attributes, reader.lineNumber()};
                if (depth_ == 1) {
                    Attempt(Part::Header, [&] { ReadHeader(node); });
                } else if (depth_ == 2) {
                    Open(reader.qualifiedName(), node);
                } else {
                    Child(node, depth_);
                }
                return;
            }
            case QXmlStreamReader::EndElement:
                // list_ is null once any of its items failed, so a broken list never joins.
                if (depth_ == 3 && container_ == Container::Lists && list_) {
                    // A list joins only complete.
                    e_.lists_.push_back(std::move(list_));
                }
                // Leaving a group or container stops later depth-4 elements from attaching to it.
                if (depth_ == 3) group_ = nullptr;
                if (depth_ == 2) container_ = Container::None;
                --depth_;
                return;
            case QXmlStreamReader::Characters:
                // Blank text between elements, references to blanks included, is no node; any
                // other text is one, as are CDATA sections, comments and processing instructions:
                // read as a list, an item, a group or a variable, they fail for lack of attributes.
                if (reader.isWhitespace() || (!reader.isCDATA() && reader.text().trimmed().isEmpty())) return;
                [[fallthrough]];
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::EntityReference:
                // Read one level below the current element: a comment inside a group (depth 3) is
                // taken as a depth-4 variable and fails the Groups part.
                Child(ta::Node{nullptr, reader.lineNumber()}, depth_ + 1);
                return;
            default:
                return;
        }
    }

    // Once the whole file was read.
    void Finish() {
        // Header failures need no dropping here, because Ended(Header) stopped every later part
        // from being read. A CRC failure also discards lists read before the "var" element.
        if (failures_[Part::Crc] || failures_[Part::Lists]) DropGroups();
        if (failures_[Part::Crc]) e_.lists_.clear();
        // List variables are resolved here against the final lists, since "listas" may come after
        // "grupos" in the file. An id that matches no list gives null.
        for (const auto& [variable, id] : listaIds_)
            variable->SetLista(e_.FindLista(id));
        // Part order decides which message is thrown, so a header fault is reported before a list
        // or group fault, whatever their order in the file.
        for (const auto& failure : failures_) {
            if (failure) throw platform::Error(*failure);
        }
    }

private:
    // In reading order.
    enum Part { Header, Crc, Lists, Groups, kParts };
    enum class Container { None, Lists, Groups };

    // Whether a fault in `part` or before it ended the reading there.
    bool Ended(Part part) const {
        // For example, Ended(Lists) is true when the header, the CRC field or the lists failed.
        return std::any_of(failures_.begin(), failures_.begin() + part + 1,
                           [](const auto& f) { return f.has_value(); });
    }

    template <typename Read>
    bool Attempt(Part part, Read read) {
        try {
            read();
            return true;
        } catch (const std::exception& ex) {
            failures_[part] = messageOf(ex);
            return false;
        }
    }

    void ReadHeader(const ta::Node& root) {
        // Each field is stored as soon as it is read: a failure leaves the ones before it.
        e_.name = ta::Text(root, QStringLiteral("nome_equip"));
        e_.equipId = ta::Unsigned32(root, QStringLiteral("id_equip"));
        e_.firmware = ta::Real32(root, QStringLiteral("firmware"));
        e_.dataVersion = ta::Unsigned32(root, QStringLiteral("v_dados"));
        const std::uint32_t blockSize = ta::Unsigned32(root, QStringLiteral("tam_bloco"));
        // Checked before allocating, so a huge "tam_bloco" allocates nothing.
        if (blockSize > kMaxBlockSize) {
            throw platform::Error(QStringLiteral("Tamanho de bloco %1 acima do máximo de %2 bytes")
                                      .arg(blockSize)
                                      .arg(kMaxBlockSize));
        }
        e_.blockSize_ = blockSize;
        e_.block_ = std::make_unique<ObjetoDados>(blockSize);
    }

    void ReadCrc(const ta::Node& crc) {
        const QString defaultText = ta::Text(crc, QStringLiteral("default"));
        // A CRC-16 takes two bytes: any other size would store none of it, or half.
        const auto storageSize =
            static_cast<std::uint8_t>(ta::Unsigned32In(crc, QStringLiteral("storage_size"), 2, 2));
        const bool lsb = ta::Lsb(crc);
        const std::uint32_t offset = ta::Unsigned32(crc, QStringLiteral("offset"));
        // Its default is never written: the field is computed before every write.
        e_.crcVar_ = std::make_unique<Var::VarUnsigned>(e_.block_.get(), offset, QString(), defaultText,
                                                        QString(), QString(), storageSize, lsb, 0, 65535, 0);
    }

    // A child of the root: only the first of each name counts, its name taken whole ("x:var" is
    // no "var").
    void Open(QStringView name, const ta::Node& node) {
        // Reset first so that the children of a second "listas" or "grupos", or of any other name,
        // are ignored.
        container_ = Container::None;
        if (name == u"var") {
            // Only the first "var" is read, and not at all once the header failed.
            if (std::exchange(seenVar_, true) || Ended(Part::Header)) return;
            Attempt(Part::Crc, [&] { ReadCrc(node); });
        } else if (name == u"listas") {
            if (!std::exchange(seenListas_, true)) container_ = Container::Lists;
        } else if (name == u"grupos") {
            if (!std::exchange(seenGrupos_, true)) container_ = Container::Groups;
        }
    }

    // A node two (a list or a group) or three (an item or a variable) levels below the root.
    void Child(const ta::Node& node, int depth) {
        if (container_ == Container::Lists && !Ended(Part::Lists)) {
            if (depth == 3) {
                Attempt(Part::Lists, [&] {
                    // Depth 3 inside "listas" starts a new list; the previous one was already
                    // pushed or dropped at its end element.
                    list_ = std::make_unique<Lista::ListaItens>(ta::Unsigned32(node, QStringLiteral("id")));
                });
            } else if (depth == 4 && list_) {
                const bool read = Attempt(Part::Lists, [&] {
                    const std::uint32_t valor = ta::Unsigned32(node, QStringLiteral("valor"));
                    list_->Add(ta::Text(node, QStringLiteral("descricao")), valor);
                });
                // One bad item discards the whole list, and since Ended(Lists) is now true, no
                // later list is read.
                if (!read) list_.reset();
            }
        } else if (container_ == Container::Groups && !Ended(Part::Groups)) {
            if (depth == 3) {
                // The group joins before its description is read, and keeps the variables read
                // before a failure.
                e_.groups_.push_back(std::make_unique<GrupoVars>());
                group_ = e_.groups_.back().get();
                Attempt(Part::Groups,
                        [&] { group_->descricao = ta::Text(node, QStringLiteral("descricao")); });
            } else if (depth == 4 && group_) {
                Attempt(Part::Groups, [&] { ReadVariable(node); });
            }
        }
    }

    // A variable joins only after it is fully built, its default written when asked, and its list
    // id read, so a failing variable is never added to its group.
    void ReadVariable(const ta::Node& node) {
        auto var = e_.ReadVariable(node);
        if (applyDefaults_) {
            // Set before SetValue, so a default write that throws partway still marks the block
            // for restoring in DropGroups.
            blockWritten_ = true;
            var->SetValue(var->GetDefault());
        }
        if (var->GetTypeCode() == Var::kLista) {
            // Read again because the list pointer given at construction sees only the lists
            // completed so far; Finish replaces it.
            listaIds_.emplace_back(static_cast<Var::VarLista*>(var.get()),
                                   ta::Unsigned32(node, QStringLiteral("lista_id")));
        }
        e_.variables_.push_back(std::move(var));
        group_->vars.push_back(e_.variables_.back().get());
    }

    // Groups read before a part that comes first and failed: as if never read.
    void DropGroups() {
        listaIds_.clear();
        group_ = nullptr;
        e_.groups_.clear();
        e_.variables_.clear();
        if (blockWritten_) {
            // Restores every byte to that of a newly made block, undoing the defaults the dropped
            // variables wrote.
            const ObjetoDados fresh(e_.blockSize_);
            for (std::uint32_t i = 0; i < e_.blockSize_; ++i)
                e_.block_->SetByte(i, fresh.GetByte(i));
        }
    }

    Equipamento& e_;
    const bool applyDefaults_;
    int depth_ = 0;
    Container container_ = Container::None;
    bool seenVar_ = false;
    bool seenListas_ = false;
    bool seenGrupos_ = false;
    std::array<std::optional<QString>, kParts> failures_;
    std::unique_ptr<Lista::ListaItens> list_;  // being read; null past a failure
    GrupoVars* group_ = nullptr;               // being read; null past a failure
    bool blockWritten_ = false;
    // Each list variable with the "lista_id" it named, resolved by Finish.
    std::vector<std::pair<Var::VarLista*, std::uint32_t>> listaIds_;
};

void Equipamento::ReadTemplate(const QString& path, const QByteArray* contents, bool applyDefaults,
                               const template_file::StopAsked& stop) {
    // ReadHeader stores fields as it goes, so their earlier values are saved here for the case
    // where the stream itself fails.
    const QString nameBefore = name;
    const std::uint32_t equipIdBefore = equipId;
    const std::uint32_t dataVersionBefore = dataVersion;
    const float firmwareBefore = firmware;
    TemplateReading reading(*this, applyDefaults);
    const auto visit = [&reading](const QXmlStreamReader& reader) { reading.Visit(reader); };
    try {
        if (contents) {
            template_file::Stream(path, *contents, visit, stop);
        } else {
            template_file::Stream(path, visit, stop);
        }
    } catch (...) {
        // A file that does not read leaves the equipment as before the load.
        Clear();
        name = nameBefore;
        equipId = equipIdBefore;
        dataVersion = dataVersionBefore;
        firmware = firmwareBefore;
        throw;
    }
    // Template faults are thrown only here, after the whole file was read, and they leave in place
    // what the rules of Finish keep.
    reading.Finish();
}

std::unique_ptr<Var::Variavel> Equipamento::ReadVariable(const ta::Node& n) {
    // The common attributes are read before the kind-specific ones, so a missing "descricao" is
    // reported ahead of any kind-specific attribute.
    const QString tipoText = ta::Text(n, QStringLiteral("tipo"));
    const QString lower = tipoText.toLower();
    const auto found = std::find_if(kTipos.begin(), kTipos.end(),
                                    [&](const TipoWord& t) { return lower == QStringView(t.word); });
    if (found == kTipos.end())
        throw platform::Error(
            QStringLiteral("Tipo de variável desconhecido: '%1'%2").arg(tipoText, ta::Where(n)));
    const Tipo tipo = found->tipo;

    const QString descricao = ta::Text(n, QStringLiteral("descricao"));
    const QString defaultText = ta::Text(n, QStringLiteral("default"));
    // Object variables take no unit, so the attribute is not read for them.
    const QString unidade = tipo == Tipo::BacnetObject ? QString() : ta::Text(n, QStringLiteral("unidade"));
    const QString info = ta::Text(n, QStringLiteral("info"));
    ObjetoDados* b = block_.get();
    auto offset = [&] { return ta::Unsigned32(n, QStringLiteral("offset")); };

    switch (tipo) {
        case Tipo::Unsigned:
        case Tipo::Senha: {
            const std::uint8_t size = ta::Unsigned8(n, QStringLiteral("storage_size"));
            const bool lsb = ta::Lsb(n);
            const std::uint32_t min = ta::Unsigned32(n, QStringLiteral("min"));
            const std::uint32_t max = ta::Unsigned32(n, QStringLiteral("max"));
            const std::uint32_t decimais = integerDecimais(n);
            const std::uint32_t at = offset();
            if (tipo == Tipo::Unsigned) {
                return std::make_unique<Var::VarUnsigned>(b, at, descricao, defaultText, unidade, info, size,
                                                          lsb, min, max, decimais);
            }
            // The code's limits are signed; the template writes them unsigned.
            return std::make_unique<Var::VarSenha>(b, at, descricao, defaultText, unidade, info, size, lsb,
                                                   static_cast<std::int32_t>(min),
                                                   static_cast<std::int32_t>(max), decimais);
        }
        case Tipo::Signed: {
            const std::uint8_t size = ta::Unsigned8(n, QStringLiteral("storage_size"));
            const bool lsb = ta::Lsb(n);
            const std::int32_t min = ta::Signed32(n, QStringLiteral("min"));
            const std::int32_t max = ta::Signed32(n, QStringLiteral("max"));
            const std::uint32_t decimais = integerDecimais(n);
            return std::make_unique<Var::VarSigned>(b, offset(), descricao, defaultText, unidade, info, size,
                                                    lsb, min, max, decimais);
        }
        case Tipo::Float: {
            const bool lsb = ta::Lsb(n);
            const QString min = ta::Text(n, QStringLiteral("min"));
            const QString max = ta::Text(n, QStringLiteral("max"));
            // The places of a float are read without the upper bound that integerDecimais applies
            // to integer kinds.
            const std::uint32_t decimais = ta::Unsigned32(n, QStringLiteral("decimais"));
            return std::make_unique<Var::VarFloat>(b, offset(), descricao, defaultText, unidade, info, lsb,
                                                   min, max, decimais);
        }
        case Tipo::String: {
            const std::uint32_t maxSize = ta::Unsigned32(n, QStringLiteral("max_size"));
            const bool fixed = ta::Boolean(n, QStringLiteral("fixed"));
            return std::make_unique<Var::VarString>(b, offset(), descricao, defaultText, unidade, info,
                                                    maxSize, fixed);
        }
        case Tipo::Date: {
            const bool zero = ta::Boolean(n, QStringLiteral("zero"));
            const bool ano = ta::Boolean(n, QStringLiteral("ano"));
            return std::make_unique<Var::VarDate>(b, offset(), descricao, defaultText, unidade, info, zero,
                                                  ano);
        }
        case Tipo::Time: {
            const bool segundos = ta::Boolean(n, QStringLiteral("segundos"));
            return std::make_unique<Var::VarTime>(b, offset(), descricao, defaultText, unidade, info,
                                                  segundos);
        }
        case Tipo::IP: {
            const bool zero = ta::Boolean(n, QStringLiteral("zero"));
            const bool lsb = ta::Lsb(n);
            return std::make_unique<Var::VarIP>(b, offset(), descricao, defaultText, unidade, info, zero,
                                                lsb);
        }
        case Tipo::BitString: {
            const std::uint8_t size = ta::Unsigned8(n, QStringLiteral("storage_size"));
            const bool lsb = ta::Lsb(n);
            const std::uint8_t numBits = ta::Unsigned8(n, QStringLiteral("num_bits"));
            return std::make_unique<Var::VarBitString>(b, offset(), descricao, defaultText, unidade, info,
                                                       size, lsb, numBits);
        }
        case Tipo::Lista: {
            const std::uint8_t size = ta::Unsigned8(n, QStringLiteral("storage_size"));
            const bool lsb = ta::Lsb(n);
            const std::uint32_t listaId = ta::Unsigned32(n, QStringLiteral("lista_id"));
            // Only lists completed so far are visible here; Finish sets the final list.
            return std::make_unique<Var::VarLista>(b, offset(), descricao, defaultText, unidade, info, size,
                                                   lsb, FindLista(listaId));
        }
        case Tipo::ProgHoraria: {
            const std::uint32_t numPeriodos = ta::Unsigned32(n, QStringLiteral("num_periodos"));
            return std::make_unique<Var::VarProgHoraria>(b, offset(), descricao, defaultText, unidade, info,
                                                         numPeriodos);
        }
        case Tipo::Separador:
            return std::make_unique<Var::VarSeparador>(b, offset(), descricao, defaultText, unidade, info);
        case Tipo::BacnetObject: {
            const bool lsb = ta::Lsb(n);
            return std::make_unique<Var::VarBacnetObject>(b, offset(), descricao, defaultText, info, lsb);
        }
    }
    // Reached only if `tipo` held a value outside the enumeration, since every Tipo returns in the
    // switch.
    throw std::logic_error("unreachable variable type");
}

void Equipamento::SetAddress(std::int32_t address) {
    address_ = address;
    // -1 stands for no address, so setting it clears the flag.
    addressSet_ = address != -1;
}

// With duplicate ids, the first list wins.
Lista::ListaItens* Equipamento::FindLista(std::uint32_t id) const {
    Materialize();
    for (const auto& list : lists_) {
        if (list->GetId() == id) return list.get();
    }
    return nullptr;
}

std::uint32_t Equipamento::GetListaCount() const {
    Materialize();
    return static_cast<std::uint32_t>(lists_.size());
}

std::uint32_t Equipamento::GetGroupCount() const {
    Materialize();
    return static_cast<std::uint32_t>(groups_.size());
}

Lista::ListaItens* Equipamento::GetLista(std::uint32_t index) const {
    Materialize();
    // An out-of-range index throws std::out_of_range, not platform::Error.
    if (index >= lists_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return lists_[index].get();
}

const Equipamento::GrupoVars& Equipamento::GetGroup(std::uint32_t index) const {
    Materialize();
    if (index >= groups_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return *groups_[index];
}

void Equipamento::CreateBlock(std::uint32_t size) {
    // A block can be created only once, for an equipment built without a template.
    if (block_) throw std::logic_error("the equipment already has a data block");
    block_ = std::make_unique<ObjetoDados>(size);
    blockSize_ = size;
}

void Equipamento::SetCrcVar(std::unique_ptr<Var::VarUnsigned> crcVar) {
    crcVar_ = std::move(crcVar);
}

ObjetoDados& Equipamento::RequireBlock() const {
    if (!block_) throw platform::Error(QStringLiteral("O equipamento não tem bloco de dados."));
    return *block_;
}

// Copies exactly blockSize_ bytes and ignores any extra. With blockSize_ 4 and a 3-byte buffer,
// bytes 0 to 2 are written before the error is thrown.
void Equipamento::CopyDataFromBuffer(std::span<const std::uint8_t> buffer) {
    ObjetoDados& block = RequireBlock();
    for (std::uint32_t i = 0; i < blockSize_; ++i) {
        // A short buffer fails as a read past the end would, after the bytes it has.
        if (i >= buffer.size())
            throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
        block.SetByte(i, buffer[i]);
    }
}

void Equipamento::CopyDataFrom(const ObjetoDados& source) {
    ObjetoDados& block = RequireBlock();
    // Reads the first blockSize_ bytes of `source`.
    for (std::uint32_t i = 0; i < blockSize_; ++i)
        block.SetByte(i, source.GetByte(i));
}

std::unique_ptr<std::uint8_t[]> Equipamento::GetDataChunk(std::uint32_t start, std::uint32_t count) const {
    const ObjetoDados& block = RequireBlock();
    // The 64-bit sum keeps a large start from wrapping. For example, start 0xFFFFFFFF with count 2
    // would give 1 in 32 bits and pass the check.
    if (std::uint64_t{start} + count > blockSize_) {
        throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
    }
    auto chunk = std::make_unique<std::uint8_t[]>(count);
    for (std::uint32_t k = 0; k < count; ++k)
        chunk[k] = block.GetByte(start + k);
    return chunk;
}

void Equipamento::UpdateCrc() {
    const ObjetoDados& block = RequireBlock();
    // Raises the block error first, then the missing field, then the wrong size.
    if (!crcVar_) {
        throw platform::Error(
            QStringLiteral("O modelo do equipamento não tem campo de CRC: os dados não podem ser escritos."));
    }
    if (crcVar_->GetStorageSize() != 2) {
        throw platform::Error(QStringLiteral(
            "O campo de CRC do modelo do equipamento não tem 2 bytes: os dados não podem ser escritos."));
    }
    // The field is zeroed first, so the CRC covers the whole block with zeros in its own slot
    // rather than its previous value.
    crcVar_->SetValue(QStringLiteral("0"));
    std::uint16_t crc = 0;
    // Starts from 0 and feeds every block byte in order.
    for (std::uint32_t i = 0; i < blockSize_; ++i)
        crc = Crc16Step(crc, block.GetByte(i));
    crcVar_->SetValue(QString::number(crc));
}

// One byte through the platform's reflected CRC-16 step.
std::uint16_t Equipamento::Crc16Step(std::uint16_t crc, std::uint8_t value) {
    return platform::crc16ReflectedStep(crc, value);
}

QString Equipamento::DataToHex() const {
    return RequireBlock().ToHex();
}

void Equipamento::DataFromHex(QStringView text) {
    RequireBlock().FromHex(text);
}

// Searches `old` after building it. Every group with the matching description is searched in
// order, and within them the first variable with the matching description is returned.
Var::Variavel* Equipamento::FindVariable(const Equipamento& old, const QString& groupDesc,
                                         const QString& varDesc) {
    old.Materialize();
    // Groups of the same description are all searched; within them the first variable decides.
    for (const auto& group : old.groups_) {
        if (group->descricao != groupDesc) continue;
        for (Var::Variavel* v : group->vars) {
            if (v->GetDescricao() == varDesc) return v;
        }
    }
    return nullptr;
}

bool Equipamento::HoldsSetting(const Var::Variavel& variable) {
    // A separator is a heading: what lies under its text slot belongs to no setting.
    return variable.GetTypeCode() != Var::kSeparador;
}

// False when the variable is absent, still at its default, or its value cannot be read.
bool Equipamento::FindNonDefaultValue(const Equipamento& old, const QString& groupDesc,
                                      const QString& varDesc, QString& value) {
    Var::Variavel* v = FindVariable(old, groupDesc, varDesc);
    if (!v || v->IsDefault()) return false;
    return v->GetValue(value);
}

bool Equipamento::ConvertFrom(const Equipamento& old, bool everyValue) {
    // Copied directly, not through SetAddress: the flag is old's whatever the address.
    address_ = old.address_;
    addressText = old.addressText;
    location = old.location;
    addressSet_ = old.addressSet_;
    modified = old.modified;
    commOk = old.commOk;

    // This equipment's own variables must exist before they can receive values.
    Materialize();
    for (const auto& group : groups_) {
        for (Var::Variavel* v : group->vars) {
            QString value;
            Var::Variavel* source = FindVariable(old, group->descricao, v->GetDescricao());
            // With everyValue, any readable value is taken except where either side is a
            // separator. Otherwise only values set away from the default are taken, and in that
            // branch `source` is non-null whenever it returns true.
            if (everyValue ? !(source && HoldsSetting(*source) && HoldsSetting(*v) && source->GetValue(value))
                           : !FindNonDefaultValue(old, group->descricao, v->GetDescricao(), value))
                continue;
            if (source->GetTypeCode() == Var::kIP && v->GetTypeCode() == Var::kIP)
                value = dottedAddress(value);
            try {
                v->SetValue(value);
            } catch (const std::exception&) {
                // Stops at the first refused value; the values set before it stay.
                return false;
            }
        }
    }
    return true;
}
