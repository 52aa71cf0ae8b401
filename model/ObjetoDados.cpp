#include "model/ObjetoDados.h"

#include "platform/Errors.h"

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

}  // namespace

// Zero-filled: bytes that no variable, device read or copy reaches still go into the CRC.
ObjetoDados::ObjetoDados(std::uint32_t size) : size_(size), data_(std::make_unique<std::uint8_t[]>(size)) {}

std::uint8_t ObjetoDados::GetByte(std::uint32_t offset) const {
    if (offset >= size_) throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
    return data_[offset];
}

void ObjetoDados::SetByte(std::uint32_t offset, std::uint8_t value) {
    if (offset >= size_) throw platform::Error(QStringLiteral("Erro na escrita de dados. Offset inválido."));
    data_[offset] = value;
}

QString ObjetoDados::ToHex() const {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QString text(static_cast<qsizetype>(size_) * 2, Qt::Uninitialized);
    for (std::uint32_t i = 0; i < size_; ++i) {
        text[2 * i] = QChar(kDigits[data_[i] >> 4]);
        text[2 * i + 1] = QChar(kDigits[data_[i] & 0x0F]);
    }
    return text;
}

void ObjetoDados::FromHex(const QString& text) {
    const qsizetype pairs = std::min<qsizetype>(text.size() / 2, size_);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return;
        data_[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
}
