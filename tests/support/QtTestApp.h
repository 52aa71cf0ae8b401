#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

// Linking the object library ruri_test_qt_app gives a test executable one QApplication for the
// whole run (offscreen under scripts/test), created on the main thread before the first test.

// Acts on the next modal dialog once its exec() loop shows it: fn gets the dialog and typically
// sets its controls and clicks btnSalvar or btnCancelar. Stops looking when destroyed.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget* dialog)> fn);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool ran() const { return ran_; }

private:
    std::function<void(QWidget*)> fn_;
    std::unique_ptr<QTimer> timer_;
    bool ran_ = false;
};
