/*
 * The program's main window: a tree of networks and their equipment on one side of a splitter and
 * the pages that edit the focused equipment on the other, with a hidden progress strip for the
 * template updater below. Building the widgets, loading every package in the Interfaces folder and
 * creating the updater happen at construction; the updater starts only after the first paint. The
 * tree model owns networks and equipment, while `shownEquip_` and `pages_` point into it, so every
 * focus change, model reset or operation that replaces the shown equipment drops the pages first.
 * Menu items and buttons run through `runCommand`, which commits the editor being typed in before
 * the handler runs. `projectModified_` and the equipment's own flags drive the questions asked on
 * closing and on opening another project.
 */
#include "app/TMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "app/operations/OperationsRun.h"
#include "app/operations/TJanelaDataHora.h"
#include "app/pages/EquipPages.h"
#include "app/search/TJanelaBuscaEquips.h"
#include "app/tree/ProjectFile.h"
#include "app/tree/RedesHeader.h"
#include "app/tree/RedesModel.h"
#include "app/tree/RedesTree.h"
#include "app/tree/Replication.h"
#include "app/tree/TJanelaAddEditRede.h"
#include "app/tree/TJanelaEscolhaEquips.h"
#include "app/tree/TJanelaReplicar.h"
#include "app/tree/TreeImages.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/IniFile.h"
#include "platform/InputFile.h"
#include "platform/MessageSink.h"
#include "platform/NumberText.h"
#include "platform/ProgramFolder.h"

// Set only once the constructor has finished without throwing, and cleared by the destructor only
// while it still names this form.
TMainForm* MainForm = nullptr;

namespace {

// The base caption. `AppendReleaseToCaption` adds the release text to it in brackets.
const QString kCaption = QStringLiteral("Corvane 1.13");
// `ConfirmClose` asks this and the next question.
const QString kEquipModifiedQuestion = QStringLiteral(
    "Há um ou mais equipamentos com dados modificados e não escritos. Tem certeza que deseja sair?");
const QString kProjectModifiedQuestion =
    QStringLiteral("As modificações do projeto não foram salvas. Tem certeza que deseja sair?");

// The window's frame colour, the dark shadow of the classic 3D look, around panels of the face colour.
const QColor kDarkShadow(0x69, 0x69, 0x69);
// The colour `facePalette` gives the panels. The 10-pixel layout margins and the splitter handle
// leave the dark window colour showing around them as a frame.
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// Panels of the face colour inside the dark frame. Set colour by colour: a palette equal to the
// application's would count as unset and the panel would take the frame's colour.
void facePalette(QWidget* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, kButtonFace);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

// The network panel's width at start. Its three column widths, 201 + 100 + 52, add up to the same
// 353.
constexpr int kRedesWidth = 353;
// The splitter can't collapse a side, so this minimum and the maximum below bound how far the
// handle moves.
constexpr int kRedesMinWidth = 247;
constexpr int kRedesMaxWidth = 600;

// Throws `platform::Error` naming the path when the file cannot be opened or read, so callers get
// either the whole text or an exception.
QString readFile(const QString& path) {
    platform::InputFile file(path);
    if (!file.IsOpen()) {
        throw platform::Error(
            QStringLiteral("Não foi possível abrir o arquivo '%1': %2").arg(path, file.ErrorText()));
    }
    // A failed read is only seen through `Error()` after `ReadAll`, so it is checked before the
    // bytes are decoded.
    const QByteArray bytes = file.ReadAll();
    if (file.Error() != 0) {
        throw platform::Error(
            QStringLiteral("Não foi possível ler o arquivo '%1': %2").arg(path, file.ErrorText()));
    }
    // A text file is UTF-8 when it says so with its byte-order mark, else in the ANSI code page.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    // The three bytes of the mark are dropped in the branch above; without a mark every byte goes
    // through the ANSI conversion.
    return platform::fromAnsi(bytes);
}

// The lines of a text, split at CR LF, LF or CR; a final line end adds no empty line.
QStringList textLines(QString text) {
    // CR LF is folded first so it becomes one line end and not two. For example "a\r\nb\r" becomes
    // "a\nb\n", splits into "a", "b", "" and loses the final empty part.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // Only one trailing empty part goes: "a\n\n" gives "a" and "". An empty text splits into one
    // empty part, which is removed, so the result is an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Plain text format, so a caption with markup characters shows them as typed. The blue fill needs
// auto-fill, or the label would show its parent's colour.
QLabel* titleBar(const QString& objectName, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    label->setMargin(4);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0x2B, 0x57, 0x97));
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// One side of the window: a panel of the face colour, its title bar on top.
QFrame* sidePanel(const QString& objectName, const QString& titleName, const QString& title,
                  QLabel** titleLabel, QWidget* parent) {
    // The panel takes a vertical layout with no margins or spacing. Callers cast `layout()` back
    // to `QVBoxLayout` to add below the title.
    auto* panel = new QFrame(parent);
    panel->setObjectName(objectName);
    facePalette(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *titleLabel = titleBar(titleName, title, panel);
    layout->addWidget(*titleLabel);
    return panel;
}

// The icon comes from the resource path ":/icons/<iconName>.svg". The fixed 32×28 size keeps every
// button in the row the same size.
QPushButton* toolButton(const QString& objectName, const QString& iconName, const QString& tip,
                        QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(iconName)));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setFixedSize(32, 28);
    return button;
}

// One row height for every tree node. It goes with `setUniformRowHeights`, which lets the view
// size every row from one.
constexpr int kNodeHeight = 20;

// Rows of the tree's node height.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    // Only the height is replaced; the width stays what the base delegate measures for the text
    // and icon.
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

}  // namespace

// Lists of this kind are filled with equipment taken from a network's own list
// (`GetModifiedEquips`, `RunOnFocusedEquip`). They are emptied before being deleted.
void BorrowedEquipsDeleter::operator()(ListaEquips* list) const {
    list->Clear();
    std::default_delete<ListaEquips>()(list);
}

// The widgets exist before the packages load and the updater is made, because the updater factory
// is handed the progress bar built here.
TMainForm::TMainForm(MainFormSetup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    BuildComponents();
    try {
        LoadPlugins();
        // The factory is optional; without it `templatesThread_` stays null and `StartUpdater`
        // does nothing.
        if (setup_.updaterFactory) templatesThread_ = setup_.updaterFactory(progressBarTemplates_);
        // `readFile` throws when "package.release" is missing or unreadable, so then the
        // constructor fails after tearing down.
        AppendReleaseToCaption();
    } catch (...) {
        Teardown();
        throw;
    }
    MainForm = this;
}

