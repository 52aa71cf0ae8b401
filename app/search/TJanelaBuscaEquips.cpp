/*
 * Runs a device search for one network in a resizable dialog. The first show starts the search
 * with EquipFoundCallback, which reaches the dialog through ActiveSearchDialog. Each new address
 * adds a row and starts an EquipInfoThread, which later fills the row and sets its status letter.
 * The status decides the row's colour and whether it may be ticked. Importar accepts only when at
 * least one row is ticked and every ticked row is identified. Closing sets closing_, stops the
 * search and hides the balloon; the destructor then waits for every identification thread.
 */
#include "app/search/TJanelaBuscaEquips.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QTreeWidget>
#include <algorithm>

#include "app/search/EquipInfoThread.h"
#include "app/tree/Rede.h"
#include "app/widgets/BalloonHint.h"
#include "app/widgets/BusyIndicator.h"
#include "platform/HandOver.h"
#include "platform/MessageSink.h"

TJanelaBuscaEquips* ActiveSearchDialog = nullptr;

const QString TJanelaBuscaEquips::kTimeoutText = QStringLiteral("Timeout lendo informações");

namespace {

constexpr int kClientWidth = 466;
constexpr int kClientHeight = 351;
constexpr int kButtonWidth = 82;
constexpr int kButtonHeight = 26;

// Status letters kept in the hidden status column: new, already in the network, no information
// read and no matching template. Only "n" rows may stay ticked.
const QString kNew = QStringLiteral("n");
const QString kInNetwork = QStringLiteral("r");
const QString kNoInfo = QStringLiteral("i");
const QString kNoTemplate = QStringLiteral("t");

// The colour of a row's text by its status; invalid for the list's own colour.
QColor statusColour(const QString& status) {
    if (status == kInNetwork) return QColor(255, 128, 64);
    if (status == kNoInfo) return QColor(255, 0, 0);
    if (status == kNoTemplate) return QColor(128, 0, 128);
    return {};
}

// What the balloon tells a user who ticks a row of that status; empty when it may be ticked.
QString refusal(const QString& status) {
    if (status == kInNetwork) return QStringLiteral("Equipamento já existe na rede!");
    if (status == kNoInfo) return QStringLiteral("Equipamento sem informações!");
    if (status == kNoTemplate) return QStringLiteral("Equipamento sem arquivo de template válido!");
    return {};
}

}  // namespace

void EquipFoundCallback(int address) {
    TJanelaBuscaEquips* dialog = ActiveSearchDialog;
    // A report that arrives with no dialog open, or while the dialog is closing, is dropped.
    if (dialog && !dialog->Closing()) dialog->Found(address);
}

