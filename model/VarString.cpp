/*
 * Moves a string variable's text between the block and the editors, in a field that is
 * space-padded when fixed and ended by a 0 byte otherwise.
 */
#include "model/VarString.h"

#include "platform/Errors.h"

namespace Var {

VarString::VarString(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                     const QString& defaultText, const QString& unidade, const QString& info,
                     std::uint32_t maxSize, bool fixed)
    : Variavel(block, kString, offset, descricao, defaultText, unidade, info),
      maxSize_(maxSize),
      fixed_(fixed),
      value_(defaultText),
      defaultValue_(defaultText) {}

void VarString::SetValue(const QString& text) {
    try {
        WriteAnsiText(text, maxSize_, fixed_);
    } catch (const platform::Error&) {
        // Block errors become one message, and value_ keeps the text set before.
        throw platform::Error(QStringLiteral("Erro ao tentar escrever valor de string."));
    }
    value_ = text;
}

bool VarString::GetValue(QString& text) {
    try {
        // A fixed field is read whole, so its padding spaces come back as part of the text.
        text = ReadAnsiText(maxSize_, !fixed_);
    } catch (const platform::Error&) {
        text = defaultText_;
        return false;
    }
    return true;
}

}  // namespace Var