TMainForm::~TMainForm() {
    // `Teardown` guards itself with `tornDown_`, so a failed constructor followed by destruction
    // of members never runs it twice.
    Teardown();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildComponents() {
    TreeImage(0);  // registers the images before the tree model paints them
    SetCaption(kCaption);
    setMinimumSize(660, 520);
    QPalette palette = this->palette();
    // The dark shadow colour fills the window; the side panels paint the face colour over it.
    palette.setColor(QPalette::Window, kDarkShadow);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    // With collapsing off, the network panel never drops below its minimum width when the handle
    // is dragged.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(6);
    layout->addWidget(splitter_, 1);

    // The network side.
    pRedes_ = sidePanel(QStringLiteral("pRedes"), QStringLiteral("pfRedes"), QStringLiteral("Redes"),
                        &pfRedes_, splitter_);
    pRedes_->setMinimumWidth(kRedesMinWidth);
    pRedes_->setMaximumWidth(kRedesMaxWidth);
    // `sidePanel` gave the panel a `QVBoxLayout`, so the cast matches what is there.
    auto* redesLayout = static_cast<QVBoxLayout*>(pRedes_->layout());

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(2);
    btAbrir_ = toolButton(QStringLiteral("btAbrir"), QStringLiteral("open"),
                          QStringLiteral("Abrir projeto..."), pRedes_);
    btSalvar_ = toolButton(QStringLiteral("btSalvar"), QStringLiteral("save"),
                           QStringLiteral("Salvar projeto..."), pRedes_);
    btSalvarComo_ = toolButton(QStringLiteral("btSalvarComo"), QStringLiteral("save-as"),
                               QStringLiteral("Salvar projeto como..."), pRedes_);
    btDelRedeEquip_ = toolButton(QStringLiteral("btDelRedeEquip"), QStringLiteral("remove"),
                                 QStringLiteral("Remover rede ou equipamento."), pRedes_);
    btAddRede_ = toolButton(QStringLiteral("btAddRede"), QStringLiteral("add-network"),
                            QStringLiteral("Adicionar rede."), pRedes_);
    btAddEquip_ = toolButton(QStringLiteral("btAddEquip"), QStringLiteral("add-equipment"),
                             QStringLiteral("Adicionar equipamento."), pRedes_);
    for (QPushButton* b : {btAbrir_, btSalvar_, btSalvarComo_, btDelRedeEquip_, btAddRede_, btAddEquip_}) {
        buttons->addWidget(b);
    }
    // The stretch after the buttons keeps them packed at the left of the row.
    buttons->addStretch(1);
    redesLayout->addLayout(buttons);
    // Enabled while the tree has a focused node.
    btAddEquip_->setEnabled(false);

    vtRedes_ = new RedesTree(pRedes_);
    vtRedes_->setObjectName(QStringLiteral("vtRedes"));
    QFont treeFont(QStringLiteral("Carlito"));
    treeFont.setPixelSize(13);
    vtRedes_->setFont(treeFont);
    // Without a frame the three columns fit the panel's width exactly.
    vtRedes_->setFrameShape(QFrame::NoFrame);
    vtRedes_->setHeader(new RedesHeader(vtRedes_));
    // The model is a child of the tree, so it is destroyed with it.
    redesModel_ = new RedesModel(vtRedes_);
    vtRedes_->setModel(redesModel_);
    vtRedes_->setItemDelegate(new FixedHeightDelegate(kNodeHeight, vtRedes_));
    vtRedes_->setIconSize(QSize(34, 16));
    vtRedes_->setRootIsDecorated(true);
    vtRedes_->setUniformRowHeights(true);
    vtRedes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtRedes_->setSelectionMode(QAbstractItemView::SingleSelection);
    vtRedes_->setDragEnabled(true);
    vtRedes_->setAcceptDrops(true);
    vtRedes_->setDropIndicatorShown(true);
    vtRedes_->setDragDropMode(QAbstractItemView::DragDrop);
    // A drop of one equipment onto another reaches the model, which emits `equipDropped`;
    // `BuildMenus` sends that to `vtRedesDragDrop`, where data is copied.
    vtRedes_->setDefaultDropAction(Qt::CopyAction);
    vtRedes_->setAutoExpandDelay(500);
    vtRedes_->header()->setStretchLastSection(true);
    // The first two columns are 201 and 100 pixels; the last stretches, so with 52 it takes the
    // rest of the 353-pixel panel.
    vtRedes_->header()->resizeSection(0, 201);
    vtRedes_->header()->resizeSection(1, 100);
    vtRedes_->header()->resizeSection(2, 52);
    // The request signal is handled in `BuildMenus`, which chooses between the network and
    // equipment menus.
    vtRedes_->setContextMenuPolicy(Qt::CustomContextMenu);
    redesLayout->addWidget(vtRedes_, 1);

    // The editor side.
    pEquip_ = sidePanel(QStringLiteral("pEquip"), QStringLiteral("pfNomeEquip"),
                        QStringLiteral("Equipamento"), &pfNomeEquip_, splitter_);
    auto* equipLayout = static_cast<QVBoxLayout*>(pEquip_->layout());
    // The tab bar and the stacked widget stay for the window's life; each new `EquipPages` fills
    // them for the equipment being shown.
    tbEquip_ = new QTabBar(pEquip_);
    tbEquip_->setObjectName(QStringLiteral("tbEquip"));
    tbEquip_->setExpanding(false);
    tbEquip_->setDrawBase(true);
    // The tab bar spans the page control's width, which the layout keeps as the window resizes.
    equipLayout->addWidget(tbEquip_);
    pcEquip_ = new QStackedWidget(pEquip_);
    pcEquip_->setObjectName(QStringLiteral("pcEquip"));
    equipLayout->addWidget(pcEquip_, 1);

    splitter_->addWidget(pRedes_);
    splitter_->addWidget(pEquip_);
    // Extra width from enlarging the window goes to the editor side; the network side keeps its
    // width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);

    // The template updater's progress, shown only while it downloads.
    panelTemplates_ = new QFrame(this);
    panelTemplates_->setObjectName(QStringLiteral("PanelTemplates"));
    auto* templatesLayout = new QGridLayout(panelTemplates_);
    templatesLayout->setContentsMargins(0, 0, 0, 0);
    progressBarTemplates_ = new QProgressBar(panelTemplates_);
    progressBarTemplates_->setObjectName(QStringLiteral("ProgressBarTemplates"));
    progressBarTemplates_->setRange(0, 100);
    progressBarTemplates_->setValue(0);
    progressBarTemplates_->setTextVisible(false);
    progressBarTemplates_->setFixedHeight(18);
    labelTemplates_ = new QLabel(QStringLiteral("Atualizando Templates"), panelTemplates_);
    labelTemplates_->setObjectName(QStringLiteral("LabelTemplates"));
    labelTemplates_->setTextFormat(Qt::PlainText);
    labelTemplates_->setAlignment(Qt::AlignCenter);
    labelTemplates_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label shares the bar's grid cell, so the text lies over the bar; it lets mouse events
    // through to what is beneath.
    templatesLayout->addWidget(progressBarTemplates_, 0, 0);
    templatesLayout->addWidget(labelTemplates_, 0, 0);
    panelTemplates_->hide();
    layout->addWidget(panelTemplates_);

    // Menus come last, because they connect to the buttons, the tree, its selection model and the
    // tree model made above.
    BuildMenus();

    // Client area of 1037 x 462 at design, held to the smallest size; centred on the screen.
    resize(std::max(1037 + 20, minimumWidth()), std::max(462 + 20, minimumHeight()));
    // The network side gets its design width and the editor side the rest of the window's width.
    splitter_->setSizes({kRedesWidth, width() - kRedesWidth});
    // Without a primary screen the window keeps the position it was given.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TMainForm::LoadPlugins() {
    const QDir folder(platform::programPath(QStringLiteral("Interfaces")));
    // Plain files only: no folders, no hidden files, nothing that is not a regular file.
    QStringList names = folder.entryList({QStringLiteral("*.bpl")}, QDir::Files);
    // Sorted, so packages load in name order on every start.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        auto package = std::make_unique<PluginPackage>(folder.absoluteFilePath(name));
        // The key is the bare file name, the value projects and dialogs store in `Rede::dll`;
        // `CreateNetworkInterface` and `PluginOf` look packages up by it.
        plugins_.emplace(name, std::move(package));
    }
}

