#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;
class QRect;

// The base of the program's dialogs: no border, an orange title bar that drags the window, a fixed
// client size, centred on the screen when first shown. Dialogs place their controls at fixed
// positions below the title bar.
class TJanelaPadrao : public QDialog {
    Q_OBJECT
public:
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };  // exec() returns these

    explicit TJanelaPadrao(QWidget* owner = nullptr);

    void SetCaption(const QString& title);  // the title bar's text and the window title
    QLabel* pfTitulo() const { return pfTitulo_; }

    void reject() override;  // Esc and close: done(mrCancel)

protected:
    static constexpr int kTitleHeight = 30;

    // The client size is fixed: the dialogs can only be moved, never resized.
    void SetClientSize(int width, int height);

    // Controls in the dialogs' common look, at absolute client positions.
    QLabel* CreateLabel(const QString& text, const QRect& geometry, int pixelSize = 13);
    QPushButton* CreateButton(const QString& objectName, const QString& text, const QRect& geometry);
    // btOk (the default button, its click left to the dialog) and btCancelar, which closes with
    // mrCancel, side by side at the right of the row at `top`. Call after SetClientSize.
    struct Buttons {
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
    };
    Buttons CreateOkCancel(const QString& okText, int top);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOnScreen();

    QLabel* pfTitulo_ = nullptr;
    bool centred_ = false;
    // Set while the window follows the mouse itself (the platform refused a system move).
    bool dragging_ = false;
    QPoint dragOffset_;  // the mouse's global position minus the window's, at the press
};
