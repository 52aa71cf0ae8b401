/*
 * Holds a BACnet object identifier as one 32-bit number. SetValue reads decimal text into raw_ and
 * writes it as 4 bytes, and GetValue reads those bytes back as unsigned decimal.
 */
#include "model/VarBacnetObject.h"

#include "platform/NumberText.h"

namespace Var {

VarBacnetObject::VarBacnetObject(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                                 const QString& defaultText, const QString& info, bool lsb)
    : Variavel(block, kBacnetObject, offset, descricao, defaultText, QString(), info),
      lsb_(lsb),
      value_(static_cast<std::uint32_t>(platform::tryParseInt64(defaultText).value_or(0))),
      defaultValue_(value_) {}

void VarBacnetObject::SetValue(const QString& text) {
    const auto v = platform::tryParseInt64(text);
    if (!v) FailSave(text);
    // The cast keeps the low 32 bits, so "-1" is stored as 4294967295.
    raw_ = static_cast<std::uint32_t>(*v);
    WriteRaw(lsb_, 4);
    value_ = raw_;
}

bool VarBacnetObject::GetValue(QString& text) {
    ReadRaw(lsb_, 4);
    text = QString::number(raw_);
    return true;
}

}  // namespace Var