void TMainForm::AppendReleaseToCaption() {
    // Each release line is followed by CR LF inside the brackets. Lines "a" and "b" give
    // "<caption> [a\r\nb\r\n]", which the title bar shows as "<caption> [a b ]".
    const QStringList lines = textLines(readFile(platform::programPath(QStringLiteral("package.release"))));
    QString caption = caption_ + QStringLiteral(" [");
    for (const QString& line : lines)
        caption += line + QStringLiteral("\r\n");
    SetCaption(caption + u']');
}

void TMainForm::SetCaption(const QString& caption) {
    // `caption_` keeps the line breaks; only the shown title has them replaced.
    caption_ = caption;
    // No window manager draws a line break in a title bar: each shows as a blank.
    setWindowTitle(QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
}

// Null when no package of that file name was loaded, so a network of a missing package gets no
// interface.
BrInterfacePtr TMainForm::CreateNetworkInterface(const QString& dll) const {
    const auto it = plugins_.find(dll);
    if (it == plugins_.end()) return nullptr;
    return it->second->CreateInterface();
}

bool TMainForm::AnyEquipModified() const {
    for (const auto& rede : Redes()) {
        // A network with no equipment list is skipped rather than read through a null pointer.
        if (!rede->equips) continue;
        for (std::uint32_t i = 0; i < rede->equips->Count(); ++i) {
            if (rede->equips->Get(i)->modified) return true;
        }
    }
    return false;
}

// Nothing changes when the network's package is not loaded. Values are read from the section named
// by the package's interface description, under the "configs" key.
void TMainForm::ApplyDefaultConfigs(Rede& rede) {
    const auto it = plugins_.find(rede.dll);
    if (it == plugins_.end()) return;
    std::unique_ptr<InterfaceConfigs> configs = it->second->GetDefaultConfigs();
    const QString description = it->second->GetInterfaceDescription();
    const platform::IniFile ini(platform::programPath(QStringLiteral("Interfaces/interfaces.ini")));
    // No stored value keeps the plug-in's defaults.
    configs->LoadFromIni(ini, description, QStringLiteral("configs"));
    // The old settings are freed before the pointer is replaced, and the interface is then given
    // the new object.
    if (rede.configs) rede.configs->Free();
    rede.configs = std::move(configs);
    if (rede.iface) rede.iface->SetConfigs(rede.configs.get());
}

void TMainForm::SetProjectModified(bool modified) {
    // Repeating the same state leaves the title alone. The asterisk on "Redes" is how an unsaved
    // project shows.
    if (modified == projectModified_) return;
    projectModified_ = modified;
    pfRedes_->setText(modified ? QStringLiteral("Redes*") : QStringLiteral("Redes"));
}

const std::vector<std::unique_ptr<Rede>>& TMainForm::Redes() const {
    return redesModel_->Redes();
}

Rede& TMainForm::AddRede(std::unique_ptr<Rede> rede) {
    return redesModel_->AppendRede(std::move(rede));
}

void TMainForm::ClearTree() {
    // The current index is cleared before the rows go, so no focus is left on a removed node; the
    // focus handler then drops the pages and disables adding equipment.
    vtRedes_->setCurrentIndex({});
    redesModel_->Clear();
    vtRedesFocusChanged();
}

void TMainForm::BringToFront() {
    // A minimized window is restored first, or raising and activating would leave it as an icon.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool TMainForm::ConfirmClose() {
    // Both questions default to No. With modified equipment and an unsaved project, answering No
    // then Yes still returns false, since one No keeps the window open.
    bool goAhead = true;
    if (AnyEquipModified() && platform::askYesNo(kEquipModifiedQuestion, platform::QuestionKind::Warning,
                                                 platform::Answer::No) == platform::Answer::No) {
        goAhead = false;
    }
    // Asked even after a No to the first.
    if (projectModified_ && platform::askYesNo(kProjectModifiedQuestion, platform::QuestionKind::Warning,
                                               platform::Answer::No) == platform::Answer::No) {
        goAhead = false;
    }
    return goAhead;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Starts false, so an exception inside the guarded block leaves the window open.
    bool close = false;
    platform::runGuarded([&] {
        // An edit still in its box counts as a change to be asked about.
        CommitFocusedEditor();
        close = ConfirmClose();
        // Set before stopping the thread, so an updater start still queued from the first paint
        // finds it and does nothing.
        if (close) updaterStopped_ = true;
        if (close && templatesThread_) {
            templatesThread_->Terminate();
            // The window waits for the updater thread to end before it accepts the close.
            templatesThread_->WaitFor();
        }
    });
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Only the first paint queues the start; later paints return here.
    if (updaterStartQueued_) return;
    updaterStartQueued_ = true;
    // Queued: the window is on the screen once this paint has been flushed.
    QMetaObject::invokeMethod(this, &TMainForm::StartUpdater, Qt::QueuedConnection);
}

void TMainForm::StartUpdater() {
    // A close that has begun, a teardown or the lack of an updater each cancel the queued start.
    if (updaterStopped_ || tornDown_ || !templatesThread_) return;
    templatesThread_->Start();
    updaterStarted_ = true;
}

// The updater is asked to stop first, networks and pages go before the packages whose code they
// run, and the wait for the thread comes after the packages are gone. The template list is
// destroyed last, once the thread has ended.
void TMainForm::Teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (templatesThread_) templatesThread_->Terminate();
    // Networks before the packages whose code they run.
    if (vtRedes_) vtRedes_->setCurrentIndex({});
    // The pages point into equipment, so they are dropped before the model clears them.
    pages_.reset();
    shownEquip_ = nullptr;
    if (redesModel_) redesModel_->Clear();
    while (!plugins_.empty()) {
        // Packages are taken out one at a time so each is destroyed before `packageUnloaded` is
        // told its name.
        auto first = plugins_.extract(plugins_.begin());
        first.mapped().reset();
        if (setup_.packageUnloaded) setup_.packageUnloaded(first.key());
    }
    if (templatesThread_) {
        templatesThread_->WaitFor();
        templatesThread_.reset();
    }
    // The updater no longer reloads it.
    ListaTemplatesGlobal::DestroyInstance();
}

