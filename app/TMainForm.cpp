#include "app/TMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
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
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/IniFile.h"
#include "platform/MessageSink.h"
#include "platform/ProgramFolder.h"

TMainForm* MainForm = nullptr;

// The icons live in this static library; without this the linker would drop them.
static void initIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace {

const QString kCaption = QStringLiteral("Corvane 1.13");
const QString kEquipModifiedQuestion = QStringLiteral(
    "Há um ou mais equipamentos com dados modificados e não escritos. Tem certeza que deseja sair?");
const QString kProjectModifiedQuestion =
    QStringLiteral("As modificações do projeto não foram salvas. Tem certeza que deseja sair?");

// The window's frame colour, the dark shadow of the classic 3D look, around panels of the face colour.
const QColor kDarkShadow(0x69, 0x69, 0x69);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// Panels of the face colour inside the dark frame. Set colour by colour: a palette equal to the
// application's would count as unset and the panel would take the frame's colour.
void facePalette(QWidget* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, kButtonFace);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

constexpr int kRedesWidth = 353;
constexpr int kRedesMinWidth = 247;
constexpr int kRedesMaxWidth = 600;

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw platform::Error(
            QStringLiteral("Não foi possível abrir o arquivo '%1': %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw platform::Error(
            QStringLiteral("Não foi possível ler o arquivo '%1': %2").arg(path, file.errorString()));
    }
    // A text file is UTF-8 when it says so with its byte-order mark, else in the ANSI code page.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return platform::fromAnsi(bytes);
}

// The lines of a text, split at CR LF, LF or CR; a final line end adds no empty line.
QStringList textLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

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

}  // namespace

TMainForm::TMainForm(MainFormSetup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    BuildComponents();
    try {
        LoadPlugins();
        if (setup_.updaterFactory) {
            templatesThread_ = setup_.updaterFactory(progressBarTemplates_);
            if (templatesThread_) templatesThread_->Start();
        }
        AppendReleaseToCaption();
    } catch (...) {
        Teardown();
        throw;
    }
    MainForm = this;
}

TMainForm::~TMainForm() {
    Teardown();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildComponents() {
    initIcons();
    setWindowTitle(kCaption);
    setMinimumSize(660, 520);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kDarkShadow);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(6);
    layout->addWidget(splitter_, 1);

    // The network side.
    pRedes_ = sidePanel(QStringLiteral("pRedes"), QStringLiteral("pfRedes"), QStringLiteral("Redes"),
                        &pfRedes_, splitter_);
    pRedes_->setMinimumWidth(kRedesMinWidth);
    pRedes_->setMaximumWidth(kRedesMaxWidth);
    auto* redesLayout = static_cast<QVBoxLayout*>(pRedes_->layout());

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(2);
    btAbrir_ = toolButton(QStringLiteral("btAbrir"), QStringLiteral("open"), QStringLiteral("Abrir projeto"),
                          pRedes_);
    btSalvar_ = toolButton(QStringLiteral("btSalvar"), QStringLiteral("save"),
                           QStringLiteral("Salvar projeto"), pRedes_);
    btSalvarComo_ = toolButton(QStringLiteral("btSalvarComo"), QStringLiteral("save-as"),
                               QStringLiteral("Salvar projeto como"), pRedes_);
    btDelRedeEquip_ = toolButton(QStringLiteral("btDelRedeEquip"), QStringLiteral("remove"),
                                 QStringLiteral("Remover rede ou equipamento"), pRedes_);
    btAddRede_ = toolButton(QStringLiteral("btAddRede"), QStringLiteral("add-network"),
                            QStringLiteral("Adicionar rede"), pRedes_);
    btAddEquip_ = toolButton(QStringLiteral("btAddEquip"), QStringLiteral("add-equipment"),
                             QStringLiteral("Adicionar equipamento"), pRedes_);
    for (QPushButton* b : {btAbrir_, btSalvar_, btSalvarComo_, btDelRedeEquip_, btAddRede_, btAddEquip_}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    redesLayout->addLayout(buttons);

    vtRedes_ = new QTreeView(pRedes_);
    vtRedes_->setObjectName(QStringLiteral("vtRedes"));
    QFont treeFont(QStringLiteral("Carlito"));
    treeFont.setPixelSize(13);
    vtRedes_->setFont(treeFont);
    // Without a frame the three columns fit the panel's width exactly.
    vtRedes_->setFrameShape(QFrame::NoFrame);
    auto* model = new QStandardItemModel(0, 3, vtRedes_);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Redes"), QStringLiteral("Endereço"), QStringLiteral("Local")});
    vtRedes_->setModel(model);
    vtRedes_->header()->setStretchLastSection(true);
    vtRedes_->header()->resizeSection(0, 201);
    vtRedes_->header()->resizeSection(1, 100);
    vtRedes_->header()->resizeSection(2, 52);
    vtRedes_->setContextMenuPolicy(Qt::CustomContextMenu);
    redesLayout->addWidget(vtRedes_, 1);

    // The editor side.
    pEquip_ = sidePanel(QStringLiteral("pEquip"), QStringLiteral("pfNomeEquip"),
                        QStringLiteral("Equipamento"), &pfNomeEquip_, splitter_);
    auto* equipLayout = static_cast<QVBoxLayout*>(pEquip_->layout());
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
    templatesLayout->addWidget(progressBarTemplates_, 0, 0);
    templatesLayout->addWidget(labelTemplates_, 0, 0);
    panelTemplates_->hide();
    layout->addWidget(panelTemplates_);

    pmRede_ = new QMenu(this);
    pmRede_->setObjectName(QStringLiteral("pmRede"));
    pmEquip_ = new QMenu(this);
    pmEquip_->setObjectName(QStringLiteral("pmEquip"));

    // Client area of 1037 x 462 at design, held to the smallest size; centred on the screen.
    resize(std::max(1037 + 20, minimumWidth()), std::max(462 + 20, minimumHeight()));
    splitter_->setSizes({kRedesWidth, width() - kRedesWidth});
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
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        auto package = std::make_unique<PluginPackage>(folder.absoluteFilePath(name));
        plugins_.emplace(name, std::move(package));
    }
}