TJanelaBuscaEquips::TJanelaBuscaEquips(QWidget* owner, Rede* rede) : TJanelaPadrao(owner), rede_(rede) {
    SetCaption(QStringLiteral("Procura de equipamentos na rede"));
    SetClientSize(kClientWidth, kClientHeight);
    // Unlike the other dialogs this one may be resized, down to a size that still holds its controls.
    setMinimumSize(410, 315);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    lvEquips_ = new QTreeWidget(this);
    lvEquips_->setObjectName(QStringLiteral("lvEquips"));
    lvEquips_->setColumnCount(kColumnCount);
    lvEquips_->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Endereço"),
                                QStringLiteral("Firmware"), QStringLiteral("Local"), QString(), QString(),
                                QString()});
    for (const Column hidden : {kEquipId, kDataVersion, kStatus})
        lvEquips_->setColumnHidden(hidden, true);
    lvEquips_->setColumnWidth(kNome, 150);
    lvEquips_->setColumnWidth(kEndereco, 100);
    lvEquips_->setColumnWidth(kFirmware, 65);
    lvEquips_->setColumnWidth(kLocal, 113);
    lvEquips_->header()->setStretchLastSection(false);
    lvEquips_->header()->setSectionsMovable(false);
    lvEquips_->header()->setSectionsClickable(false);
    lvEquips_->setRootIsDecorated(false);
    lvEquips_->setItemsExpandable(false);
    lvEquips_->setUniformRowHeights(true);
    lvEquips_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEquips_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEquips_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont font(QStringLiteral("Calibri"));
    font.setPixelSize(13);
    lvEquips_->setFont(font);
    // Only changes in the name column, where the checkbox is, reach the tick handler.
    connect(lvEquips_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == kNome) lvEquipsItemChecked(item);
    });

    btSelecao_ = CreateButton(QStringLiteral("btSelecao"), QStringLiteral("Selecionar tudo"), {});
    // Select-all and Importar stay disabled until btPararClick stops the search.
    btSelecao_->setEnabled(false);
    connect(btSelecao_, &QPushButton::clicked, this, &TJanelaBuscaEquips::btSelecaoClick);

    auto* label = CreateLabel(QStringLiteral("Procurando..."), {}, 16);
    label->setObjectName(QStringLiteral("lbProcurando"));
    lbProcurando_ = label;
    gif_ = new BusyIndicator(this);
    gif_->setObjectName(QStringLiteral("gif"));

    btParar_ = CreateButton(QStringLiteral("btParar"), QStringLiteral("Parar"), {});
    connect(btParar_, &QPushButton::clicked, this, &TJanelaBuscaEquips::btPararClick);
    btOk_ = CreateButton(QStringLiteral("btOk"), QStringLiteral("Importar"), {});
    btOk_->setEnabled(false);
    connect(btOk_, &QPushButton::clicked, this, &TJanelaBuscaEquips::btOkClick);
    btCancelar_ = CreateButton(QStringLiteral("btCancelar"), QStringLiteral("Cancelar"), {});
    connect(btCancelar_, &QPushButton::clicked, this, [this] { done(mrCancel); });

    grip_ = new QSizeGrip(this);
    grip_->setObjectName(QStringLiteral("sizeGrip"));

    bhEquip_ = new BalloonHint(this);
    bhEquip_->setObjectName(QStringLiteral("bhEquip"));

    // Places every control for the initial size; resizeEvent repeats this afterwards.
    LayOut();
    ActiveSearchDialog = this;
}

TJanelaBuscaEquips::~TJanelaBuscaEquips() {
    // Set first, so that a report or an identification still on its way drops out before the
    // threads are waited for.
    closing_ = true;
    if (ActiveSearchDialog == this) ActiveSearchDialog = nullptr;
    btPararClick();
    // Each waits for its thread while serving the hand-overs the others may be blocked in.
    threads_.clear();
}

void TJanelaBuscaEquips::LayOut() {
    const int w = width();
    const int h = height();
    pfTitulo()->setGeometry(0, 0, w, kTitleHeight);
    // Everything is placed from the current size. At the default 466 × 351 the list is 450 × 245,
    // and the three buttons start at x 194, 285 and 376, each 82 wide with 9-pixel gaps.
    lvEquips_->setGeometry(8, 38, w - 16, h - 106);
    btSelecao_->setGeometry(8, h - 62, 100, 24);
    lbProcurando_->setGeometry(8, h - 33, 90, 20);
    gif_->setGeometry(99, h - 30, 16, 16);
    const int top = h - 35;
    btParar_->setGeometry(w - 272, top, kButtonWidth, kButtonHeight);
    btOk_->setGeometry(w - 181, top, kButtonWidth, kButtonHeight);
    btCancelar_->setGeometry(w - 90, top, kButtonWidth, kButtonHeight);
    grip_->setGeometry(w - 12, h - 12, 12, 12);
}

void TJanelaBuscaEquips::resizeEvent(QResizeEvent* event) {
    LayOut();
    TJanelaPadrao::resizeEvent(event);
}

bool TJanelaBuscaEquips::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pfTitulo() && event->type() == QEvent::MouseButtonDblClick) {
        pfTituloDblClick();
        // A double click on the title toggles between maximised and normal. The event is consumed
        // so the base class never sees it.
        return true;
    }
    return TJanelaPadrao::eventFilter(watched, event);
}