// --- The network tree and its commands ---

namespace {

// The key network settings are saved under; `ApplyDefaultConfigs` reads the same "configs" key.
const QString kConfigsKey = QStringLiteral("configs");

// A command starts with the value of the editor being edited committed.
template <class Fn>
void runCommand(TMainForm* form, Fn handler) {
    platform::runGuarded([&] {
        form->CommitFocusedEditor();
        (form->*handler)();
    });
}

template <class Fn>
void connectGuarded(QAction* action, TMainForm* form, Fn handler) {
    QObject::connect(action, &QAction::triggered, form, [form, handler] { runCommand(form, handler); });
}

template <class Fn>
void connectGuarded(QPushButton* button, TMainForm* form, Fn handler) {
    QObject::connect(button, &QPushButton::clicked, form, [form, handler] { runCommand(form, handler); });
}

}  // namespace

void TMainForm::BuildMenus() {
    // The icon is the tree image of that index. A missing hint makes the caption the tooltip, and
    // a null handler leaves the item unconnected.
    const auto item = [this](QMenu* menu, const char* name, const QString& caption, int image,
                             const QString& hint, void (TMainForm::*handler)()) {
        QAction* action = menu->addAction(TreeImage(image), caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(hint);
        action->setToolTip(hint.isEmpty() ? caption : hint);
        if (handler) connectGuarded(action, this, handler);
        return action;
    };
    pmRede_ = new QMenu(this);
    pmRede_->setObjectName(QStringLiteral("pmRede"));
    // Tooltips show only in the network menu, whose hints explain the multi-equipment items.
    pmRede_->setToolTipsVisible(true);
    // Kept as a member because `vtRedesGetPopupMenu` switches its text and icon between connecting
    // and disconnecting.
    miConectar_ = item(pmRede_, "miConectar", QStringLiteral("Conectar"), 7, {}, &TMainForm::miConectarClick);
    miConfigRede_ = item(pmRede_, "miConfigRede", QStringLiteral("Configurar rede"), 6, {},
                         &TMainForm::miConfigRedeClick);
    miProcurar_ = item(pmRede_, "miProcurar", QStringLiteral("Procurar equipamentos"), 5,
                       QStringLiteral("Procura equipamentos na rede."), &TMainForm::miProcurarClick);
    miLerRede_ =
        item(pmRede_, "miLerRede", QStringLiteral("Ler dados"), 2,
             QStringLiteral("Lê dados de todos os equipamentos da rede."), &TMainForm::miLerRedeClick);
    miEscreverRede_ =
        item(pmRede_, "miEscreverRede", QStringLiteral("Escrever todos dados"), 3,
             QStringLiteral("Escreve dados em todos equipamentos da rede."), &TMainForm::miEscreverRedeClick);
    miEscreverModificadosRede_ =
        item(pmRede_, "miEscreverModificadosRede", QStringLiteral("Escrever dados modificados"), 3, {},
             &TMainForm::miEscreverModificadosRedeClick);
    miRelogioRede_ = item(pmRede_, "miRelogioRede", QStringLiteral("Ajustar relógios"), 4,
                          QStringLiteral("Ajusta o relógio de todos equipamentos da rede."),
                          &TMainForm::miRelogioRedeClick);

    // The equipment items are not kept, since nothing changes them after they are built.
    pmEquip_ = new QMenu(this);
    pmEquip_->setObjectName(QStringLiteral("pmEquip"));
    item(pmEquip_, "miEndEquip", QStringLiteral("Configurar endereço"), 6, {}, &TMainForm::miEndEquipClick);
    item(pmEquip_, "miLerEquip", QStringLiteral("Ler dados"), 2, {}, &TMainForm::miLerEquipClick);
    item(pmEquip_, "miEscreverEquip", QStringLiteral("Escrever dados"), 3, {},
         &TMainForm::miEscreverEquipClick);
    item(pmEquip_, "miRelogioEquip", QStringLiteral("Ajustar relógio"), 4, {},
         &TMainForm::miRelogioEquipClick);
    item(pmEquip_, "miReplicarEquip", QStringLiteral("Replicar..."), 9, {}, &TMainForm::miReplicarEquipClick);

    connectGuarded(btAbrir_, this, &TMainForm::btAbrirClick);
    connectGuarded(btSalvar_, this, &TMainForm::btSalvarClick);
    connectGuarded(btSalvarComo_, this, &TMainForm::btSalvarComoClick);
    connectGuarded(btDelRedeEquip_, this, &TMainForm::btDelRedeEquipClick);
    connectGuarded(btAddRede_, this, &TMainForm::btAddRedeClick);
    connectGuarded(btAddEquip_, this, &TMainForm::btAddEquipClick);

    // A right click focuses the node under the mouse before its menu opens.
    connect(vtRedes_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        platform::runGuarded([&] {
            const QModelIndex node = vtRedes_->indexAt(pos);
            // The clicked node becomes current before the menu opens, so the item's handler finds
            // it through `FocusedNode`. An empty spot keeps the previous focus.
            if (node.isValid()) vtRedes_->setCurrentIndex(node);
            // No menu opens when `vtRedesGetPopupMenu` returns null.
            if (QMenu* menu = vtRedesGetPopupMenu(node)) menu->popup(vtRedes_->viewport()->mapToGlobal(pos));
        });
    });
    connect(vtRedes_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { platform::runGuarded([&] { vtRedesFocusChanged(); }); });
    // A reset takes the focused node without a signal, and the equipment with it.
    connect(redesModel_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Runs before the rows go, so the pages never outlive the equipment they edit.
        pages_.reset();
        shownEquip_ = nullptr;
    });
    connect(redesModel_, &QAbstractItemModel::modelReset, this,
            [this] { platform::runGuarded([&] { vtRedesFocusChanged(); }); });
    // The model reports the dragged and the target node; the copy itself is left to
    // `vtRedesDragDrop`.
    connect(redesModel_, &RedesModel::equipDropped, this,
            [this](const QModelIndex& source, const QModelIndex& target) {
                platform::runGuarded([&] { vtRedesDragDrop(source, target); });
            });
}

QModelIndex TMainForm::FocusedNode() const {
    const QModelIndex node = vtRedes_->currentIndex();
    // Any column of a row maps to column 0, where the model's lookups expect it; an invalid index
    // is returned as it is.
    return node.isValid() ? node.siblingAtColumn(0) : node;
}

Equipamento* TMainForm::FocusedEquip() const {
    return redesModel_->EquipOf(FocusedNode());
}

Rede* TMainForm::GetRede(const QModelIndex& node) const {
    return redesModel_->RedeOf(node);
}

