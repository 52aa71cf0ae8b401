/*
 * Centres a window's frame on the usable area of its owner's screen, or else its own, or else the
 * primary one. It does nothing when there is no screen at all.
 */
#include "plugins/contract/ScreenCentre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace contract {

void centreOnScreen(QWidget* window) {
    const QWidget* owner = window->parentWidget();
    QScreen* screen = owner != nullptr ? owner->screen() : window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace contract
