/*
 * Builds the frameless dialog base: a dark-grey background, an orange title label that doubles as
 * the drag handle, and helpers that place labels and buttons at fixed pixel positions. eventFilter
 * on the title label moves the window, first asking the platform for a system move and otherwise
 * tracking the mouse itself through dragging_ and dragOffset_. CreateOkCancel reads width(), so it
 * must follow SetClientSize, and the first showEvent centres the dialog once.
 */
#include "app/widgets/TJanelaPadrao.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QWindow>

namespace {

// The classic 3D look's dark shadow and the title bar's orange.
const QColor kDarkShadow(0x69, 0x69, 0x69);
const QColor kTitleFill(255, 128, 64);

QFont pixelFont(const QString& family, int pixelSize, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

TJanelaPadrao::TJanelaPadrao(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kDarkShadow);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));

    pfTitulo_ = new QLabel(this);
    pfTitulo_->setObjectName(QStringLiteral("pfTitulo"));
    pfTitulo_->setTextFormat(Qt::PlainText);
    pfTitulo_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pfTitulo_->setIndent(8);
    pfTitulo_->setAutoFillBackground(true);
    pfTitulo_->setFont(pixelFont(QStringLiteral("Calibri"), 15, true));
    QPalette titlePalette = pfTitulo_->palette();
    titlePalette.setColor(QPalette::Window, kTitleFill);
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    pfTitulo_->setPalette(titlePalette);
    pfTitulo_->installEventFilter(this);
    SetCaption(QStringLiteral("Título"));
}

void TJanelaPadrao::SetCaption(const QString& title) {
    pfTitulo_->setText(title);
    setWindowTitle(title);
}

void TJanelaPadrao::reject() {
    // exec() then returns mrCancel, 2, for Esc and close rather than QDialog's Rejected, 0, the
    // same value btCancelar gives.
    done(mrCancel);
}

void TJanelaPadrao::SetClientSize(int width, int height) {
    setFixedSize(width, height);
    // The title label is stretched to the new width at kTitleHeight, 30 pixels.
    pfTitulo_->setGeometry(0, 0, width, kTitleHeight);
}

QLabel* TJanelaPadrao::CreateLabel(const QString& text, const QRect& geometry, int pixelSize) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(QStringLiteral("Calibri"), pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setGeometry(geometry);
    return label;
}

QPushButton* TJanelaPadrao::CreateButton(const QString& objectName, const QString& text,
                                         const QRect& geometry) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setGeometry(geometry);
    return button;
}

TJanelaPadrao::Buttons TJanelaPadrao::CreateOkCancel(const QString& okText, int top) {
    constexpr int kWidth = 80, kHeight = 26, kGap = 8, kMargin = 16;
    // With a width of 400, Cancelar sits at x 304 and Ok at 216, both 80 wide with an 8-pixel gap.
    const int cancelLeft = width() - kMargin - kWidth;
    Buttons b;
    b.ok =
        CreateButton(QStringLiteral("btOk"), okText, QRect(cancelLeft - kGap - kWidth, top, kWidth, kHeight));
    b.ok->setDefault(true);
    b.cancel = CreateButton(QStringLiteral("btCancelar"), QStringLiteral("Cancelar"),
                            QRect(cancelLeft, top, kWidth, kHeight));
    connect(b.cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    return b;
}

bool TJanelaPadrao::eventFilter(QObject* watched, QEvent* event) {
    // Only the title label's press, move and release are taken here; everything else goes to
    // QDialog.
    if (watched != pfTitulo_) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The window manager moves the window when it can; the offscreen platform and some
            // compositors refuse, and then the window follows the mouse itself.
            QWindow* window = windowHandle();
            if (window && window->startSystemMove()) return true;
            dragging_ = true;
            // Pressing at global (500,300) with the window at (400,250) gives (100,50), which
            // keeps the grabbed point under the cursor while moving.
            dragOffset_ = mouse->globalPosition().toPoint() - pos();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (dragging_ && mouse->buttons() != Qt::NoButton) {
                move(mouse->globalPosition().toPoint() - dragOffset_);
            }
            // Moves are consumed only during a manual drag.
            return dragging_;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The drag ends only when no button is still held; the release is consumed either way.
            if (mouse->buttons() == Qt::NoButton) dragging_ = false;
            return true;
        }
        default:
            return QDialog::eventFilter(watched, event);
    }
}

void TJanelaPadrao::showEvent(QShowEvent* event) {
    // Centring happens on the first show only, so a dialog moved, hidden and shown again keeps its
    // place.
    if (!centred_) {
        centred_ = true;
        CentreOnScreen();
    }
    QDialog::showEvent(event);
}

void TJanelaPadrao::CentreOnScreen() {
    // The window's own screen is preferred, then the primary one; with neither, the dialog stays
    // where it is.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}
