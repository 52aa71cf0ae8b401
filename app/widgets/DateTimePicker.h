#pragma once

#include <QDateTimeEdit>
#include <QString>
#include <optional>
#include <utility>

#include "platform/TDateTime.h"

// A date or a time picker with the fields of our own formats. A date picker may have a null date,
// which is also the earliest date it offers: while its date equals that date it shows the null text
// instead ("00/00"); choosing another date leaves that state.
//
// It is typed section by section, as the address edit is: a click selects the section under it
// (day, month, year, hours, minutes, seconds) and the digits typed then replace it; a keystroke the
// section cannot take is refused with a hint beside the picker. A section that can take no further
// digit hands on to the next one, as the separator does, and a separator typed just after that is
// taken as already done, so "08:15" and "0815" both give 08:15. Digits typed into the null text
// start from today's date.
class DateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    enum class Kind { Date, Time };

    // A date picker shows "dd/MM/yyyy" and a time picker "HH:mm:ss" until given another format.
    DateTimePicker(Kind kind, QWidget* parent = nullptr);

    Kind GetKind() const { return kind_; }

    // Date kind: years 100 to 9999, from the null date on when there is one; false, leaving the
    // picker as it was, for a date it cannot show.
    bool SetDate(const platform::DateFields& date);
    platform::DateFields GetDate() const;
    void SetNullDate(const platform::DateFields& date);
    void SetNullText(const QString& text);
    bool HasNullDate() const { return nullDate_.has_value(); }
    // Whether the date equals the null date of a picker that has one.
    bool IsNull() const;

    // Time kind; milliseconds are dropped. False, leaving the picker as it was, for no time of day.
    bool SetTime(const platform::TimeFields& time);
    platform::TimeFields GetTime() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Range {
        int min;
        int max;
    };

    // Where the section of that index stands in the text shown, [start, end); a section typed in
    // part is shorter than its format.
    std::pair<int, int> SectionSpan(int index) const;
    // The section the text position is in or next to.
    int SectionIndexAt(int position) const;
    // The section the caret or the selection is in.
    int CaretSection() const;
    int SectionCount() const;
    // The most digits the section of that index shows.
    int SectionDigits(int index) const;
    // The numbers the section of that index takes, the other sections as they stand.
    Range SectionRange(int index) const;
    // Whether the section of that index, as it shows now, could take one more digit.
    bool TakesMore(int index) const;
    void SelectSection(int index);
    void SelectSectionAt(const QPoint& point);
    // One typed character; false when it was refused.
    bool Type(QChar c);
    bool TypeDigit(int index, QChar c);
    void Refuse(int index);

    Kind kind_;
    std::optional<platform::DateFields> nullDate_;
    QString nullText_;
    // Set when a section full of digits has just handed on to the next one.
    bool advanced_ = false;
};
