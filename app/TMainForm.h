#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/Rede.h"
#include "app/TemplatesUpdater.h"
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

// What the main window needs from outside: the maker of the template updater, and an observer
// of package unloading (tests see the teardown order through it).
struct MainFormSetup {
    TemplatesUpdaterFactory updaterFactory = DefaultUpdaterFactory();
    std::function<void(const QString& fileName)> packageUnloaded;
};

// The program's one main window and the host of the interface plug-ins. Its constructor loads
// every package of Interfaces/, starts the template updater and puts the release text into the
// caption; a failure there leaves the constructor after everything made so far is torn down.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Packages by file name, in ordinal order of the names.
    using PluginMap = std::map<QString, std::unique_ptr<PluginPackage>>;

    explicit TMainForm(MainFormSetup setup = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    void LoadPlugins();
    void AppendReleaseToCaption();
    // A new interface object of the package with that file name; null when none is loaded.
    BrInterfacePtr CreateNetworkInterface(const QString& dll) const;
    bool AnyEquipModified() const;
    // The plug-in's default settings, replaced by the stored default of its description, become
    // the network's settings and are given to its interface.
    void ApplyDefaultConfigs(Rede& rede);
    void SetProjectModified(bool modified);
    bool ProjectModified() const { return projectModified_; }

    const PluginMap& Plugins() const { return plugins_; }
    // Networks in tree order.
    const std::vector<std::unique_ptr<Rede>>& Redes() const { return redes_; }
    Rede& AddRede(std::unique_ptr<Rede> rede);
    TemplatesUpdater* Updater() const { return templatesThread_.get(); }

    // Shows the window in front of the others, restored when minimised.
    void BringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildComponents();
    void Teardown();
    bool ConfirmClose();

    MainFormSetup setup_;
    PluginMap plugins_;
    QString projectFile_;
    bool projectModified_ = false;
    std::unique_ptr<TemplatesUpdater> templatesThread_;
    std::vector<std::unique_ptr<Rede>> redes_;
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
};

// The main window once the program has made it.
extern TMainForm* MainForm;
