#include "plugins/contract/SectionTyping.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace contract {

QString typedText(const QKeyEvent& key) {
    const QString text = key.text();
    const bool printable =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    const bool shortcut = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return printable && !shortcut ? text : QString();
}

QString sectionWithTyped(const QLineEdit& line, int start, int end, const QString& typed) {
    const QString text = line.text();
    int from = line.cursorPosition();
    int to = from;
    if (line.hasSelectedText()) {
        from = line.selectionStart();
        to = line.selectionEnd();
    }
    from = std::clamp(from, start, end);
    to = std::clamp(to, from, end);
    return text.mid(start, from - start) + typed + text.mid(to, end - to);
}

bool takesNumber(const QString& text, int digits, int min, int max) {
    if (text.isEmpty() || text.size() > digits) return false;
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    // The digits still to come may make it any number that starts with them.
    std::int64_t span = 1;
    for (qsizetype more = 0; more <= digits - text.size(); ++more) {
        const std::int64_t low = value * span;
        if (low <= max && low + span - 1 >= min) return true;
        span *= 10;
    }
    return false;
}

QString numberRangeText(int min, int max) {
    return QStringLiteral("Digite um número de %1 a %2.").arg(min).arg(max);
}

void showRefusal(QWidget* field, const QString& hint) {
    // A keystroke refused must not vanish unseen: the user would go on believing the section shows
    // what was typed.
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), hint, field);
}

bool selectsOnClick(QWidget* field, QEvent* event, const std::function<void(const QPoint&)>& select) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && !(mouse->buttons() & Qt::LeftButton)) return false;
    // A caret left among a section's digits would make what is typed another number: "127" typed
    // before an octet's 0 gives 120.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (!field->hasFocus()) field->setFocus(Qt::MouseFocusReason);
        select(mouse->position().toPoint());
    }
    return true;
}

}  // namespace contract