// Throws when the network's package is not loaded, naming the interface and the network, so the
// command stops before any dialog of the package is shown.
const PluginPackage* TMainForm::PluginOf(const Rede& rede) const {
    const auto it = plugins_.find(rede.dll);
    if (it == plugins_.end()) {
        throw platform::Error(
            QStringLiteral("A interface '%1' da rede \"%2\" não está carregada.").arg(rede.dll, rede.nome));
    }
    return it->second.get();
}

bool TMainForm::IsAddressInUse(const Rede& rede, int address) const {
    // -1 stands for no address and is never counted as in use.
    return address != -1 && rede.equips->HasAddress(address);
}

BorrowedEquips TMainForm::GetModifiedEquips() const {
    // The list stays empty when the focused node yields no network.
    BorrowedEquips list(new ListaEquips);
    if (const Rede* rede = GetRede(FocusedNode())) {
        for (std::uint32_t i = 0; i < rede->equips->Count(); ++i) {
            Equipamento* equip = rede->equips->Get(i);
            if (equip->modified) list->Add(equip);
        }
    }
    return list;
}

QMenu* TMainForm::vtRedesGetPopupMenu(const QModelIndex& node) {
    // Equipment nodes always get their menu unchanged.
    if (redesModel_->IsEquip(node)) return pmEquip_;
    Rede* rede = GetRede(node);
    if (!rede) return nullptr;
    // Reading, writing and clock setting across the network are enabled only when it has
    // equipment.
    const bool hasEquips = rede->equips->Count() > 0;
    for (QAction* action : {miLerRede_, miEscreverRede_, miEscreverModificadosRede_, miRelogioRede_})
        action->setEnabled(hasEquips);
    const bool open = rede->iface && rede->iface->IsOpen();
    miConectar_->setText(open ? QStringLiteral("Desconectar") : QStringLiteral("Conectar"));
    miConectar_->setIcon(TreeImage(open ? 8 : 7));
    // Settings can be changed only while the network is closed.
    miConfigRede_->setEnabled(!open);
    return pmRede_;
}

void TMainForm::vtRedesFocusChanged() {
    const QModelIndex node = FocusedNode();
    // Any valid focused node allows adding equipment.
    btAddEquip_->setEnabled(node.isValid());
    // No page keeps pointing into an equipment that may be gone; nothing commits on the way out.
    pages_.reset();
    Equipamento* const previous = shownEquip_;
    shownEquip_ = redesModel_->EquipOf(node);
    // The variables the pages used are built again when they are next shown: a thousand
    // equipment visited would otherwise each keep a copy of every variable of their templates.
    if (previous && previous != shownEquip_) previous->ReleaseVariables();
    pfNomeEquip_->setText(shownEquip_ ? shownEquip_->name : QStringLiteral("Equipamento"));
    // With no equipment focused the editor side stays empty and shows the default title.
    if (!shownEquip_) return;
    pages_ = std::make_unique<EquipPages>(tbEquip_, pcEquip_, pfNomeEquip_, this);
    // Each edit on the pages comes back through this signal and marks the equipment and the
    // project.
    connect(pages_.get(), &EquipPages::modified, this, &TMainForm::MarkShownEquipmentModified);
    pages_->BuildPages(*shownEquip_);
}

void TMainForm::MarkShownEquipmentModified() {
    if (!shownEquip_) return;
    shownEquip_->modified = true;
    // The project file holds the block too: leaving without saving would lose the edit.
    SetProjectModified(true);
    const QModelIndex node = FocusedNode();
    // The node is repainted only when the focused node still holds the shown equipment.
    if (redesModel_->EquipOf(node) == shownEquip_) redesModel_->NodeChanged(node);
}

void TMainForm::CommitFocusedEditor() {
    if (pages_) pages_->CommitFocusedEditor();
}

bool TMainForm::RequireOpen(const Rede& rede) const {
    if (rede.iface && rede.iface->IsOpen()) return true;
    platform::showError(QStringLiteral("A rede não está conectada!"));
    return false;
}

void TMainForm::RunOnList(Rede& rede, ListaEquips& equips, std::initializer_list<Operacao> codes) {
    Operacoes ops(codes);
    bool shownReplaced = false;
    // The callback runs for each equipment the run replaces with another object. When it is the
    // shown one, the pages and the pointer are dropped before the old object can go.
    RunOperations(this, rede, equips, ops, [&](Equipamento* oldEquip, Equipamento*) {
        // The pages must not outlive the equipment they edit.
        if (oldEquip == shownEquip_) {
            pages_.reset();
            shownEquip_ = nullptr;
            shownReplaced = true;
        }
    });
    // Flags, locations and converted equipment change what the nodes show.
    redesModel_->ChildrenChanged(rede);
    // The focus handler then builds pages for whatever node is now focused.
    if (shownReplaced) vtRedesFocusChanged();
}

std::unique_ptr<Equipamento> TMainForm::NewEquipFromTemplate(const QString& fileName, bool applyDefaults) {
    auto equip = std::make_unique<Equipamento>();
    // A template that loads but yields no block counts as a failure too. `applyDefaults` is true
    // for new and found equipment and false for copies, which take their data from the source
    // afterwards.
    if (!equip->LoadTemplate(fileName, applyDefaults) || !equip->GetBlock()) {
        // An equipment without its block and variables cannot be shown, saved or written.
        platform::showError(QStringLiteral("Não foi possível carregar o template \"%1\" do equipamento. "
                                           "Nenhum equipamento foi criado.")
                                .arg(fileName));
        return nullptr;
    }
    return equip;
}

void TMainForm::btAddRedeClick() {
    TJanelaAddEditRede dialog(this, QString(), plugins_);
    if (dialog.exec() != TJanelaPadrao::mrOk) return;
    auto rede = std::make_unique<Rede>();
    rede->desc = dialog.InterfaceDescription();
    rede->dll = dialog.PackageFileName();
    rede->nome = dialog.Description();
    // Throws after the dialog when the package makes no interface, so the network is not added.
    rede->iface = CreateNetworkInterface(rede->dll);
    if (!rede->iface) {
        throw platform::Error(QStringLiteral("A interface '%1' não criou o objeto da rede.").arg(rede->dll));
    }
    // The stored settings are applied before the network joins the model.
    ApplyDefaultConfigs(*rede);
    redesModel_->AppendRede(std::move(rede));
    SetProjectModified(true);
}

