/*
 * Stores an IPv4 address as 4 bytes. SetValue accepts either the dotted form or the bare decimal
 * number that GetValue gives, so a value read back can be set again unchanged.
 */
#include "model/VarIP.h"

#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace Var {

namespace {

// A text without a point that is a whole unsigned 32-bit number is the address itself, as
// GetValue gives it, so that text is taken back.
std::uint32_t readAddress(const QString& text) {
    if (!text.contains(u'.')) {
        const auto n = platform::tryParseInt64(text);
        if (n && *n >= 0 && *n <= UINT32_MAX) return static_cast<std::uint32_t>(*n);
    }
    return VarIP::ReadDotted(text);
}

}  // namespace

VarIP::VarIP(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
             const QString& unidade, const QString& info, bool zero, bool lsb)
    : Variavel(block, kIP, offset, descricao, defaultText, unidade, info),
      zero_(zero),
      value_(readAddress(defaultText)),
      defaultValue_(value_),
      lsb_(lsb) {}

std::uint32_t VarIP::ReadDotted(const QString& text) {
    const QString t = text.trimmed();
    std::uint32_t address = 0;
    qsizetype start = 0;
    for (int field = 0; field < 4; ++field) {
        qsizetype end = field < 3 ? t.indexOf(u'.', start) : -1;
        if (end < 0) end = t.size();
        // After a missing point, start passes the end of the text, and the remaining fields read
        // as empty, which gives 0.
        const QString part = start <= t.size() ? t.mid(start, end - start) : QString();
        const auto v = platform::tryParseInt32(part);
        address = address << 8 | (v ? static_cast<std::uint32_t>(*v) & 0xFF : 0);
        start = end + 1;
    }
    return address;
}

void VarIP::SetValue(const QString& text) {
    const std::uint32_t a = readAddress(text);
    // Any text whose fields all fail to read also yields 0: "abc" is refused here unless zero is
    // allowed.
    if (!zero_ && a == 0)
        throw platform::Error(QStringLiteral("Não é permitido configurar IP com valor zerado"));
    raw_ = a;
    WriteRaw(lsb_, 4);
    value_ = a;
}

bool VarIP::GetValue(QString& text) {
    ReadRaw(lsb_, 4);
    text = QString::number(raw_);
    return true;
}

}  // namespace Var
