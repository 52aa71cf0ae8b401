#pragma once

#include <QString>
#include <functional>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QPoint;
class QWidget;

// Typing into a field made of numeric sections (an address's octets, a date's day, month and year,
// a time's hours and minutes), alike in every such field: a click selects the section under it, so
// the digits typed then replace it, and a keystroke the section cannot take is refused with a hint
// beside the field, never dropped unseen.
namespace contract {

// What a key press types: its printable text; empty for editing keys and shortcuts.
QString typedText(const QKeyEvent& key);

// The text of the line's section [start, end) once `typed` is put over the selection, or at the
// caret when nothing is selected; the part of a selection outside the section is not counted.
QString sectionWithTyped(const QLineEdit& line, int start, int end, const QString& typed);

// Whether a section of at most `digits` decimal digits that shows `text` holds a number of min..max
// or the start of one (a day's "0" before its second digit).
bool takesNumber(const QString& text, int digits, int min, int max);

// The hint shown when a section refuses a keystroke.
QString numberRangeText(int min, int max);

// Shows a refusal's hint just below the field.
void showRefusal(QWidget* field, const QString& hint);

// For a mouse event on a section of `field`: a left press or double click gives the field the
// focus, whether it had it or not, and lets `select` select the section at the click's place; a
// drag or a release does nothing, so no drag narrows that selection again. True when the event is
// such a left-button event, which the caller then eats.
bool selectsOnClick(QWidget* field, QEvent* event, const std::function<void(const QPoint&)>& select);

}  // namespace contract
