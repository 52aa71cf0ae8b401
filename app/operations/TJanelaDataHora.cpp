/*
 * Builds the clock-setting confirmation. The given moment's date and time appear in large centred
 * labels with a wrapped notice under them, and an Ajustar button ends the dialog with mrOk.
 */
#include "app/operations/TJanelaDataHora.h"

#include <QLabel>
#include <QPushButton>
#include <QRect>

#include "platform/DateText.h"

TJanelaDataHora::TJanelaDataHora(QWidget* owner, platform::TDateTime now) : TJanelaPadrao(owner) {
    SetCaption(QStringLiteral("Ajuste de relógio"));
    SetClientSize(240, 176);

    // Formatted once from now; nothing updates these labels afterwards.
    QLabel* lbData = CreateLabel(platform::formatDate(platform::decodeDate(now)), QRect(0, 38, 240, 30), 24);
    lbData->setObjectName(QStringLiteral("lbData"));
    QLabel* lbHora = CreateLabel(platform::formatTime(platform::decodeTime(now)), QRect(0, 68, 240, 30), 24);
    lbHora->setObjectName(QStringLiteral("lbHora"));
    QLabel* aviso = CreateLabel(
        QStringLiteral("O relógio do equipamento se ajustará conforme o relógio deste computador"),
        QRect(12, 100, 216, 34));
    aviso->setObjectName(QStringLiteral("lbAviso"));
    aviso->setWordWrap(true);
    for (QLabel* label : {lbData, lbHora, aviso})
        label->setAlignment(Qt::AlignCenter);

    connect(CreateOkCancel(QStringLiteral("Ajustar"), 140).ok, &QPushButton::clicked, this,
            [this] { done(mrOk); });
}
