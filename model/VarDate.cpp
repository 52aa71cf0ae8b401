#include "model/VarDate.h"

#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/Errors.h"

namespace Var {

namespace {

// "0" is what the pages send for the empty date; "0/0" and "0/0/0" are how it reads back.
bool isEmptyDate(const QString& text) {
    return text == u"0" || text == u"0/0" || text == u"0/0/0";
}

int leapYearNotAfter(int year) {
    while (!platform::isLeapYear(year))
        --year;
    return year;
}

[[noreturn]] void failWrite() {
    throw platform::Error(QStringLiteral("Erro ao tentar escrever valor de data."));
}

}  // namespace

VarDate::VarDate(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                 const QString& defaultText, const QString& unidade, const QString& info, bool zero, bool ano)
    : Variavel(block, kDate, offset, descricao, defaultText, unidade, info), zero_(zero), ano_(ano) {
    if (isEmptyDate(defaultText)) {
        defaultValue_ = 0;
    } else {
        const auto d = ReadDate(defaultText);
        if (!d) throw platform::notADate(defaultText);
        defaultValue_ = *platform::tryEncodeDate(*d);
    }
    value_ = defaultValue_;
}

std::optional<platform::DateFields> VarDate::ReadDate(const QString& text) const {
    const int year = platform::currentYear();
    if (auto d = platform::tryParseDate(text, year)) return d;
    // Without a stored year the date recurs every year, so 29/2 is kept even in a common year.
    if (!ano_ && text.count(u'/') == 1) return platform::tryParseDate(text, leapYearNotAfter(year));
    return std::nullopt;
}

void VarDate::SetValue(const QString& text) {
    platform::DateFields fields;  // all 0: the empty date
    platform::TDateTime v = 0;
    if (!isEmptyDate(text)) {
        const auto d = ReadDate(text);
        if (!d) failWrite();
        fields = *d;
        v = *platform::tryEncodeDate(fields);
    }
    try {
        SetBlockByte(0, static_cast<std::uint8_t>(fields.day));
        SetBlockByte(1, static_cast<std::uint8_t>(fields.month));
        if (ano_) {
            SetBlockByte(2, static_cast<std::uint8_t>(fields.year >> 8));
            SetBlockByte(3, static_cast<std::uint8_t>(fields.year));
        }
    } catch (const platform::Error&) {
        failWrite();
    }
    value_ = v;
}

// The stored date as text, or nothing when it is past the block or not a valid date.
std::optional<QString> VarDate::ReadStored() const {
    int day = 0, month = 0, year = 0;
    try {
        day = GetBlockByte(0);
        month = GetBlockByte(1);
        if (ano_) year = GetBlockByte(2) << 8 | GetBlockByte(3);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    // The empty date, whatever the year bytes hold.
    if (day == 0 && month == 0) return QStringLiteral("0/0");
    QString text = QString::number(day) + u'/' + QString::number(month);
    // A year of one or two digits would be read back in the two-digit window: 2 as 2002.
    if (ano_) text += u'/' + QString::number(year).rightJustified(year < 100 ? 4 : 0, u'0');
    if (!ReadDate(text)) return std::nullopt;
    return text;
}

bool VarDate::GetValue(QString& text) {
    if (const auto stored = ReadStored()) {
        text = *stored;
        return true;
    }
    if (isEmptyDate(defaultText_)) {
        SetValue(QStringLiteral("0"));
        text = QStringLiteral("0/0");
    } else {
        SetValue(defaultText_);
        text = defaultText_;
    }
    return false;
}

}  // namespace Var
