#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/ListaItens.h"
#include "model/ObjetoDados.h"
#include "model/TemplateFile.h"
#include "model/VarUnsigned.h"
#include "model/Variavel.h"

namespace template_attributes {
struct Node;
}

// One field controller as the project holds it: the identity of its kind, its place on the
// network, its configuration block and the typed variables that its template lays over the block.
// Every equipment owns everything built from its template. Equipment loaded from the same
// unchanged file share what was read from it (model/TemplateCache.h): each copies the block and
// builds its own lists and variables from the shared ones on first use, and may release them
// again once nobody looks at them, so that a project of a thousand controllers neither reads each
// template a thousand times nor holds a thousand copies of every variable.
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
    // LoadTemplate from a template's contents not yet saved as a file; `fileName` names them in
    // messages. When `stop` answers true while they are read, the load fails at once.
    bool LoadTemplate(const QString& fileName, const QByteArray& contents, bool applyDefaults,
                      const template_file::StopAsked& stop = {});
    // Takes the template exactly as `source`'s last load left it: its identity, a copy of its block,
    // its CRC field, its lists, groups and variables (built on first use), and whether the load was
    // whole and why not. Many equipment of one template, as a project holds, so read the file once.
    // `source` must have a block and must not change any more.
    void LoadTemplateFrom(std::shared_ptr<const Equipamento> source);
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

    // Drops the equipment's own lists, groups and variables when they can be built again from the
    // shared template: every pointer and reference to them taken before is invalid, and no other
    // use of the equipment may overlap this call. The next reader builds them anew; variables set
    // away from their default are kept as they are. The block is untouched.
    void ReleaseVariables();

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
    void DataFromHex(QStringView text);

    // Version conversion, on a new equipment freshly built with its defaults: takes old's place
    // in the project (address, its text, location, the three flags) and every value the user set
    // in old, matched by group and variable description. False when a new variable refuses a
    // value: the values before it are set, those after it keep their defaults.
    // With `everyValue` each value of old that reads is carried, defaults included: a copy made
    // to be written to a device must hold the project's configuration, whatever the new
    // template's defaults are. Separators are headings, not settings: they keep the new
    // template's text.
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
    // Builds the lists, variables and groups of a template taken lazily or released.
    void Materialize() const;
    // Copies of source's lists, variables and groups, the kept variables in their places; under
    // the mutex.
    void BuildFrom(const Equipamento& source) const;
    ObjetoDados& RequireBlock() const;
    class TemplateReading;
    // Builds everything from the template at `path`, or from `contents` when given, in one pass;
    // raises the first failure.
    void ReadTemplate(const QString& path, const QByteArray* contents, bool applyDefaults,
                      const template_file::StopAsked& stop);
    std::unique_ptr<Var::Variavel> ReadVariable(const template_attributes::Node& node);
    static bool HoldsSetting(const Var::Variavel& variable);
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
    // The shared template the lists, variables and groups above are built from by their first
    // reader, under the mutex, while `materialized_` is false; afterwards they are only read, or
    // released or rebuilt by a new load, which no other use of the equipment overlaps. Null for
    // an equipment whose template is not shared: it keeps what it built.
    mutable std::mutex materializeMutex_;
    mutable std::shared_ptr<const Equipamento> sharedTemplate_;
    mutable bool materialized_ = true;
    // Variables that a release kept, by their place in template order.
    mutable std::unordered_map<std::size_t, std::unique_ptr<Var::Variavel>> kept_;
};