void TMainForm::btAddEquipClick() {
    const QModelIndex node = FocusedNode();
    Rede* rede = GetRede(node);
    if (!rede) return;
    TJanelaEscolhaEquips dialog(this);
    if (dialog.exec() != TJanelaPadrao::mrOk) return;
    // Looked up only after the dialog is accepted, so a cancel never reaches a missing package.
    const PluginPackage* plugin = PluginOf(*rede);
    std::unique_ptr<Equipamento> equip = NewEquipFromTemplate(dialog.SelectedFileName(), true);
    if (!equip) return;
    int address = -1;
    // The address dialog opens again, starting from the last value, until it gives an address no
    // equipment of the network uses or is cancelled.
    for (;;) {
        // A cancel drops the new equipment.
        if (!plugin->ShowAddressDialog(this, &address)) return;
        if (!IsAddressInUse(*rede, address)) break;
        platform::showError(QStringLiteral("Este endereço já existe na rede!"));
    }
    equip->SetAddress(address);
    equip->addressText = plugin->FormatAddress(address);
    redesModel_->AppendEquip(*rede, std::move(equip));
    // The network is expanded so the new equipment shows.
    vtRedes_->expand(redesModel_->IndexOf(*rede));
    SetProjectModified(true);
}

void TMainForm::btDelRedeEquipClick() {
    const QModelIndex node = FocusedNode();
    QString question;
    // Checked before the network, so an equipment node asks about the equipment.
    if (Equipamento* equip = redesModel_->EquipOf(node)) {
        question = QStringLiteral("Tem certeza que deseja remover o equipamento \"%1\"?").arg(equip->name);
    } else if (Rede* rede = GetRede(node)) {
        question = QStringLiteral("Tem certeza que deseja remover a rede \"%1\"?").arg(rede->nome);
    } else {
        return;
    }
    // The question defaults to No; anything but Yes leaves the tree as it is.
    if (platform::askYesNo(question, platform::QuestionKind::Confirmation, platform::Answer::No) !=
        platform::Answer::Yes) {
        return;
    }
    redesModel_->RemoveNode(node);
    SetProjectModified(true);
}

void TMainForm::miConectarClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede || !rede->iface) return;
    if (rede->iface->IsOpen()) {
        rede->iface->Close();
    } else if (!rede->iface->Open()) {
        platform::showError(QStringLiteral("Não foi possível conectar com a rede\n") +
                            rede->iface->lastError.get());
    }
    // The node is repainted after either change, so its state matches the interface.
    redesModel_->NodeChanged(redesModel_->IndexOf(*rede));
}

void TMainForm::miConfigRedeClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede) return;
    const PluginPackage* plugin = PluginOf(*rede);
    // A network with no settings gets an empty object for the dialog to fill.
    if (!rede->configs) rede->configs = std::make_unique<InterfaceConfigs>();
    if (!plugin->ShowConfigDialog(this, rede->configs.get())) return;
    if (rede->iface) rede->iface->SetConfigs(rede->configs.get());
    SetProjectModified(true);
    // The last accepted settings start the next network of this interface.
    platform::IniFile ini(platform::programPath(QStringLiteral("Interfaces/interfaces.ini")));
    // Saved under the network's own interface description.
    rede->configs->SaveToIni(ini, rede->desc, kConfigsKey);
}

void TMainForm::miProcurarClick() {
    const QModelIndex node = FocusedNode();
    Rede* rede = GetRede(node);
    if (!rede || !RequireOpen(*rede)) return;
    const PluginPackage* plugin = PluginOf(*rede);
    std::unique_ptr<TJanelaBuscaEquips> dialog;
    // Only a `std::exception` from building the dialog is turned into this message; the command
    // then ends.
    try {
        dialog = std::make_unique<TJanelaBuscaEquips>(this, rede);
    } catch (const std::exception&) {
        platform::showError(QStringLiteral("Impossível criar janela de procura de equipamentos."));
        return;
    }
    if (dialog->exec() != TJanelaPadrao::mrOk) return;

    // The import list owns the new equipment until they join the network.
    ListaEquips imported;
    for (const int row : dialog->TickedRows()) {
        // Text that does not parse as a number gives 0.
        const auto number = [&](TJanelaBuscaEquips::Column column) {
            return static_cast<std::uint32_t>(
                platform::tryParseInt64(dialog->RowText(row, column)).value_or(0));
        };
        auto equip = std::make_unique<Equipamento>();
        equip->name = dialog->RowText(row, TJanelaBuscaEquips::kNome);
        const auto address = static_cast<std::int32_t>(number(TJanelaBuscaEquips::kEndereco));
        equip->SetAddress(address);
        equip->location = dialog->RowText(row, TJanelaBuscaEquips::kLocal);
        equip->equipId = number(TJanelaBuscaEquips::kEquipId);
        equip->dataVersion = number(TJanelaBuscaEquips::kDataVersion);
        equip->addressText = plugin->FormatAddress(address);
        const auto entry = ListaTemplatesGlobal::Instance()->Find(equip->equipId, equip->dataVersion);
        // A row with no template for its ID and version, or whose template file fails to load,
        // shows its own error and is skipped; the other rows go on.
        if (!entry) {
            platform::showError(QStringLiteral("'%1 (%2) ' não tem template compativel!")
                                    .arg(equip->name, equip->addressText));
            continue;
        }
        // Without its block an equipment can be neither read nor kept.
        if (!equip->LoadTemplate(entry->fileName, true) || !equip->GetBlock()) {
            platform::showError(QStringLiteral("Arquivo '%1' não encontrado!").arg(entry->fileName));
            continue;
        }
        // Until its read completes it holds its template's defaults, not its device's values: a
        // run clears the mark only for an equipment whose operations all completed, so one a
        // cancelled run never reached stays out of the network.
        equip->modified = true;
        imported.Add(std::move(equip));
    }

    // Each imported equipment is read from its device before any joins the network.
    RunOnList(*rede, imported, {Operacao::ReadData});
    std::vector<Equipamento*> joining;
    for (std::uint32_t i = 0; i < imported.Count(); ++i) {
        const Equipamento* equip = imported.Get(i);
        // Only equipment whose communication succeeded and whose read cleared the mark join. The
        // pointers are gathered first, because removing while indexing would shift the later
        // entries.
        if (equip->commOk && !equip->modified) joining.push_back(imported.Get(i));
    }
    for (Equipamento* equip : joining) {
        imported.Remove(equip);
        // Taken out of the import list and handed to the model, which owns it from then on;
        // equipment left in `imported` goes with it at the end of the scope.
        redesModel_->AppendEquip(*rede, std::unique_ptr<Equipamento>(equip));
    }
    // The network and all its children are expanded so what joined shows.
    vtRedes_->expandRecursively(redesModel_->IndexOf(*rede));
    SetProjectModified(true);
}

void TMainForm::miLerRedeClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede || !RequireOpen(*rede)) return;
    // Pages of an equipment of this network may hold values the read replaces.
    bool shownHere = false;
    // Checked before the run, because `RunOnList` clears `shownEquip_` when it replaces the shown
    // equipment.
    for (std::uint32_t i = 0; shownEquip_ && !shownHere && i < rede->equips->Count(); ++i)
        shownHere = rede->equips->Get(i) == shownEquip_;
    RunOnList(*rede, *rede->equips, {Operacao::ReadData});
    // The project is marked after every run, whether or not each read succeeded.
    SetProjectModified(true);
    // The pages are rebuilt so they show the values just read.
    if (shownHere) vtRedesFocusChanged();
}

