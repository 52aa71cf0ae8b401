// The hexadecimal text of an equipment's data block, as a project file stores it, and the block
// it gives as every variable of the example templates reads it: a block read from a device is
// outside input just the same. A value text a variable gives out and takes back must read back
// the same.
// Input: one octet of choices, then the text (one character an octet).
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzQt.h"
#include "model/Equipamento.h"
#include "model/ObjetoDados.h"
#include "model/VarSenha.h"
#include "model/Variavel.h"
#include "platform/Errors.h"
#include "platform/HexText.h"

namespace {

std::vector<std::unique_ptr<Equipamento>> equipment;

[[noreturn]] void fault(const Var::Variavel& v, const QString& text, const char* what) {
    std::fprintf(stderr, "variable '%s' at %u, text '%s': %s\n", qPrintable(v.GetDescricao()), v.GetOffset(),
                 qPrintable(text), what);
    std::abort();
}

void checkVariables(Equipamento& e) {
    for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
        for (Var::Variavel* v : e.GetGroup(g).vars) {
            QString text;
            if (!v->GetValue(text)) continue;
            try {
                v->SetValue(text);
            } catch (const platform::Error&) {
                // A value outside the template's range reads as it is, and is refused back.
                continue;
            }
            // Taken back, the value reads as it was taken: nothing is lost on the next save. A
            // password whose stored digits are no decimal digits reads as a longer number, which
            // is what it then stores.
            if (dynamic_cast<Var::VarSenha*>(v)) continue;
            QString again;
            if (!v->GetValue(again) || again != text) fault(*v, text, "read back otherwise");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartQt(argc, argv);
    fuzz::ProgramFolderWithTemplates();
    for (const char* name : {"ExemploTodosOsTipos_v1.eqp", "ExemploTodosOsTipos_v2.eqp", "Modelo.eqp"}) {
        auto e = std::make_unique<Equipamento>(QString::fromLatin1(name));
        if (!e->IsTemplateLoaded()) {
            std::fprintf(stderr, "fuzz set-up: %s: %s\n", name, qPrintable(e->GetLoadError()));
            std::abort();
        }
        equipment.push_back(std::move(e));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const auto rest = in.Rest();
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));

    // A bare block of any size: the pairs before the first bad one land, the rest stays.
    ObjetoDados block(choice);
    block.FromHex(text);
    std::vector<std::uint8_t> direct(choice);
    const std::size_t filled = platform::fromHexText(text, direct);
    if (filled > block.Size() ||
        !std::equal(direct.begin(), direct.begin() + static_cast<std::ptrdiff_t>(filled),
                    block.Bytes().begin()))
        std::abort();
    ObjetoDados again(block.Size());
    again.FromHex(block.ToHex());
    if (again.ToHex() != block.ToHex()) std::abort();

    Equipamento& e = *equipment[choice % equipment.size()];
    e.DataFromHex(text);
    checkVariables(e);
    e.UpdateCrc();
    return 0;
}
