#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "model/ListaItens.h"
#include "model/ObjetoDados.h"
#include "model/TemplateFile.h"
#include "model/VarUnsigned.h"
#include "model/Variavel.h"

class QDomElement;
class QDomNode;

// One field controller as the project holds it: the identity of its kind, its place on the
// network, its configuration block and the typed variables that its template lays over the block.
// Every equipment owns everything built from its template. Equipment loaded from the same
// unchanged file share what was read from it (model/TemplateCache.h): each copies the block and
// builds its own lists and variables from the shared ones on first use, so that opening a
// project of a thousand controllers neither reads each template a thousand times nor holds a
// thousand copies of every variable that nobody looks at.
class Equipamento {
public:
    // A named group of variables in template order: one editor page. The variables belong to the
    // equipment.
    struct GrupoVars {
        QString descricao;
        std::vector<Var::Variavel*> vars;
    };

    // Blocks larger than this are refused rather than allocated; the cap of the template file too.
    static constexpr std::uint32_t kMaxBlockSize = template_file::kMaxSize;

    // With a file name, loads that template from the template folder with its defaults applied;
    // whether that worked is IsTemplateLoaded().
    explicit Equipamento(const QString& templateFileName = QString());
    ~Equipamento();
    Equipamento(const Equipamento&) = delete;
    Equipamento& operator=(const Equipamento&) = delete;

    // The template's identity, overwritten by LoadTemplate.
    QString name;
    std::uint32_t equipId = 0;
    std::uint32_t dataVersion = 0;
    float firmware = 0;

    QString addressText;
    QString location;

    // Cleared when verification or a block transfer fails.
    bool commOk = true;
    // Values changed by the user and not yet written to the device.
    bool modified = false;

    // Reads "Equipamentos/<fileName>" of the program folder and builds the block, the CRC field,
    // the lists, the groups and their variables; with `applyDefaults` every group variable is set
    // to its default as an edit would. False on any failure, with nothing undone: the equipment
    // keeps what was built up to the failure (it may have no block). A second call starts over.
    bool LoadTemplate(const QString& fileName, bool applyDefaults);
    // The same from a template's contents not yet saved as a file; `fileName` names them in messages.
    bool LoadTemplate(const QString& fileName, const QByteArray& contents, bool applyDefaults);
    // Whether the last LoadTemplate read the whole template; only such equipment has everything
    // the pages, the project and the devices expect.
    bool IsTemplateLoaded() const { return templateLoaded_; }
    // Why the last LoadTemplate failed, for logs; empty after success.
    const QString& GetLoadError() const { return loadError_; }

    std::int32_t GetAddress() const { return address_; }
    // True while the last address given to SetAddress is not -1.
    bool IsAddressSet() const { return addressSet_; }
    void SetAddress(std::int32_t address);

    ObjetoDados* GetBlock() const { return block_.get(); }
    std::uint32_t GetBlockSize() const { return blockSize_; }
    Var::VarUnsigned* GetCrcVar() const { return crcVar_.get(); }

    // The first list with that id in file order; null when none has it.
    Lista::ListaItens* FindLista(std::uint32_t id) const;
    std::uint32_t GetListaCount() const;
    // An index not below the count raises std::out_of_range.
    Lista::ListaItens* GetLista(std::uint32_t index) const;

    std::uint32_t GetGroupCount() const;
    // An index not below the count raises std::out_of_range.
    const GrupoVars& GetGroup(std::uint32_t index) const;

    // Block operations. Each byte goes through the block's bounds-tested access, so a failure
    // leaves the bytes before it copied. Without a block they raise platform::Error.
    void CopyDataFromBuffer(std::span<const std::uint8_t> buffer);
    void CopyDataFrom(const ObjetoDados& source);
    // The bytes start .. start + count - 1; raises the block's read error when they pass the end.
    std::unique_ptr<std::uint8_t[]> GetDataChunk(std::uint32_t start, std::uint32_t count) const;
    // Stores the CRC-16/ARC of the block, taken with the CRC field zeroed, in the CRC field.
    // Raises platform::Error, leaving the block unchanged, when the template declares no CRC field
    // or one that is not two bytes long.
    void UpdateCrc();
    static std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t value);
    QString DataToHex() const;
    void DataFromHex(const QString& text);

    // Version conversion, on a new equipment freshly built with its defaults: takes old's place
    // in the project (address, its text, location, the three flags) and every value the user set
    // in old, matched by group and variable description. False when a new variable refuses a
    // value: the values before it are set, those after it keep their defaults.
    // With `everyValue` each value of old that reads is carried, defaults included: a copy made
    // to be written to a device must hold the project's configuration, whatever the new
    // template's defaults are.
    bool ConvertFrom(const Equipamento& old, bool everyValue = false);
    // The text of old's first variable described `varDesc` in a group described `groupDesc`,
    // when that variable is not at its default and its value reads.
    static bool FindNonDefaultValue(const Equipamento& old, const QString& groupDesc, const QString& varDesc,
                                    QString& value);

    // For equipment put together without a template file (tools and tests): a block may be
    // created only once.
    void CreateBlock(std::uint32_t size);
    void SetCrcVar(std::unique_ptr<Var::VarUnsigned> crcVar);

private:
    void Clear();
    // Takes the template of `source`: its identity, a copy of its block and CRC field, and
    // either a copy of its lists, variables and groups or, when `lazy`, source itself to copy
    // them from on first use.
    void TakeTemplate(std::shared_ptr<const Equipamento> source, bool lazy);
    // Builds the lists, variables and groups of a template taken lazily.
    void Materialize() const;
    ObjetoDados& RequireBlock() const;
    void ReadTemplate(const QDomElement& root, bool applyDefaults);
    void ReadLists(const QDomElement& container);
    void ReadGroups(const QDomElement& container, bool applyDefaults);
    std::unique_ptr<Var::Variavel> ReadVariable(const QDomNode& node);
    static Var::Variavel* FindVariable(const Equipamento& old, const QString& groupDesc,
                                       const QString& varDesc);

    // Declared first so that it goes last: every variable points into it.
    std::unique_ptr<ObjetoDados> block_;
    std::uint32_t blockSize_ = 0;
    std::int32_t address_ = -1;
    bool addressSet_ = false;
    std::unique_ptr<Var::VarUnsigned> crcVar_;
    mutable std::vector<std::unique_ptr<Lista::ListaItens>> lists_;
    mutable std::vector<std::unique_ptr<Var::Variavel>> variables_;
    mutable std::vector<std::unique_ptr<GrupoVars>> groups_;
    bool templateLoaded_ = false;
    QString loadError_;
    // A template taken lazily: the lists, variables and groups above are built from it by their
    // first reader, under the mutex; afterwards they are only read, or rebuilt by a new load,
    // which no other use of the equipment overlaps.
    mutable std::mutex materializeMutex_;
    mutable std::shared_ptr<const Equipamento> templateSource_;
};