void TMainForm::miEscreverRedeClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede || !RequireOpen(*rede)) return;
    // Each equipment is written and then reset; the project is not marked, since its stored data
    // is unchanged.
    RunOnList(*rede, *rede->equips, {Operacao::WriteData, Operacao::ResetDevice});
}

void TMainForm::miEscreverModificadosRedeClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede || !RequireOpen(*rede)) return;
    // Only the focused network's equipment with the modified mark is written.
    const BorrowedEquips modified = GetModifiedEquips();
    if (modified->Count() == 0) {
        platform::showError(QStringLiteral("Não há equipamentos modificados."));
        return;
    }
    RunOnList(*rede, *modified, {Operacao::WriteData, Operacao::ResetDevice});
}

void TMainForm::miRelogioRedeClick() {
    Rede* rede = GetRede(FocusedNode());
    if (!rede || !RequireOpen(*rede)) return;
    // Anything but Yes stops before any device is touched.
    if (platform::askYesNo(
            QStringLiteral("Os relógios de todos os equipamentos da rede serão ajustados conforme o "
                           "relógio deste computador. Prosseguir?"),
            platform::QuestionKind::Confirmation) != platform::Answer::Yes) {
        return;
    }
    RunOnList(*rede, *rede->equips, {Operacao::AdjustClock});
}

void TMainForm::miEndEquipClick() {
    const QModelIndex node = FocusedNode();
    Equipamento* equip = redesModel_->EquipOf(node);
    if (!equip) return;
    const PluginPackage* plugin = PluginOf(*GetRede(node));
    int address = -1;
    // The dialog starts from -1; this command does not check for addresses already used in the
    // network.
    if (!plugin->ShowAddressDialog(this, &address)) return;
    equip->SetAddress(address);
    equip->addressText = plugin->FormatAddress(address);
    redesModel_->NodeChanged(node);
    SetProjectModified(true);
}

bool TMainForm::RunOnFocusedEquip(std::initializer_list<Operacao> codes) {
    const QModelIndex node = FocusedNode();
    Equipamento* equip = redesModel_->EquipOf(node);
    if (!equip || !RequireOpen(*GetRede(node))) return false;
    // A one-item list of the network's own equipment, cleared on deletion by
    // `BorrowedEquipsDeleter`.
    const BorrowedEquips list(new ListaEquips);
    list->Add(equip);
    RunOnList(*GetRede(node), *list, codes);
    // A read may have put a converted equipment in the shown one's place: the pages are built anew.
    vtRedesFocusChanged();
    // False when no equipment was focused or the network was closed, so callers mark the project
    // only after a run.
    return true;
}

void TMainForm::miLerEquipClick() {
    if (RunOnFocusedEquip({Operacao::ReadData})) SetProjectModified(true);
}

void TMainForm::miEscreverEquipClick() {
    RunOnFocusedEquip({Operacao::WriteData, Operacao::ResetDevice});
}

void TMainForm::miRelogioEquipClick() {
    const QModelIndex node = FocusedNode();
    Equipamento* equip = redesModel_->EquipOf(node);
    if (!equip) return;
    Rede& rede = *GetRede(node);
    if (!RequireOpen(rede)) return;
    // Filled by `GetClock`; the dialog shows the device's clock.
    platform::TDateTime clock = 0;
    // A clock that forms no date raises; the exception display shows it.
    if (!rede.iface->GetClock(equip->GetAddress(), &clock)) {
        platform::showError(QStringLiteral("Erro lendo data/hora do equipamento!"));
        return;
    }
    TJanelaDataHora dialog(this, clock);
    if (dialog.exec() != TJanelaPadrao::mrOk) return;
    // The device is set to the computer's time at this moment, not to the time the dialog showed.
    if (rede.iface->SetClock(equip->GetAddress(), platform::now())) {
        platform::showConfirmation(QStringLiteral("Data/hora ajustadas com sucesso!"));
    } else {
        platform::showError(QStringLiteral("Erro ao ajustar a data/hora!"));
    }
}

void TMainForm::miReplicarEquipClick() {
    const QModelIndex node = FocusedNode();
    Equipamento* source = redesModel_->EquipOf(node);
    if (!source) return;
    Rede& rede = *GetRede(node);
    TJanelaReplicar dialog(this);
    if (dialog.exec() != TJanelaPadrao::mrOk) return;
    // `quantity` is the number of passes; with addresses, passes landing on used addresses make no
    // copy, so fewer copies than passes may be made.
    const int quantity = dialog.Quantidade();
    const bool withAddress = dialog.ConfigurarEnderecos();
    const PluginPackage* plugin = PluginOf(rede);
    const auto entry = ListaTemplatesGlobal::Instance()->Find(source->equipId, source->dataVersion);
    // A source without a block has nothing to copy, so it is refused like a missing template.
    if (!entry || !source->GetBlock()) {
        platform::showError(QStringLiteral("Não há template para o equipamento \"%1\" (ID: %2; versão: %3). "
                                           "Nenhuma cópia foi criada.")
                                .arg(source->name)
                                .arg(source->equipId)
                                .arg(source->dataVersion));
        return;
    }
    int address = -1;
    // The address dialog is shown only when the copies take addresses; a cancel makes no copies.
    if (withAddress && !plugin->ShowAddressDialog(this, &address)) return;

    // The network's addresses in use, taken once: the copies join only after the passes.
    std::unordered_set<int> inUse;
    for (std::uint32_t i = 0; i < rede.equips->Count(); ++i) {
        if (const int a = rede.equips->Get(i)->GetAddress(); a != -1) inUse.insert(a);
    }
    std::int64_t copies = quantity;
    if (withAddress) {
        // `CopiesFrom` gives how many copies the passes from `address` would make, or nothing, in
        // which case none are made.
        const auto fit = replication::CopiesFrom(address, quantity, inUse);
        if (!fit) {
            platform::showError(
                QStringLiteral(
                    "Não há endereços suficientes a partir de %1 para %2 cópias. Nenhuma cópia foi criada.")
                    .arg(plugin->FormatAddress(address))
                    .arg(quantity));
            return;
        }
        copies = *fit;
    }
    // The copy count is checked against a maximum worked out from the source's block size before
    // any copy is made.
    if (const std::int64_t most = replication::MaxCopies(source->GetBlockSize()); copies > most) {
        platform::showError(
            QStringLiteral(
                "Não é possível criar %1 cópias deste equipamento: o máximo é %2. Nenhuma cópia foi criada.")
                .arg(copies)
                .arg(most));
        return;
    }

    // Every copy is made before any joins the network, so a failure leaves it as it was.
    std::vector<std::unique_ptr<Equipamento>> made;
    made.reserve(static_cast<std::size_t>(copies));
    // From address 10 with 3 passes and 11 in use, passes reach 10, 11 and 12; 11 is skipped and
    // two copies are made, at 10 and 12.
    for (int pass = 0; pass < quantity; ++pass) {
        // Each pass takes the next address, checked above to stay within an int; without
        // addresses every copy has -1, which is never in use.
        const int at = withAddress ? static_cast<int>(std::int64_t{address} + pass) : -1;
        if (inUse.contains(at)) continue;
        std::unique_ptr<Equipamento> copy = NewEquipFromTemplate(entry->fileName, false);
        // A template that fails to load ends the command: `made` is destroyed and the network is
        // left as it was.
        if (!copy) return;
        copy->SetAddress(at);
        if (withAddress) copy->addressText = plugin->FormatAddress(at);
        copy->location = source->location;
        // Copies load their template without defaults, then take the source's data block.
        copy->CopyDataFrom(*source->GetBlock());
        made.push_back(std::move(copy));
    }
    // Every copy joins in one call.
    redesModel_->AppendEquips(rede, std::move(made));
    SetProjectModified(true);
}

