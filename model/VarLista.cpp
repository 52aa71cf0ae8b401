#include "model/VarLista.h"

#include <optional>

#include "platform/NumberText.h"

namespace Var {

namespace {

// The integer at the start of the text: white space, an optional sign, decimal digits; whatever
// follows is ignored. Read in 64 bits so that the unsigned values the pages give (2^31 and above)
// keep their 32 bits; a number beyond 64 bits is refused.
std::optional<std::int64_t> readLeadingInteger(const QString& text) {
    auto isSpace = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const qsizetype first = i;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i].unicode() - u'0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (i == first) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

VarLista::VarLista(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                   const QString& defaultText, const QString& unidade, const QString& info,
                   std::uint8_t storageSize, bool lsb, Lista::ListaItens* lista)
    : Variavel(block, kLista, offset, descricao, defaultText, unidade, info),
      lista_(lista),
      storageSize_(storageSize),
      lsb_(lsb),
      value_(platform::parseInt32(defaultText)),
      defaultValue_(value_) {}

void VarLista::SetValue(const QString& text) {
    // A whole integer text is read as the default was, so a default in hexadecimal is set as the
    // value it names; otherwise the leading number counts.
    auto v = platform::tryParseInt64(text);
    if (!v) v = readLeadingInteger(text);
    if (!v) FailSave(text);
    raw_ = static_cast<std::uint32_t>(*v);
    WriteRaw(lsb_, storageSize_);
    value_ = static_cast<std::int32_t>(raw_);
}

bool VarLista::GetValue(QString& text) {
    ReadRaw(lsb_, storageSize_);
    text = QString::number(raw_);
    return true;
}

}  // namespace Var
