/*
 * Builds the operations dialog: one table view whose model has a row per equipment, painted by
 * OperationsRowDelegate under a hand-made teal header, with OK and Cancel below. The run reaches
 * the dialog through the row methods, which forward to the model. Cancel reaches the run through
 * cancelRequested, and EndRun swaps which button is enabled. Closing is left to OK alone, because
 * the close event is ignored.
 */
#include "app/operations/TJanelaOperacoes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "app/operations/OperationsRowDelegate.h"
#include "app/operations/OperationsRowModel.h"

namespace {

constexpr int kBoxWidth = 864;
constexpr int kBoxHeight = 201;
constexpr int kRowTop = 40;  // the first row's top in the box, below the header strip
constexpr int kHeaderHeight = 33;

const QColor kBackground(240, 240, 240);

// The row texts get this font through the view, as the option.font the delegate draws with.
QFont rowFont() {
    QFont font(QStringLiteral("Calibri"));
    font.setPointSize(11);
    return font;
}

// The teal strip with the column captions, over the view's own (empty) column header, which keeps
// the rows kRowTop pixels below the top of the box.
void buildHeader(QHeaderView* columns) {
    // 40 pixels: the 33-pixel teal strip plus a 7-pixel grey band under it.
    columns->setFixedHeight(kRowTop);
    auto* area = new QWidget(columns);
    area->setObjectName(QStringLiteral("headerArea"));
    // Spans the whole box width, so the view's own section captions beneath it stay covered.
    area->setGeometry(0, 0, kBoxWidth, kRowTop);
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, kBackground);
    area->setPalette(palette);

    auto* header = new QWidget(area);
    header->setObjectName(QStringLiteral("pHeader"));
    header->setGeometry(0, 0, kBoxWidth, kHeaderHeight);
    header->setStyleSheet(QStringLiteral("#pHeader { background: rgb(0, 128, 128); }"));
    QFont headerFont(QStringLiteral("Calibri"));
    headerFont.setPixelSize(15);
    headerFont.setBold(true);
    // Each caption's x position within the strip, in pixels.
    const std::pair<const char*, int> captions[] = {
        {"Equipamento", 16}, {"Endereço", 216}, {"Local", 352}, {"Progresso", 479}, {"Status", 703}};
    for (const auto& [caption, left] : captions) {
        auto* label = new QLabel(QString::fromUtf8(caption), header);
        label->setFont(headerFont);
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->adjustSize();
        // Centred vertically once adjustSize has given the label its text height.
        label->move(left, (kHeaderHeight - label->height()) / 2);
    }
}

}  // namespace

TJanelaOperacoes::TJanelaOperacoes(QWidget* owner, ListaEquips* equips)
    : TJanelaPadrao(owner), equips_(equips) {
    setObjectName(QStringLiteral("JanelaOperacoes"));
    SetCaption(QStringLiteral("Operações"));
    SetClientSize(880, 282);

    // One view draws every row: its cost stays that of the rows in sight, however many there are.
    sboxOps_ = new QTableView(this);
    sboxOps_->setObjectName(QStringLiteral("sboxOps"));
    // With the 40-pixel header, 161 pixels of this height remain: six rows of 25 and part of a
    // seventh.
    sboxOps_->setGeometry(8, 38, kBoxWidth, kBoxHeight);
    sboxOps_->setFrameShape(QFrame::NoFrame);
    sboxOps_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sboxOps_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    sboxOps_->setSelectionMode(QAbstractItemView::NoSelection);
    sboxOps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sboxOps_->setShowGrid(false);
    sboxOps_->setWordWrap(false);
    sboxOps_->setCornerButtonEnabled(false);
    sboxOps_->setFont(rowFont());
    sboxOps_->viewport()->setObjectName(QStringLiteral("rowsArea"));
    QPalette palette = sboxOps_->viewport()->palette();
    palette.setColor(QPalette::Base, kBackground);
    sboxOps_->viewport()->setPalette(palette);
    // The percentages keep the application's font for progress bars, not the dialog's.
    sboxOps_->setItemDelegate(new OperationsRowDelegate(QApplication::font("QProgressBar"), sboxOps_));

    QHeaderView* rowsHeader = sboxOps_->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setMinimumSectionSize(1);
    // Every row is kRowStep high, 7 pixels more than the delegate's 18-pixel elements, which
    // leaves the gap between rows.
    rowsHeader->setDefaultSectionSize(OperationsRowDelegate::kRowStep);
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* columns = sboxOps_->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    // Any width left beyond the sections goes to the status column.
    columns->setStretchLastSection(true);
    buildHeader(columns);

    btOk_ = new QPushButton(QStringLiteral("OK"), this);
    btOk_->setObjectName(QStringLiteral("btOk"));
    btOk_->setGeometry(291, 248, 125, 25);
    btOk_->setDefault(true);
    // Stays disabled until EndRun, so the dialog cannot end while the worker still uses it.
    btOk_->setEnabled(false);
    connect(btOk_, &QPushButton::clicked, this, [this] { done(mrOk); });

    btCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancelar_->setObjectName(QStringLiteral("btCancelar"));
    btCancelar_->setGeometry(464, 248, 125, 25);
    connect(btCancelar_, &QPushButton::clicked, this, [this] { btCancelarClick(); });

    BuildRows();
}

TJanelaOperacoes::~TJanelaOperacoes() = default;

void TJanelaOperacoes::BuildRows() {
    rows_ = new OperationsRowModel(equips_, this);
    sboxOps_->setModel(rows_);
    for (int c = 0; c < OperationsRowModel::ColumnCount; ++c)
        sboxOps_->horizontalHeader()->resizeSection(c, OperationsRowDelegate::ColumnWidth(c, kBoxWidth));
    // Set last, once the model is attached, because the run reads this flag before each equipment.
    rowsReady = true;
}

QModelIndex TJanelaOperacoes::ProgressBarAt(int row) const {
    return rows_->index(row, OperationsRowModel::Progress);
}

QModelIndex TJanelaOperacoes::StatusLabelAt(int row) const {
    return rows_->index(row, OperationsRowModel::Status);
}

int TJanelaOperacoes::RowCount() const {
    return rows_->rowCount();
}

void TJanelaOperacoes::ShowRowStatus(int row, const QString& text, int windowsColor) {
    rows_->SetStatus(row, text, windowsColor);
}

void TJanelaOperacoes::ShowRowProgress(int row, int percent) {
    rows_->SetProgress(row, percent);
}

void TJanelaOperacoes::KeepRowTexts(int row) {
    rows_->KeepTexts(row);
}

void TJanelaOperacoes::EndRun() {
    btCancelar_->setEnabled(false);
    btOk_->setEnabled(true);
}

void TJanelaOperacoes::btCancelarClick() {
    // Only sets the flag; the buttons keep their state until EndRun.
    cancelRequested = true;
}

void TJanelaOperacoes::closeEvent(QCloseEvent* event) {
    // The window's close request is refused, so exec ends only through OK's done(mrOk).
    event->ignore();
}
