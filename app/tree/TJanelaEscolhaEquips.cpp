/*
 * Fills a single-selection list with one row per template in the global catalogue, showing the
 * name and firmware and keeping the template's file name in a hidden third column. The dialog
 * starts with nothing selected. OK, or a double-click on a row, closes it with mrOk only when a
 * row is selected; SelectedFileName then reads the hidden column of that row. Every row's texts
 * come straight from its template entry and are never parsed afterwards.
 */
#include "app/tree/TJanelaEscolhaEquips.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "model/ListaTemplatesGlobal.h"
#include "platform/MessageSink.h"

namespace {

// The columns of a row; the file name stays hidden. Each in a column of its own, never joined into
// one text and split again, so no character of a template's name can shift the file name.
enum Column { kNome = 0, kFirmware = 1, kFile = 2 };
constexpr int kRowHeight = 16;

}  // namespace

TJanelaEscolhaEquips::TJanelaEscolhaEquips(QWidget* owner) : TJanelaPadrao(owner) {
    SetCaption(QStringLiteral("Adicionar equipamento"));
    SetClientSize(277, 315);

    lboxEquips_ = new QTreeWidget(this);
    lboxEquips_->setObjectName(QStringLiteral("lboxEquips"));
    lboxEquips_->setGeometry(8, 38, 261, 233);
    lboxEquips_->setColumnCount(3);
    lboxEquips_->setHeaderLabels({QStringLiteral("Descrição"), QStringLiteral("Firmware"), QString()});
    // The hidden column still holds each row's file name as text, which SelectedFileName reads.
    lboxEquips_->setColumnHidden(kFile, true);
    lboxEquips_->setColumnWidth(kNome, 150);
    // The firmware column is made far wider than the 261-pixel list, and with last-section
    // stretching off it keeps that width instead of following the view.
    lboxEquips_->setColumnWidth(kFirmware, 1000);
    lboxEquips_->header()->setStretchLastSection(false);
    lboxEquips_->header()->setSectionsMovable(false);
    lboxEquips_->setRootIsDecorated(false);
    lboxEquips_->setItemsExpandable(false);
    // Every row gets the same 16-pixel size hint, so the view may take the height of one row for
    // all of them.
    lboxEquips_->setUniformRowHeights(true);
    lboxEquips_->setSelectionMode(QAbstractItemView::SingleSelection);
    lboxEquips_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont font(QStringLiteral("Calibri"));
    font.setPixelSize(12);
    lboxEquips_->setFont(font);
    connect(lboxEquips_, &QTreeWidget::itemDoubleClicked, this, [this] {
        // The selection is checked before calling btOkClick, so a double-click with nothing
        // selected does nothing instead of showing the error.
        if (!lboxEquips_->selectedItems().isEmpty()) btOkClick();
    });

    connect(CreateOkCancel(QStringLiteral("OK"), 280).ok, &QPushButton::clicked, this,
            &TJanelaEscolhaEquips::btOkClick);
    FillList();
}

void TJanelaEscolhaEquips::FillList() {
    const ListaTemplatesGlobal* catalogue = ListaTemplatesGlobal::Instance();
    const std::uint32_t count = catalogue->Count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const ListaTemplatesGlobal::Template t = catalogue->Get(i);
        // Each row is created with the list as its parent, so the list owns it; the texts fill
        // columns 0, 1 and 2 in that order.
        auto* row = new QTreeWidgetItem(lboxEquips_, {t.nome_equip, t.firmware, t.fileName});
        // The width of 0 leaves each column's width alone, and only the row height is set.
        row->setSizeHint(kNome, QSize(0, kRowHeight));
    }
    // Clearing both the current item and the selection means OK reports an error until the user
    // picks a row.
    lboxEquips_->setCurrentItem(nullptr);
    lboxEquips_->clearSelection();
}

QString TJanelaEscolhaEquips::SelectedFileName() const {
    const QList<QTreeWidgetItem*> selected = lboxEquips_->selectedItems();
    // In single-selection mode the first selected item is the only one.
    return selected.isEmpty() ? QString() : selected.first()->text(kFile);
}

void TJanelaEscolhaEquips::btOkClick() {
    if (lboxEquips_->selectedItems().isEmpty()) {
        platform::showError(QStringLiteral("Por favor, selecione um equipamento"));
        return;
    }
    done(mrOk);
}
