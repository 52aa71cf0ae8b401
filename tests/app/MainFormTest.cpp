/*
 * Tests the main window. They cover loading interface packages from the Interfaces folder at
 * start-up, the caption read from package.release, the named widgets, the questions asked on exit,
 * closing while the updater runs, the updater starting after the first paint, the teardown order,
 * and the host calls that create interfaces and apply default settings. Each test builds an
 * AppFixture, writes the files it needs into the temporary program folder, and constructs a
 * TMainForm from the fixture's setup. The fixture's sink answers and records message boxes, and
 * its FakeUpdaterState tells what the busy updater did.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <functional>
#include <ostream>

#include "app/TMainForm.h"
#include "model/Equipamento.h"
#include "platform/Errors.h"
#include "platform/HandOver.h"
#include "platform/ProgramFolder.h"
#include "tests/app/AppFixture.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

namespace {

const QString kEquipQuestion = QStringLiteral(
    "Há um ou mais equipamentos com dados modificados e não escritos. Tem certeza que deseja sair?");
const QString kProjectQuestion =
    QStringLiteral("As modificações do projeto não foram salvas. Tem certeza que deseja sair?");

// The form is built and destroyed at once. A platform::Error thrown by its constructor gives the
// error's message; otherwise a marker text is returned, so every caller compares a single string.
QString startupError(AppFixture& f) {
    try {
        TMainForm form(f.setup());
    } catch (const platform::Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Waits, serving the updater's hand-overs, until it has handed over `more` further calls.
void awaitHandOvers(const FakeUpdaterState& state, int more) {
    // The target is taken relative to the count now: with 7 hand-overs so far and more = 3, the
    // wait returns once 10 have run.
    const int target = state.handOvers + more;
    platform::waitServing([&] { return state.handOvers >= target; });
}

std::unique_ptr<Rede> fakeNetwork(TMainForm& form) {
    auto rede = std::make_unique<Rede>();
    rede->dll = QString::fromLatin1(fake::kComplete);
    rede->nome = QStringLiteral("Linha 1");
    // The interface is created from the package the form loaded under that file name. It is null
    // when fake::kComplete was not copied into Interfaces.
    rede->iface = form.CreateNetworkInterface(rede->dll);
    return rede;
}

}  // namespace

// FakeInterface.bpl sorts before FakeNoConfigDialog.bpl, so it is loaded first. It is the one
// unloaded when the second package fails, and the updater never starts.
TEST(MainFormLoading, PackageWithoutConfigDialogEndsStartUpAndNothingStaysLoaded) {
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete);
    f.copyModule(fake::kNoConfigDialog);
    EXPECT_EQ(startupError(f),
              QStringLiteral("Função ShowConfigDialog não encontrada em 'FakeNoConfigDialog.bpl'"));
    // The package loaded before it went again; the failing one never joined the map.
    EXPECT_EQ(f.unloaded, std::vector<QString>{QStringLiteral("FakeInterface.bpl")});
    EXPECT_FALSE(f.updater->started);
}

// Loading order follows exact, case-sensitive names, so "A" and "B" come before "a". The hidden
// file, the other extension and the folder named .bpl are all skipped, which the start-up not
// failing shows.
TEST(MainFormLoading, OnlyPlainVisibleBplFilesAreLoadedInNameOrder) {
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete, QStringLiteral("B.bpl"));
    f.copyModule(fake::kComplete, QStringLiteral("A.bpl"));
    f.copyModule(fake::kComplete, QStringLiteral("a.bpl"));
    // Each of these would end start-up if it were loaded.
    f.copyModule(fake::kNoConfigDialog, QStringLiteral(".Hidden.bpl"));
    f.copyModule(fake::kNoConfigDialog, QStringLiteral("Other.so"));
    QDir(f.path(QStringLiteral("Interfaces"))).mkdir(QStringLiteral("Folder.bpl"));

    auto form = std::make_unique<TMainForm>(f.setup());
    std::vector<QString> keys;
    for (const auto& [name, package] : form->Plugins())
        keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<QString>{"A.bpl", "B.bpl", "a.bpl"}));
    form.reset();
    // Destroying the form unloads the packages in the same name order in which they were loaded.
    EXPECT_EQ(f.unloaded, keys);
}

TEST(MainFormLoading, NoInterfacesFolderOrAnEmptyOneStartsWithoutInterfaces) {
    // Runs once with an empty Interfaces folder and once with that folder removed.
    for (const bool folderExists : {true, false}) {
        AppFixture f;
        f.writeRelease("1.13\n");
        if (!folderExists) QDir(f.path(QStringLiteral("Interfaces"))).removeRecursively();
        TMainForm form(f.setup());
        EXPECT_TRUE(form.Plugins().empty()) << folderExists;
        // With no packages loaded, asking for an interface by any name gives null rather than an
        // error.
        EXPECT_EQ(form.CreateNetworkInterface(QString::fromLatin1(fake::kComplete)), nullptr);
    }
}

TEST(MainFormCaption, EachReleaseLineEndsWithALineBreakShownAsABlankInTheTitle) {
    AppFixture f;
    f.writeRelease("1.13.0\nbuild 42\r\n");
    TMainForm form(f.setup());
    // The caption keeps the file's text with every line ending made "\r\n", whether it was "\n" or
    // "\r\n". The window title shows each line break as a single blank.
    EXPECT_EQ(form.Caption(), QStringLiteral("Corvane 1.13 [1.13.0\r\nbuild 42\r\n]"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Corvane 1.13 [1.13.0 build 42 ]"));
}

// No release file is written here. The package already loaded is unloaded again, and the updater
// is made and destroyed without ever starting.
TEST(MainFormCaption, MissingReleaseFileEndsStartUpBeforeTheUpdaterStarts) {
    AppFixture f;
    f.copyModule(fake::kComplete);
    const QString error = startupError(f);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Não foi possível abrir o arquivo '")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("package.release"))) << error.toStdString();
    EXPECT_FALSE(f.updater->started);
    EXPECT_TRUE(f.updater->destroyed);
    EXPECT_EQ(f.unloaded, std::vector<QString>{QStringLiteral("FakeInterface.bpl")});
}

// Why the release file could not be read is told in Portuguese whatever the system's language.
TEST(MainFormCaption, AReleaseFileThatCannotBeReadIsToldWhyInPortuguese) {
    const struct {
        const char* fault;
        std::function<void(AppFixture&)> make;
        QString message;  // after the file's path
    } cases[] = {
        {"missing", [](AppFixture&) {},
         u"Não foi possível abrir o arquivo '%1': o arquivo ou a pasta não existe"_qs},
        {"a folder", [](AppFixture& f) { QDir().mkdir(f.path(QStringLiteral("package.release"))); },
         u"Não foi possível abrir o arquivo '%1': o caminho é uma pasta"_qs},
        // Nothing of the process's memory is mapped at its start: the read fails in the kernel.
        {"a read that fails",
         [](AppFixture& f) {
             // The link opens like an ordinary file, so the failure comes from the read rather
             // than the open, giving the second message form.
             QFile::link(QStringLiteral("/proc/self/mem"), f.path(QStringLiteral("package.release")));
         },
         u"Não foi possível ler o arquivo '%1': erro de entrada e saída no disco"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        AppFixture f;
        c.make(f);
        // programPath gives the full path against the fixture's folder, and the message quotes
        // that path in place of %1.
        EXPECT_EQ(startupError(f).toStdString(),
                  c.message.arg(platform::programPath(QStringLiteral("package.release"))).toStdString());
    }
}

TEST(MainFormWindow, ComponentsAreFoundByName) {
    AppFixture f;
    f.writeRelease("1.13\n");
    TMainForm form(f.setup());
    for (const char* name :
         {"btAbrir", "btSalvar", "btSalvarComo", "btDelRedeEquip", "btAddRede", "btAddEquip"}) {
        auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // Each of these buttons must carry an icon as well as exist.
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("pfRedes"))->text(), QStringLiteral("Redes"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("pfNomeEquip"))->text(), QStringLiteral("Equipamento"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("LabelTemplates"))->text(),
              QStringLiteral("Atualizando Templates"));
    EXPECT_EQ(form.findChild<QTreeView*>(QStringLiteral("vtRedes"))->model()->columnCount(), 3);
    EXPECT_NE(form.findChild<QTabBar*>(QStringLiteral("tbEquip")), nullptr);
    EXPECT_NE(form.findChild<QStackedWidget*>(QStringLiteral("pcEquip")), nullptr);
    EXPECT_NE(form.findChild<QProgressBar*>(QStringLiteral("ProgressBarTemplates")), nullptr);
    for (const char* name : {"pRedes", "pEquip", "splitter", "pmRede", "pmEquip"}) {
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    form.show();
    EXPECT_FALSE(form.findChild<QWidget*>(QStringLiteral("PanelTemplates"))->isVisible());
    // The window and the networks panel must keep at least these sizes once shown. The panel must
    // also stay at or below 600 wide.
    EXPECT_GE(form.width(), 660);
    EXPECT_GE(form.height(), 520);
    const int redesWidth = form.findChild<QWidget*>(QStringLiteral("pRedes"))->width();
    EXPECT_GE(redesWidth, 247);
    EXPECT_LE(redesWidth, 600);

    // A trailing asterisk on the label marks unsaved project changes, and it goes away when the
    // flag is cleared.
    form.SetProjectModified(true);
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("pfRedes"))->text(), QStringLiteral("Redes*"));
    form.SetProjectModified(false);
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("pfRedes"))->text(), QStringLiteral("Redes"));
}

// answers are given in the order the questions are asked; questions lists the texts expected, in
// that order; closes is what close() must return.
struct ExitCase {
    bool equipModified;
    bool projectModified;
    std::vector<platform::Answer> answers;
    std::vector<QString> questions;
    bool closes;
};

// Names the case in the test list: what is modified and the answers given.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << "equipment " << (c.equipModified ? "modified" : "clean") << ", project "
        << (c.projectModified ? "modified" : "clean") << ", answers";
    // gtest calls PrintTo to name each parameter in its output, for example "equipment modified,
    // project clean, answers No".
    for (const platform::Answer a : c.answers)
        *os << (a == platform::Answer::Yes ? " Yes" : " No");
}

class MainFormExit : public testing::TestWithParam<ExitCase> {};

TEST_P(MainFormExit, QuestionsDecideAndTheUpdaterRunsOnAfterANo) {
    const ExitCase& c = GetParam();
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete);
    TMainForm form(f.setup());
    Rede& rede = form.AddRede(fakeNetwork(form));
    rede.equips->Add(std::make_unique<Equipamento>());
    rede.equips->Add(std::make_unique<Equipamento>());
    // Only the second of the two equipments is marked, so the check must look past the first.
    rede.equips->Get(1)->modified = c.equipModified;
    form.SetProjectModified(c.projectModified);
    EXPECT_EQ(form.AnyEquipModified(), c.equipModified);
    showUntilUpdaterStarts(form);
    // Three further hand-overs ensure the updater's body is running its loop before the close is
    // asked.
    awaitHandOvers(*f.updater, 3);

    // Once the script runs out, the sink returns the default answer, which every exit question
    // sets to No.
    f.sink.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(form.close(), c.closes);

    std::vector<QString> asked;
    for (const auto& m : f.sink.messages) {
        ASSERT_EQ(m.kind, RecordingSink::Message::Question);
        EXPECT_EQ(m.questionKind, platform::QuestionKind::Warning);
        EXPECT_EQ(m.defaultAnswer, platform::Answer::No);
        asked.push_back(m.text);
    }
    EXPECT_EQ(asked, c.questions);
    // bodyEnded is read right after close() returns. An accepted close has ended the updater's
    // body by then, and a refused one has not.
    EXPECT_EQ(f.updater->bodyEnded.load(), c.closes);
    if (!c.closes) {
        // Further hand-overs after a refusal show the updater is still running, not merely
        // unfinished.
        awaitHandOvers(*f.updater, 3);
        EXPECT_FALSE(form.Updater()->Finished());
    }
}

using A = platform::Answer;
// Both questions are asked even when the first answer is No, and the window closes only when every
// question asked gets Yes.
INSTANTIATE_TEST_SUITE_P(
    Answers, MainFormExit,
    testing::Values(ExitCase{false, false, {}, {}, true},
                    ExitCase{true, false, {A::Yes}, {kEquipQuestion}, true},
                    ExitCase{true, false, {A::No}, {kEquipQuestion}, false},
                    ExitCase{false, true, {A::Yes}, {kProjectQuestion}, true},
                    ExitCase{false, true, {A::No}, {kProjectQuestion}, false},
                    ExitCase{true, true, {A::Yes, A::Yes}, {kEquipQuestion, kProjectQuestion}, true},
                    ExitCase{true, true, {A::No, A::Yes}, {kEquipQuestion, kProjectQuestion}, false},
                    ExitCase{true, true, {A::Yes, A::No}, {kEquipQuestion, kProjectQuestion}, false},
                    ExitCase{true, true, {A::No, A::No}, {kEquipQuestion, kProjectQuestion}, false}));

TEST(MainFormClose, ClosingWhileTheUpdaterKeepsHandingOverWorkEnds) {
    AppFixture f;
    f.writeRelease("1.13\n");
    // Even rounds close right after show, with the updater's start possibly still queued; odd
    // rounds close once the updater is running.
    for (int round = 0; round < 20; ++round) {
        TMainForm form(f.setup());
        // Close before the updater started (its start still queued), or while it waits in a
        // hand-over.
        if (round % 2 == 1) {
            showUntilUpdaterStarts(form);
            awaitHandOvers(*f.updater, 1);
        } else {
            form.show();
        }
        EXPECT_TRUE(form.close());
        const bool started = form.UpdaterStarted();
        // Any still-queued start runs here. UpdaterStarted must not change, so a closed window
        // never starts its updater late, and the body has ended exactly when it had started.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.UpdaterStarted(), started);
        EXPECT_EQ(f.updater->bodyEnded.load(), started);
        // Each round needs a fresh state, and setup() is called again at the start of the next
        // round so that the new state is captured.
        f.updater = std::make_shared<FakeUpdaterState>();
    }
}

// The updater loads the TLS libraries: it starts only once the window is on the screen.
TEST(MainFormStart, UpdaterStartsOnlyOnceTheWindowHasBeenPainted) {
    // Start runs on the GUI thread: what it sees of the window is recorded there.
    class Watched : public UpdaterThread {
    public:
        explicit Watched(std::function<void()> onStart)
            : UpdaterThread([](const std::atomic<bool>&) {}), onStart_(std::move(onStart)) {}
        void Start() override {
            onStart_();
            // What the window looks like is recorded before the real start, on the thread that
            // calls Start.
            UpdaterThread::Start();
        }

    private:
        std::function<void()> onStart_;
    };
    class PaintCount : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            // Returning false lets every paint event reach the window; the filter only counts
            // them.
            return false;
        }
        int paints = 0;
    } paintCount;

    AppFixture f;
    f.writeRelease("1.13\n");
    TMainForm* form = nullptr;
    bool visibleAtStart = false;
    int paintsAtStart = -1;
    MainFormSetup setup = f.setup();
    setup.updaterFactory = [&](QProgressBar*) {
        return std::make_unique<Watched>([&] {
            visibleAtStart = form != nullptr && form->isVisible();
            paintsAtStart = paintCount.paints;
        });
    };
    TMainForm window(setup);
    // The pointer is set only after construction, so a Start during the constructor would record
    // the window as not visible.
    form = &window;
    window.installEventFilter(&paintCount);
    // Processing events before show must not be enough to start the updater.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.UpdaterStarted());
    showUntilUpdaterStarts(window);
    EXPECT_TRUE(visibleAtStart);
    EXPECT_GE(paintsAtStart, 1);
    // Watched's body is empty, so WaitFor returns at once and the updater reports finished.
    window.Updater()->WaitFor();
    EXPECT_TRUE(window.Updater()->Finished());
}

TEST(MainFormTeardown, OpenInterfaceIsClosedThenReleasedThenItsPackageUnloaded) {
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete);
    std::vector<std::string> events;
    MainFormSetup setup = f.setup();
    setup.packageUnloaded = [&events](const QString& name) {
        // At each unload the fake's calls made so far are turned into events, so Close and Release
        // appear before the unload only if they happened earlier.
        for (const fake::Call& call : fake::Control::instance().calls()) {
            if (call.op == fake::Op::Close) events.push_back("Close");
            if (call.op == fake::Op::Release) events.push_back("Release");
        }
        events.push_back("unload " + name.toStdString());
    };
    {
        TMainForm form(std::move(setup));
        Rede& rede = form.AddRede(fakeNetwork(form));
        // The interface gets a settings block of the fake's size before it is opened.
        rede.configs = std::make_unique<InterfaceConfigs>(InterfaceConfigs::NewBlock(fake::kConfigSize),
                                                          fake::kConfigSize);
        ASSERT_TRUE(rede.iface->SetConfigs(rede.configs.get()));
        ASSERT_TRUE(rede.iface->Open());
        rede.equips->Add(std::make_unique<Equipamento>());
        EXPECT_EQ(fake::Control::instance().liveInterfaces(), 1);
    }
    // When the form is destroyed, the open interface is closed, then released, and only then is
    // its package unloaded; no interface is left alive.
    EXPECT_EQ(events, (std::vector<std::string>{"Close", "Release", "unload FakeInterface.bpl"}));
    EXPECT_EQ(fake::Control::instance().liveInterfaces(), 0);
}

TEST(MainFormHost, CreateNetworkInterfaceMatchesTheFileNameExactly) {
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete);
    TMainForm form(f.setup());
    // The lookup uses the exact file name: a different letter case, or a name without its
    // extension, gives null.
    EXPECT_EQ(form.CreateNetworkInterface(QStringLiteral("fakeinterface.bpl")), nullptr);
    EXPECT_EQ(form.CreateNetworkInterface(QStringLiteral("FakeInterface")), nullptr);
    BrInterfacePtr iface = form.CreateNetworkInterface(QStringLiteral("FakeInterface.bpl"));
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->IsOpen());
}

TEST(MainFormHost, DefaultConfigsComeFromThePluginUnlessItsDescriptionHasAStoredOne) {
    AppFixture f;
    f.writeRelease("1.13\n");
    f.copyModule(fake::kComplete);
    TMainForm form(f.setup());
    // Applies the defaults, opens the interface, and returns the settings the fake was opened
    // with.
    const auto opened = [&](Rede& rede) {
        form.ApplyDefaultConfigs(rede);
        EXPECT_TRUE(rede.iface->Open());  // configured through SetConfigs
        return fake::Control::instance().lastOpenSettings();
    };

    Rede& plain = form.AddRede(fakeNetwork(form));
    const QByteArray defaults = opened(plain);
    ASSERT_EQ(defaults.size(), fake::kConfigSize);
    EXPECT_EQ(fake::decodeSettings(plain.configs->Bytes()).port, fake::kDefaultPort);

    // The section is the plug-in's description, converted from its code page.
    f.writeFile(QStringLiteral("Interfaces/interfaces.ini"),
                "; defaults\r\n[Simula\xC3\xA7\xC3\xA3o]\r\nconfigs=0a0B0c0D0e0F1011\r\n");
    Rede& stored = form.AddRede(fakeNetwork(form));
    // Hex digits of either case are read: "0a0B0c0D0e0F1011" gives the eight octets 0A 0B 0C 0D 0E
    // 0F 10 11.
    EXPECT_EQ(opened(stored), QByteArray::fromHex("0A0B0C0D0E0F1011"));

    // An empty value keeps the plug-in's defaults.
    f.writeFile(QStringLiteral("Interfaces/interfaces.ini"), "[Simula\xC3\xA7\xC3\xA3o]\nconfigs=\n");
    Rede& empty = form.AddRede(fakeNetwork(form));
    // An empty configs value falls back to the plug-in's own default block.
    EXPECT_EQ(opened(empty), defaults);

    Rede unknown;
    unknown.dll = QStringLiteral("Nenhum.bpl");
    // A network whose package is not loaded gets no settings block; its configs stays null.
    form.ApplyDefaultConfigs(unknown);
    EXPECT_EQ(unknown.configs, nullptr);
}
