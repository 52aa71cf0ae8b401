#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "app/operations/Operacoes.h"
#include "app/tree/PluginMap.h"
#include "app/tree/Rede.h"
#include "app/updater/TemplatesUpdater.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/contract/PluginPackage.h"

class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTreeView;

class QAction;
class EquipPages;
class QModelIndex;
class Equipamento;
class ListaEquips;
class RedesModel;

// A project file dialog as the user is to see it.
struct FileDialogRequest {
    QString objectName;
    QString title;
    QStringList filters;
    QString defaultSuffix;
    bool save = false;  // asks before overwriting; otherwise a name of a missing file is accepted
    QString selected;   // the file name it starts with
};

// Shows the dialog modally over owner: the chosen file, empty when cancelled.
using FileChooser = std::function<QString(QWidget* owner, const FileDialogRequest& request)>;
// The program's chooser: Qt's own (not the desktop's) file dialog.
QString ChooseFileWithDialog(QWidget* owner, const FileDialogRequest& request);

// What the main window needs from outside: the maker of the template updater, an observer of
// package unloading (tests see the teardown order through it), and the file chooser of the project
// commands (tests answer it without a modal loop).
struct MainFormSetup {
    TemplatesUpdaterFactory updaterFactory = DefaultUpdaterFactory();
    std::function<void(const QString& fileName)> packageUnloaded;
    FileChooser chooseFile = ChooseFileWithDialog;
};

// A list that borrows the equipment it holds: emptied, never deleting them, before it goes.
struct BorrowedEquipsDeleter {
    void operator()(ListaEquips* list) const;
};
using BorrowedEquips = std::unique_ptr<ListaEquips, BorrowedEquipsDeleter>;

