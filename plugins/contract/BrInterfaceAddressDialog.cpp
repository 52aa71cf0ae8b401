/*
 * Runs the shared modal address edit: ShowOn loads address, exec shows the form, and the show and
 * hide handlers call the subclass's FormShow and FormHide, each under runGuarded.
 */
#include "plugins/contract/BrInterfaceAddressDialog.h"

#include <QHideEvent>
#include <QShowEvent>

#include "platform/ExceptionDisplay.h"

BrInterfaceAddressDialog::BrInterfaceAddressDialog(QWidget* owner) : QDialog(owner) {}

BrInterfaceAddressDialog::~BrInterfaceAddressDialog() = default;

bool BrInterfaceAddressDialog::ShowOn(int* target) {
    // A null target returns false without showing the form.
    if (target == nullptr) return false;
    address = *target;
    if (exec() != QDialog::Accepted) return false;
    *target = address;
    return true;
}

void BrInterfaceAddressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system's own shows (a restore from minimised) are not the form being shown.
    if (!event->spontaneous()) platform::runGuarded([this] { FormShow(); });
}

void BrInterfaceAddressDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) platform::runGuarded([this] { FormHide(); });
}
