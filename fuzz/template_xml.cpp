// Template files: both readers (the catalogue's root check and the equipment's full load) over
// one file, then every variable the template built, read and written back over its block.
// Input: one octet of choices (1: defaults applied, 2: conversions, 4: every value converted, 8: a
// block of the file's own bytes), then the file's bytes.
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzQt.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "model/Variavel.h"
#include "platform/Errors.h"

namespace {

const QString kName = QStringLiteral("Fuzz.eqp");
Equipamento* example;

void exercise(Equipamento& e, std::span<const std::uint8_t> fill) {
    if (!e.GetBlock()) return;
    if (!fill.empty() && e.GetBlockSize() <= 65536) {
        // Any block a device may hold, not only the defaults: the file's own bytes, repeated.
        std::vector<std::uint8_t> block(e.GetBlockSize());
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = fill[i % fill.size()];
        e.CopyDataFromBuffer(block);
    }
    e.DataToHex();
    for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
        for (Var::Variavel* v : e.GetGroup(g).vars) {
            // A variable reaching beyond the block raises the block's error on either; a value
            // outside the template's own range is refused.
            try {
                QString text;
                v->GetValue(text);
                v->SetValue(text);
            } catch (const platform::Error&) {
            }
        }
    }
    try {
        e.UpdateCrc();
    } catch (const platform::Error&) {
        // No CRC field, or one beyond the block: the template's error, told when writing.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartQt(argc, argv);
    fuzz::ProgramFolderWithTemplates();
    example = new Equipamento(QStringLiteral("ExemploTodosOsTipos_v1.eqp"));
    if (!example->IsTemplateLoaded()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const auto bytes = in.Rest();
    {
        QFile f(template_file::PathOf(kName));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // Every input is a new file for the loader, however alike two stamps are.
    template_cache::Clear();
    try {
        ListaTemplatesGlobal::ReadTemplate(kName);
    } catch (const platform::Error&) {
    }
    Equipamento e;
    if (!e.LoadTemplate(kName, (choice & 1) != 0) && !e.GetBlock()) return 0;
    exercise(e, (choice & 8) ? bytes : std::span<const std::uint8_t>());
    if (choice & 2) {
        // The conversion of an equipment of the example template to this one, and back.
        e.ConvertFrom(*example, (choice & 4) != 0);
        example->ConvertFrom(e, (choice & 4) != 0);
    }
    return 0;
}