void TMainForm::AppendReleaseToCaption() {
    const QStringList lines = textLines(readFile(platform::programPath(QStringLiteral("package.release"))));
    QString caption = windowTitle() + QStringLiteral(" [");
    for (const QString& line : lines)
        caption += line + QStringLiteral("\r\n");
    setWindowTitle(caption + u']');
}

BrInterfacePtr TMainForm::CreateNetworkInterface(const QString& dll) const {
    const auto it = plugins_.find(dll);
    if (it == plugins_.end()) return nullptr;
    return it->second->CreateInterface();
}

bool TMainForm::AnyEquipModified() const {
    for (const auto& rede : redes_) {
        if (!rede->equips) continue;
        for (std::uint32_t i = 0; i < rede->equips->Count(); ++i) {
            if (rede->equips->Get(i)->modified) return true;
        }
    }
    return false;
}

void TMainForm::ApplyDefaultConfigs(Rede& rede) {
    const auto it = plugins_.find(rede.dll);
    if (it == plugins_.end()) return;
    std::unique_ptr<InterfaceConfigs> configs = it->second->GetDefaultConfigs();
    const QString description = it->second->GetInterfaceDescription();
    const platform::IniFile ini(platform::programPath(QStringLiteral("Interfaces/interfaces.ini")));
    // No stored value keeps the plug-in's defaults.
    configs->LoadFromIni(ini, description, QStringLiteral("configs"));
    if (rede.configs) rede.configs->Free();
    rede.configs = std::move(configs);
    if (rede.iface) rede.iface->SetConfigs(rede.configs.get());
}

void TMainForm::SetProjectModified(bool modified) {
    if (modified == projectModified_) return;
    projectModified_ = modified;
    pfRedes_->setText(modified ? QStringLiteral("Redes*") : QStringLiteral("Redes"));
}

Rede& TMainForm::AddRede(std::unique_ptr<Rede> rede) {
    redes_.push_back(std::move(rede));
    return *redes_.back();
}

void TMainForm::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool TMainForm::ConfirmClose() {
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
    bool close = false;
    platform::runGuarded([&] {
        close = ConfirmClose();
        if (close && templatesThread_) {
            templatesThread_->Terminate();
            templatesThread_->WaitFor();
        }
    });
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::Teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (templatesThread_) templatesThread_->Terminate();
    // Networks before the packages whose code they run.
    redes_.clear();
    while (!plugins_.empty()) {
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
