#include "app/operations/TJanelaOperacoes.h"

#include <QCloseEvent>
#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

#include "model/Equipamento.h"
#include "model/ListaEquips.h"

namespace {

constexpr int kRowTop = 40;
constexpr int kRowStep = 25;
constexpr int kRowHeight = 18;

QFont rowFont() {
    QFont font(QStringLiteral("Calibri"));
    font.setPointSize(11);
    return font;
}

QLabel* rowLabel(QWidget* parent, const QString& text, int left, int width, int top, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, kRowHeight);
    label->setFont(rowFont());
    label->setAlignment(align | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

}  // namespace

QColor colorFromWindows(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TJanelaOperacoes::TJanelaOperacoes(QWidget* owner, ListaEquips* equips)
    : TJanelaPadrao(owner), equips_(equips) {
    setObjectName(QStringLiteral("JanelaOperacoes"));
    SetCaption(QStringLiteral("Operações"));
    SetClientSize(880, 282);

    sboxOps_ = new QScrollArea(this);
    sboxOps_->setObjectName(QStringLiteral("sboxOps"));
    sboxOps_->setGeometry(8, 38, 864, 201);
    sboxOps_->setFrameShape(QFrame::NoFrame);
    sboxOps_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea_ = new QWidget;
    rowsArea_->setObjectName(QStringLiteral("rowsArea"));
    rowsArea_->setStyleSheet(QStringLiteral("#rowsArea { background: rgb(240, 240, 240); }"));
    sboxOps_->setWidget(rowsArea_);

    auto* header = new QWidget(rowsArea_);
    header->setObjectName(QStringLiteral("pHeader"));
    header->setGeometry(0, 0, 864, 33);
    header->setStyleSheet(QStringLiteral("#pHeader { background: rgb(0, 128, 128); }"));
    QFont headerFont(QStringLiteral("Calibri"));
    headerFont.setPixelSize(15);
    headerFont.setBold(true);
    const std::pair<const char*, int> captions[] = {
        {"Equipamento", 16}, {"Endereço", 216}, {"Local", 352}, {"Progresso", 479}, {"Status", 703}};
    for (const auto& [caption, left] : captions) {
        auto* label = new QLabel(QString::fromUtf8(caption), header);
        label->setFont(headerFont);
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->adjustSize();
        label->move(left, (33 - label->height()) / 2);
    }

    btOk_ = new QPushButton(QStringLiteral("OK"), this);
    btOk_->setObjectName(QStringLiteral("btOk"));
    btOk_->setGeometry(291, 248, 125, 25);
    btOk_->setDefault(true);
    btOk_->setEnabled(false);
    connect(btOk_, &QPushButton::clicked, this, [this] { done(mrOk); });

    btCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancelar_->setObjectName(QStringLiteral("btCancelar"));
    btCancelar_->setGeometry(464, 248, 125, 25);
    connect(btCancelar_, &QPushButton::clicked, this, [this] { btCancelarClick(); });

    BuildRows();
}

void TJanelaOperacoes::BuildRows() {
    const int count = equips_ ? static_cast<int>(equips_->Count()) : 0;
    for (int i = 0; i < count; ++i) {
        const Equipamento* equip = equips_->Get(static_cast<std::uint32_t>(i));
        const int top = kRowTop + kRowStep * i;
        rowLabel(rowsArea_, equip->name, 22, 175, top, Qt::AlignLeft)
            ->setObjectName(QStringLiteral("lbNome%1").arg(i));
        rowLabel(rowsArea_, equip->addressText, 197, 96, top, Qt::AlignHCenter)
            ->setObjectName(QStringLiteral("lbEndereco%1").arg(i));
        rowLabel(rowsArea_, equip->location, 308, 121, top, Qt::AlignHCenter)
            ->setObjectName(QStringLiteral("lbLocal%1").arg(i));

        auto* bar = new QProgressBar(rowsArea_);
        bar->setObjectName(QStringLiteral("pbProgresso%1").arg(i));
        bar->setGeometry(440, top, 140, kRowHeight);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignCenter);
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { border: 1px solid gray; background: white; color: black; }"
                           "QProgressBar::chunk { background: rgb(0, 128, 0); }"));
        progressBars_.push_back(bar);

        auto* status = rowLabel(rowsArea_, QStringLiteral("Aguardando"), 587, 270, top, Qt::AlignHCenter);
        status->setObjectName(QStringLiteral("lbStatus%1").arg(i));
        statusLabels_.push_back(status);
    }
    const int height = kRowTop + kRowStep * count;
    // The rows fill the box's width unless a vertical scroll bar needs room beside them.
    const int bar = height > sboxOps_->height() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    rowsArea_->resize(sboxOps_->width() - bar, std::max(height, sboxOps_->height()));
    rowsReady = true;
}

QProgressBar* TJanelaOperacoes::ProgressBarAt(int row) const {
    return progressBars_.at(static_cast<std::size_t>(row));
}

QLabel* TJanelaOperacoes::StatusLabelAt(int row) const {
    return statusLabels_.at(static_cast<std::size_t>(row));
}

void TJanelaOperacoes::EndRun() {
    btCancelar_->setEnabled(false);
    btOk_->setEnabled(true);
}

void TJanelaOperacoes::btCancelarClick() {
    cancelRequested = true;
}

void TJanelaOperacoes::closeEvent(QCloseEvent* event) {
    event->ignore();
}
