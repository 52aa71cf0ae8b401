/*
 * Keeps a heading's text in a 32-byte slot of the block, ended by a 0 byte when shorter, and
 * remembers the last text set for IsDefault.
 */
#include "model/VarSeparador.h"

#include "platform/Errors.h"

namespace Var {

namespace {

constexpr std::uint32_t kSlotSize = 32;

}  // namespace

VarSeparador::VarSeparador(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                           const QString& defaultText, const QString& unidade, const QString& info)
    : Variavel(block, kSeparador, offset, descricao, defaultText, unidade, info),
      value_(defaultText),
      defaultValue_(defaultText) {}

void VarSeparador::SetValue(const QString& text) {
    try {
        WriteAnsiText(text, kSlotSize, false);
    } catch (const platform::Error&) {
        // Any block error is replaced by one message, and value_ stays as before.
        throw platform::Error(QStringLiteral("Erro ao tentar escrever o valor."));
    }
    value_ = text;
}

bool VarSeparador::GetValue(QString& text) {
    try {
        text = ReadAnsiText(kSlotSize, true);
    } catch (const platform::Error&) {
        // A slot that cannot be read from the block gives the default text.
        text = defaultText_;
        return false;
    }
    return true;
}

}  // namespace Var