void TJanelaBuscaEquips::pfTituloDblClick() {
    // A minimised or full-screen dialog is also restored by a double click.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        showNormal();
    else
        showMaximized();
}

void TJanelaBuscaEquips::showEvent(QShowEvent* event) {
    TJanelaPadrao::showEvent(event);
    // Only the first show starts the search; later show events do not restart it.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TJanelaBuscaEquips::hideEvent(QHideEvent* event) {
    // The balloon is a window of its own: it must not stay on the screen without the dialog.
    bhEquip_->CancelHint();
    TJanelaPadrao::hideEvent(event);
}

void TJanelaBuscaEquips::FormShow() {
    searching_ = true;
    // On success it returns with searching_ true. A missing interface or a refused start falls
    // through to the error.
    if (rede_->iface && rede_->iface->StartSearch(EquipFoundCallback)) return;
    searching_ = false;
    platform::showError(QStringLiteral("Erro ao tentar procurar equipamentos!"));
    // Closing from inside the show would leave the modal loop, which starts after it, running.
    QMetaObject::invokeMethod(
        this, [this] { done(mrCancel); }, Qt::QueuedConnection);
}

void TJanelaBuscaEquips::done(int result) {
    // Every way out passes here: OK, Cancel and the queued cancel after a failed start. So the
    // search stops and the balloon closes before the dialog does.
    closing_ = true;
    btPararClick();
    bhEquip_->CancelHint();
    TJanelaPadrao::done(result);
}

void TJanelaBuscaEquips::btPararClick() {
    searching_ = false;
    if (rede_->iface) rede_->iface->StopSearch();
    gif_->hide();
    lbProcurando_->hide();
    // Import and select-all become usable only once the search stops, whether by the button, by
    // the -1 report or by closing.
    btOk_->setEnabled(true);
    btSelecao_->setEnabled(true);
    btParar_->setEnabled(false);
}

void TJanelaBuscaEquips::AddFoundAddress(int address) {
    found_.push_back(address);
}

bool TJanelaBuscaEquips::WasFound(int address) const {
    return std::find(found_.begin(), found_.end(), address) != found_.end();
}

bool TJanelaBuscaEquips::IsInNetwork(int address) const {
    return rede_->equips->HasAddress(address);
}

void TJanelaBuscaEquips::Found(int address) {
    // -1 stops the search as if Parar were pressed, and the rows found so far remain.
    if (address == -1) {
        btPararClick();
        return;
    }
    // A device reported twice keeps its first row.
    if (WasFound(address)) return;
    AddFoundAddress(address);
    // The address arrives as an int but is shown as unsigned, so -2 appears as 4294967294.
    const QString unsignedAddress = QString::number(static_cast<std::uint32_t>(address));
    auto* item = new QTreeWidgetItem({QString(), unsignedAddress, QString(), QString(), QString(), QString(),
                                      IsInNetwork(address) ? kInNetwork : kNew});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    {
        // Not a tick of the user's.
        const QSignalBlocker quiet(lvEquips_);
        item->setCheckState(kNome, Qt::Unchecked);
        lvEquips_->addTopLevelItem(item);
    }
    // Rows are only appended, so the new row is the last one, and this index stays the thread's
    // row from then on.
    const int row = lvEquips_->topLevelItemCount() - 1;
    // identified_ grows along with the rows, so MarkIdentified for this row is in range when the
    // thread reports.
    identified_.push_back(false);
    // Gives an "r" row its colour at once, before identification has run.
    SetRowStatus(row, item->text(kStatus));
    threads_.push_back(
        std::make_unique<EquipInfoThread>(static_cast<std::uint32_t>(address), rede_, this, row));
}

int TJanelaBuscaEquips::RowCount() const {
    return lvEquips_->topLevelItemCount();
}

QTreeWidgetItem* TJanelaBuscaEquips::Row(int row) const {
    return lvEquips_->topLevelItem(row);
}

QString TJanelaBuscaEquips::RowText(int row, Column column) const {
    const QTreeWidgetItem* item = Row(row);
    return item ? item->text(column) : QString();
}

