/*
 * Stores a time of day as separate hour, minute and optional second bytes, and checks on reading
 * that the stored bytes still form a time.
 */
#include "model/VarTime.h"

#include "platform/DateText.h"
#include "platform/Errors.h"

namespace Var {

namespace {

[[noreturn]] void failWrite() {
    throw platform::Error(QStringLiteral("Erro ao tentar escrever valor de tempo."));
}

}  // namespace

VarTime::VarTime(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                 const QString& defaultText, const QString& unidade, const QString& info, bool segundos)
    : Variavel(block, kTime, offset, descricao, defaultText, unidade, info),
      segundos_(segundos),
      value_(*platform::tryEncodeTime(platform::parseTime(defaultText))),
      defaultValue_(value_) {}

void VarTime::SetValue(const QString& text) {
    const auto t = platform::tryParseTime(text);
    if (!t) failWrite();
    try {
        // A byte past the block stops the write after the earlier bytes were set; failWrite then
        // reports it and value_ is left unchanged.
        SetBlockByte(0, static_cast<std::uint8_t>(t->hour));
        SetBlockByte(1, static_cast<std::uint8_t>(t->minute));
        if (segundos_) SetBlockByte(2, static_cast<std::uint8_t>(t->second));
    } catch (const platform::Error&) {
        failWrite();
    }
    value_ = *platform::tryEncodeTime(*t);
}

bool VarTime::GetValue(QString& text) {
    try {
        // Bytes 9 and 30 give "9:30"; tryParseTime then checks the text, and a read error also
        // falls through to the default.
        QString stored = QString::number(GetBlockByte(0)) + u':' + QString::number(GetBlockByte(1));
        if (segundos_) stored += u':' + QString::number(GetBlockByte(2));
        if (platform::tryParseTime(stored)) {
            text = stored;
            return true;
        }
    } catch (const platform::Error&) {
    }
    text = defaultText_;
    return false;
}

}  // namespace Var