void TMainForm::vtRedesDragDrop(const QModelIndex& source, const QModelIndex& target) {
    Equipamento* from = redesModel_->EquipOf(source);
    Equipamento* to = redesModel_->EquipOf(target);
    // Dropping an equipment on itself, or where either node is not equipment, does nothing.
    if (!from || !to || from == to) return;
    // Data is copied only between equipment of the same ID and data version, and only from one
    // that has a block.
    if (from->equipId != to->equipId || from->dataVersion != to->dataVersion || !from->GetBlock()) {
        platform::showError(QStringLiteral("Equipamentos incompatíveis para cópia de dados."));
        return;
    }
    const QString question = QStringLiteral("Deseja copiar os dados de %1 (end: %2) para %3 (end: %4)?")
                                 .arg(from->name, from->addressText, to->name, to->addressText);
    if (platform::askYesNo(question, platform::QuestionKind::Confirmation) != platform::Answer::Yes) return;
    to->CopyDataFrom(*from->GetBlock());
    // The copied data would otherwise be lost on closing without a question.
    SetProjectModified(true);
}

// --- Project file commands ---

QString ChooseFileWithDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner, request.title);
    dialog.setObjectName(request.objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(request.filters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving asks before overwriting (the dialog's default); opening takes any name, and a file
    // that is not there then fails to load.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Saving starts with the current project file selected; opening starts with none.
    if (!request.selected.isEmpty()) dialog.selectFile(request.selected);
    // An empty string stands for a cancel; callers stop on it.
    if (dialog.exec() != QDialog::Accepted) return {};
    // Empty when the dialog returns no file.
    return dialog.selectedFiles().value(0);
}

QString TMainForm::ChooseProjectFile(const QString& objectName, const QString& title, bool save) {
    FileDialogRequest request;
    request.objectName = objectName;
    request.title = title;
    request.filters =
        QStringList{QStringLiteral("Projeto Ruriruzeredi (*.pjc)"), QStringLiteral("Todos os arquivos (*)")};
    request.defaultSuffix = QStringLiteral("pjc");
    request.save = save;
    request.selected = save ? projectFile_ : QString();
    // A file chooser in the setup, when given, takes the dialog's place.
    const FileChooser& choose = setup_.chooseFile ? setup_.chooseFile : FileChooser(ChooseFileWithDialog);
    return choose(this, request);
}

bool TMainForm::WriteProject(const QString& path) {
    QString why;
    // On failure the message is the one `TooLargeToOpen` gives when the project could not be
    // opened again, else a plain error.
    if (!project_file::Write(path, Redes(), &why)) {
        // A project that could not be opened again was not written: the user is told why.
        const auto tooLarge = project_file::TooLargeToOpen(Redes());
        platform::showError(tooLarge ? *tooLarge : QStringLiteral("Erro ao salvar projeto!"));
        return false;
    }
    // Only a successful write clears the unsaved mark.
    platform::showInformation(QStringLiteral("Projeto salvo com sucesso."));
    SetProjectModified(false);
    return true;
}

void TMainForm::btSalvarClick() {
    // A project that has no file yet goes through Save As instead.
    if (projectFile_.isEmpty()) {
        btSalvarComoClick();
        return;
    }
    // A project with no network is never written.
    if (Redes().empty()) {
        platform::showError(QStringLiteral("Não há nenhuma rede no projeto. Impossível salvar."));
        return;
    }
    WriteProject(projectFile_);
}

void TMainForm::btSalvarComoClick() {
    if (Redes().empty()) {
        platform::showError(QStringLiteral("Não há nenhuma rede no projeto. Impossível salvar."));
        return;
    }
    const QString path =
        ChooseProjectFile(QStringLiteral("saveDlg"), QStringLiteral("Salvar Projeto Ruriruzeredi"), true);
    if (path.isEmpty()) return;
    // The name is the project's only once the project is in it.
    if (WriteProject(path)) projectFile_ = path;
}

void TMainForm::btAbrirClick() {
    // Both questions warn; the first defaults to No and the second to Yes, and a No to either
    // stops before the file dialog.
    if (AnyEquipModified() &&
        platform::askYesNo(
            QStringLiteral("Há um ou mais equipamentos com dados modificados e não escritos. Tem "
                           "certeza que deseja carregar outro projeto?"),
            platform::QuestionKind::Warning, platform::Answer::No) == platform::Answer::No) {
        return;
    }
    if (projectModified_ &&
        platform::askYesNo(
            QStringLiteral("O projeto atual não foi salvo. Tem certeza que deseja carregar outro?"),
            platform::QuestionKind::Warning, platform::Answer::Yes) == platform::Answer::No) {
        return;
    }
    const QString path =
        ChooseProjectFile(QStringLiteral("openDlg"), QStringLiteral("Abrir Projeto Ruriruzeredi"), false);
    if (path.isEmpty()) return;

    project_file::ReadResult read =
        project_file::Read(path, [this](const QString& dll) { return CreateNetworkInterface(dll); });
    // An invalid file leaves the current project and tree untouched; every other result replaces
    // them.
    if (read.status == project_file::ReadStatus::InvalidFile) {
        platform::showError(QStringLiteral("Arquivo inválido de projeto!"));
        return;
    }
    ClearTree();
    // A project that did not load whole has no file: a save asks for one rather than overwrite it.
    projectFile_.clear();
    // After a missing template nothing is added and the tree stays empty; other results add each
    // network read and expand it.
    if (read.status != project_file::ReadStatus::MissingTemplate) {
        for (auto& rede : read.redes) {
            Rede& added = redesModel_->AppendRede(std::move(rede));
            vtRedes_->expand(redesModel_->IndexOf(added));
        }
    }
    // Only a complete load names the project's file and clears the unsaved mark; other results
    // keep the mark as it was and show their error.
    switch (read.status) {
        case project_file::ReadStatus::Ok:
            projectFile_ = path;
            SetProjectModified(false);
            break;
        case project_file::ReadStatus::MissingTemplate:
            platform::showError(read.message);
            break;
        default:
            platform::showError(QStringLiteral("Não foi possível carregar o projeto."));
            break;
    }
}