QString TJanelaBuscaEquips::RowStatus(int row) const {
    const QTreeWidgetItem* item = Row(row);
    // A missing row, or a row without the status column, counts as new.
    if (!item || item->columnCount() < kColumnCount) return kNew;
    return item->text(kStatus);
}

bool TJanelaBuscaEquips::IsTicked(int row) const {
    const QTreeWidgetItem* item = Row(row);
    return item && item->checkState(kNome) == Qt::Checked;
}

std::vector<int> TJanelaBuscaEquips::TickedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < RowCount(); ++row)
        if (IsTicked(row)) rows.push_back(row);
    return rows;
}

void TJanelaBuscaEquips::SetRowStatus(int row, const QString& status) {
    QTreeWidgetItem* item = Row(row);
    if (!item) return;
    // Blocked so that the text, the colour and the untick below raise no itemChanged for the tick
    // handler.
    const QSignalBlocker quiet(lvEquips_);
    item->setText(kStatus, status);
    const QColor colour = statusColour(status);
    for (int column = 0; column < kColumnCount; ++column)
        item->setData(column, Qt::ForegroundRole, colour.isValid() ? QVariant(colour) : QVariant());
    // A row that turned out not to be importable is no longer ticked.
    if (status != kNew && item->checkState(kNome) == Qt::Checked) item->setCheckState(kNome, Qt::Unchecked);
}

void TJanelaBuscaEquips::MarkIdentified(int row) {
    if (row >= 0 && row < static_cast<int>(identified_.size()))
        identified_[static_cast<std::size_t>(row)] = true;
}

bool TJanelaBuscaEquips::IsIdentified(int row) const {
    return row >= 0 && row < static_cast<int>(identified_.size()) &&
           identified_[static_cast<std::size_t>(row)];
}

void TJanelaBuscaEquips::lvEquipsItemChecked(QTreeWidgetItem* item) {
    // untickingByCode_ stops the untick below from re-entering. An untick by the user needs no
    // check.
    if (untickingByCode_ || item->checkState(kNome) != Qt::Checked) return;
    const int row = lvEquips_->indexOfTopLevelItem(item);
    // Only status "n" gives an empty refusal. Ticking an "r", "i" or "t" row is undone and
    // explained in a balloon.
    const QString text = refusal(RowStatus(row));
    if (text.isEmpty()) return;
    {
        untickingByCode_ = true;
        item->setCheckState(kNome, Qt::Unchecked);
        untickingByCode_ = false;
    }
    // At the row's left edge, just below its top, in the dialog's coordinates.
    const QRect rowRect = lvEquips_->visualItemRect(item);
    const QPoint inList = lvEquips_->viewport()->mapTo(lvEquips_, rowRect.topLeft());
    // Moves from the viewport to the list and then to the dialog, 8 pixels left of the row and 2
    // below its top. It then maps to the screen for the balloon, which stays up for kHintMs, 5
    // seconds.
    const QPoint at(inList.x() + lvEquips_->x() - 8, inList.y() + lvEquips_->y() + 2);
    bhEquip_->ActivateHint(mapToGlobal(at), text, QString(), kHintMs);
}

void TJanelaBuscaEquips::btSelecaoClick() {
    for (int row = 0; row < RowCount(); ++row)
        if (RowStatus(row) == kNew) Row(row)->setCheckState(kNome, Qt::Checked);
}

void TJanelaBuscaEquips::btOkClick() {
    const std::vector<int> ticked = TickedRows();
    if (ticked.empty()) {
        platform::showError(QStringLiteral("Selecione ao menos um equipamento!"));
        return;
    }
    // A row is imported from its identification: one still being read has nothing to import yet.
    if (std::any_of(ticked.begin(), ticked.end(), [this](int row) { return !IsIdentified(row); })) {
        platform::showError(
            QStringLiteral("Aguarde a identificação dos equipamentos selecionados antes de importar."));
        return;
    }
    done(mrOk);
}
