/*
 * Asks how many copies of an equipment to make, between 1 and kMaxQuantidade, and whether their
 * addresses should be set from the first one onwards. Checking the box shows a balloon, for
 * kHintMs, that explains the address scheme. Unchecking the box or hiding the dialog takes the
 * balloon down. OK closes the dialog with mrOk with no checks, since the spin box's range already
 * bounds the quantity.
 */
#include "app/tree/TJanelaReplicar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRect>
#include <QSpinBox>

#include "app/widgets/BalloonHint.h"

TJanelaReplicar::TJanelaReplicar(QWidget* owner) : TJanelaPadrao(owner) {
    SetCaption(QStringLiteral("Replicar equipamentos"));
    SetClientSize(331, 169);

    CreateLabel(QStringLiteral("Quantidade:"), QRect(16, 48, 150, 20));
    seQuantidade_ = new QSpinBox(this);
    seQuantidade_->setObjectName(QStringLiteral("seQuantidade"));
    // Starting the range at 1 means the dialog never returns fewer than one copy.
    seQuantidade_->setRange(1, kMaxQuantidade);
    seQuantidade_->setValue(1);
    seQuantidade_->setGeometry(180, 46, 135, 22);
    CreateLabel(QStringLiteral("Configurar endereços?"), QRect(16, 84, 150, 20));
    cbEnd_ = new QCheckBox(this);
    cbEnd_->setObjectName(QStringLiteral("cbEnd"));
    cbEnd_->setGeometry(180, 84, 20, 20);
    // A click of the user, not a change made by code.
    connect(cbEnd_, &QCheckBox::clicked, this, &TJanelaReplicar::cbEndClick);

    bhAviso_ = new BalloonHint(this);
    bhAviso_->setObjectName(QStringLiteral("bhAviso"));

    connect(CreateOkCancel(QStringLiteral("OK"), 128).ok, &QPushButton::clicked, this,
            [this] { done(mrOk); });
}

int TJanelaReplicar::Quantidade() const {
    return seQuantidade_->value();
}

bool TJanelaReplicar::ConfigurarEnderecos() const {
    return cbEnd_->isChecked();
}

void TJanelaReplicar::cbEndClick() {
    // clicked fires after the box has toggled, so isChecked is already the new state.
    if (!cbEnd_->isChecked()) {
        bhAviso_->CancelHint();
        return;
    }
    bhAviso_->ActivateHint(
        cbEnd_->mapToGlobal(QPoint(0, 0)),
        QStringLiteral("Na janela de endereço, indique o endereço do primeiro equipamento a ser "
                       "replicado. O restante será criado com acréscimo de uma unidade, "
                       "sucessivamente."),
        QString(), kHintMs);
}

void TJanelaReplicar::hideEvent(QHideEvent* event) {
    // The balloon is a window of its own: it must not outlive the dialog on the screen.
    bhAviso_->CancelHint();
    TJanelaPadrao::hideEvent(event);
}