// The program's one main window and the host of the interface plug-ins. Its constructor loads
// every package of Interfaces/, makes the template updater and puts the release text into the
// caption; a failure there leaves the constructor after everything made so far is torn down. The
// updater starts once the window has first been painted, so its loading of the TLS libraries
// never holds up the window.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    using PluginMap = ::PluginMap;

    explicit TMainForm(MainFormSetup setup = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    void LoadPlugins();
    void AppendReleaseToCaption();
    // The caption with the release lines, each ended by CR LF; the title bar shows it with a
    // blank for each line break.
    const QString& Caption() const { return caption_; }
    // A new interface object of the package with that file name; null when none is loaded.
    BrInterfacePtr CreateNetworkInterface(const QString& dll) const;
    bool AnyEquipModified() const;
    // The plug-in's default settings, replaced by the stored default of its description, become
    // the network's settings and are given to its interface.
    void ApplyDefaultConfigs(Rede& rede);
    void SetProjectModified(bool modified);
    bool ProjectModified() const { return projectModified_; }
    const QString& ProjectFile() const { return projectFile_; }

    const PluginMap& Plugins() const { return plugins_; }
    // Networks in tree order.
    const std::vector<std::unique_ptr<Rede>>& Redes() const;
    Rede& AddRede(std::unique_ptr<Rede> rede);
    // Every node torn down, as opening a project does, the editor side emptied.
    void ClearTree();
    TemplatesUpdater* Updater() const { return templatesThread_.get(); }
    bool UpdaterStarted() const { return updaterStarted_; }

    // The network tree.
    QTreeView* Tree() const { return vtRedes_; }
    RedesModel* Model() const { return redesModel_; }
    // The network of a node: its own, or its parent's for an equipment node; null without one.
    Rede* GetRede(const QModelIndex& node) const;
    // Whether an equipment of the network has that address; -1 never is.
    bool IsAddressInUse(const Rede& rede, int address) const;
    // The focused network's modified equipment, in list order.
    BorrowedEquips GetModifiedEquips() const;
    // Prepares the menu of the node (items enabled, captions) and returns it; null without a node.
    QMenu* vtRedesGetPopupMenu(const QModelIndex& node);
    // Rebuilds the editor side for the focused node.
    void vtRedesFocusChanged();
    // The pages of the shown equipment; null while none is shown.
    EquipPages* Pages() const { return pages_.get(); }
    // Marks the shown equipment (and the project) modified and repaints its node.
    void MarkShownEquipmentModified();
    // Commits the page editor that has the keyboard focus, as every command does before it starts.
    void CommitFocusedEditor();

    // The commands of the tree's buttons and menus, on the focused node.
    void btAbrirClick();
    void btSalvarClick();
    void btSalvarComoClick();
    void btDelRedeEquipClick();
    void btAddRedeClick();
    void btAddEquipClick();
    void miConectarClick();
    void miConfigRedeClick();
    void miProcurarClick();
    void miLerRedeClick();
    void miEscreverRedeClick();
    void miEscreverModificadosRedeClick();
    void miRelogioRedeClick();
    void miEndEquipClick();
    void miLerEquipClick();
    void miEscreverEquipClick();
    void miRelogioEquipClick();
    void miReplicarEquipClick();
    // A block copy dropped from one equipment onto another.
    void vtRedesDragDrop(const QModelIndex& source, const QModelIndex& target);

    // Shows the window in front of the others, restored when minimised.
    void BringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildComponents();
    void BuildMenus();
    void SetCaption(const QString& caption);
    void Teardown();
    bool ConfirmClose();
    void StartUpdater();

    QModelIndex FocusedNode() const;
    Equipamento* FocusedEquip() const;
    const PluginPackage* PluginOf(const Rede& rede) const;
    // The connection test of every device command: false, after telling the user, when closed.
    bool RequireOpen(const Rede& rede) const;
    void RunOnList(Rede& rede, ListaEquips& equips, std::initializer_list<Operacao> codes);
    // The operations on the focused equipment alone; false when nothing ran.
    bool RunOnFocusedEquip(std::initializer_list<Operacao> codes);
    // The equipment of the shown pages (the focused equipment node), null when none.
    Equipamento* ShownEquip() const;
    // A new equipment from a template file with its defaults; null, after telling the user, when
    // the template does not load.
    std::unique_ptr<Equipamento> NewEquipFromTemplate(const QString& fileName, bool applyDefaults);
    // The file the user chose in the project file dialog; empty when cancelled.
    QString ChooseProjectFile(const QString& objectName, const QString& title, bool save);
    bool WriteProject(const QString& path);

    MainFormSetup setup_;
    QString caption_;
    PluginMap plugins_;
    QString projectFile_;
    bool projectModified_ = false;
    std::unique_ptr<TemplatesUpdater> templatesThread_;
    bool updaterStartQueued_ = false;
    bool updaterStarted_ = false;
    bool updaterStopped_ = false;  // the window closed: a start still queued does nothing
    RedesModel* redesModel_ = nullptr;
    // The equipment whose pages are shown, and the pages.
    Equipamento* shownEquip_ = nullptr;
    std::unique_ptr<EquipPages> pages_;
    bool tornDown_ = false;

    QFrame* pRedes_ = nullptr;
    QLabel* pfRedes_ = nullptr;
    QPushButton* btAbrir_ = nullptr;
    QPushButton* btSalvar_ = nullptr;
    QPushButton* btSalvarComo_ = nullptr;
    QPushButton* btDelRedeEquip_ = nullptr;
    QPushButton* btAddRede_ = nullptr;
    QPushButton* btAddEquip_ = nullptr;
    QTreeView* vtRedes_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QFrame* pEquip_ = nullptr;
    QLabel* pfNomeEquip_ = nullptr;
    QTabBar* tbEquip_ = nullptr;
    QStackedWidget* pcEquip_ = nullptr;
    QFrame* panelTemplates_ = nullptr;
    QProgressBar* progressBarTemplates_ = nullptr;
    QLabel* labelTemplates_ = nullptr;
    QMenu* pmRede_ = nullptr;
    QMenu* pmEquip_ = nullptr;
    QAction* miConectar_ = nullptr;
    QAction* miConfigRede_ = nullptr;
    QAction* miProcurar_ = nullptr;
    QAction* miLerRede_ = nullptr;
    QAction* miEscreverRede_ = nullptr;
    QAction* miEscreverModificadosRede_ = nullptr;
    QAction* miRelogioRede_ = nullptr;
};

// The main window once the program has made it.
extern TMainForm* MainForm;
