#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// The child widget of that object name; a test failure when there is none.
template <class W>
W* child(const QWidget* parent, const QString& name) {
    W* w = parent->findChild<W*>(name);
    if (!w) ADD_FAILURE() << "no " << name.toStdString();
    return w;
}

// Answers the modal dialogs of a command in turn, each step given the next dialog shown. A step
// runs from the dialog's own event loop before the dialog is first painted (its show posts the
// paint after the step), and the dialog's painting is turned off besides, so no dialog is ever
// drawn: painting runs Qt's own fill threads, whose hand-overs the thread checker cannot see. A
// step that takes a picture turns painting back on.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        qApp->installEventFilter(this);
    }
    ~ModalScript() override {
        qApp->removeEventFilter(this);
        EXPECT_EQ(next_, steps_.size()) << "dialogs not shown";
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only windows are looked at, found by their address alone: a plug-in's wake-up event and
        // its receiver were made by a worker thread, so even reading their type would be a race
        // in the thread checker's eyes (Qt's own posting lock is invisible to it).
        if (!QApplication::topLevelWidgets().contains(watched)) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog) {
            dialog->setUpdatesEnabled(false);
            QMetaObject::invokeMethod(
                this,
                [this, shown = QPointer<QDialog>(dialog)] {
                    if (!shown || !shown->isVisible() || next_ >= steps_.size()) return;
                    steps_[next_++](shown.data());
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};
