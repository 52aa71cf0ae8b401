// What a click on another equipment costs: the old pages torn down and the new ones built, for an
// equipment of 200 and of 2,000 variables, beside creating and deleting the same widgets bare; a
// click in the main window, where only the page in view is filled, beside one page of widgets
// bare; and the memory a project of 1,000 such equipment holds once every one has been visited.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <fstream>
#include <memory>

#include "app/TMainForm.h"
#include "app/pages/EquipPages.h"
#include "app/tree/RedesModel.h"
#include "app/widgets/DateTimePicker.h"
#include "bench/LargeTemplate.h"
#include "model/Equipamento.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/Ipv4AddressEdit.h"

namespace {

// The window the pages live in, shown as in the program.
struct Host {
    Host() {
        auto* layout = new QVBoxLayout(&window);
        sink = new QLabel(&window);
        tabs = new QTabBar(&window);
        stack = new QStackedWidget(&window);
        layout->addWidget(sink);
        layout->addWidget(tabs);
        layout->addWidget(stack, 1);
        window.resize(900, 600);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    QLabel* sink;
    QTabBar* tabs;
    QStackedWidget* stack;
};

std::unique_ptr<Equipamento> loadEquipment(int count) {
    static QTemporaryDir dir;
    // Templates are found in the program folder's Equipamentos.
    platform::setProgramFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("Equipamentos"));
    const QString name = QStringLiteral("large%1.eqp").arg(count);
    QFile file(dir.path() + QStringLiteral("/Equipamentos/") + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bench_support::makeTemplate(count, 7)) < 0)
        std::abort();
    file.close();
    auto equip = std::make_unique<Equipamento>(name);
    if (!equip->IsTemplateLoaded()) {
        qFatal("template: %s", qPrintable(equip->GetLoadError()));
    }
    return equip;
}

void BM_BuildPages(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto equip = loadEquipment(count);
    Host host;
    std::unique_ptr<EquipPages> pages;
    for (auto _ : state) {
        pages.reset();
        pages = std::make_unique<EquipPages>(host.tabs, host.stack, host.sink, &host.window);
        pages->BuildPages(*equip);
    }
    pages.reset();
}

QLabel* bareLabel(QWidget* parent, const QString& text, int x, int y, bool italic) {
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Carlito"), 10);
    font.setItalic(italic);
    label->setFont(font);
    label->adjustSize();
    label->move(x, y);
    return label;
}

// The same widgets with fixed texts: no variables, no lookups, no event filters.
void BM_BareWidgets(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Host host;
    for (auto _ : state) {
        while (host.stack->count() > 0) {
            const std::unique_ptr<QWidget> page(host.stack->widget(0));
            host.stack->removeWidget(page.get());
        }
        while (host.tabs->count() > 0)
            host.tabs->removeTab(0);
        host.stack->hide();
        QWidget* content = nullptr;
        for (int i = 0; i < count; ++i) {
            const int row = i % 100;
            if (row == 0) {
                if (content) content->resize(content->childrenRect().bottomRight().x(), 27 * 101);
                auto* page = new QScrollArea;
                content = new QWidget;
                page->setWidget(content);
                host.stack->addWidget(page);
                host.tabs->addTab(QStringLiteral("Grupo"));
            }
            const int y = 27 + 27 * row;
            bareLabel(content, QStringLiteral("Variável"), 64, y, false);
            QWidget* editor = nullptr;
            switch (i % 8) {
                case 4: {
                    auto* combo = new QComboBox(content);
                    combo->addItem(QStringLiteral("Desligado"), 0u);
                    combo->addItem(QStringLiteral("Ligado"), 1u);
                    combo->setCurrentIndex(1);
                    editor = combo;
                    break;
                }
                case 5: {
                    auto* ip = new Ipv4AddressEdit(content);
                    ip->setAddress(0xC0A8000A);
                    editor = ip;
                    break;
                }
                case 6: {
                    auto* picker = new DateTimePicker(DateTimePicker::Kind::Date, content);
                    picker->SetDate({2024, 1, 1});
                    editor = picker;
                    break;
                }
                case 7: {
                    auto* picker = new DateTimePicker(DateTimePicker::Kind::Time, content);
                    picker->setDisplayFormat(QStringLiteral("HH:mm"));
                    picker->SetTime({8, 30, 0, 0});
                    editor = picker;
                    break;
                }
                default:
                    editor = new QLineEdit(QStringLiteral("100"), content);
                    break;
            }
            editor->setGeometry(300, y - 2, 121, 21);
            bareLabel(content, QString(), 425, y, false);
            bareLabel(content, QStringLiteral("Texto de ajuda"), 465, y, true);
        }
        if (content) content->resize(content->childrenRect().bottomRight().x(), 27 * 101);
        host.stack->setCurrentIndex(0);
        host.stack->show();
    }
}

// The program's main window over a program folder of its own, one network of `count` equipment
// of a template of `variables` variables, the tree expanded.
class Window {
public:
    Window(int count, int variables) {
        platform::setProgramFolder(dir_.path());
        QDir(dir_.path()).mkpath(QStringLiteral("Equipamentos"));
        write(QStringLiteral("package.release"), "bench\n");
        const QString name = QStringLiteral("modelo.eqp");
        write(QStringLiteral("Equipamentos/") + name, bench_support::makeTemplate(variables, 7));
        MainFormSetup setup;
        setup.updaterFactory = {};
        form = std::make_unique<TMainForm>(std::move(setup));
        form->resize(1100, 700);
        form->show();
        auto owned = std::make_unique<Rede>();
        owned->nome = QStringLiteral("Rede");
        Rede& rede = form->AddRede(std::move(owned));
        for (int i = 0; i < count; ++i) {
            // Built as an imported device is, with the template's defaults: every value shows.
            auto equip = std::make_unique<Equipamento>();
            if (!equip->LoadTemplate(name, true)) qFatal("template: %s", qPrintable(equip->GetLoadError()));
            equip->SetAddress(i + 1);
            equip->addressText = QString::number(i + 1);
            form->Model()->AppendEquip(rede, std::move(equip));
        }
        form->Tree()->expandAll();
        QApplication::processEvents();
    }
    ~Window() {
        form.reset();
        platform::setProgramFolder(QString());
    }

    void Click(int row) {
        RedesModel* model = form->Model();
        form->Tree()->setCurrentIndex(model->index(row, 0, model->index(0, 0)));
    }

    std::unique_ptr<TMainForm> form;

private:
    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(dir_.filePath(relative));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write a file");
    }

    QTemporaryDir dir_;
};

// A click on another equipment of 2,000 variables in the main window: its pages torn down, the
// variables they used released, the new pages made with only the first filled. The floor is
// BM_BareWidgets/100, one page of the same widgets bare.
void BM_ClickEquipment(benchmark::State& state) {
    Window window(2, static_cast<int>(state.range(0)));
    int row = 0;
    window.Click(row);
    for (auto _ : state) {
        row = 1 - row;
        window.Click(row);
    }
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A project of 1,000 equipment of 2,000 variables, every one of them clicked in
// turn (each page shown, as the user sees it). Resident memory right after the project is in the
// window is the floor; after the visits it must stay within 1.2 times that. Both are read as the
// process holds them: the program never hands the allocator's free memory back, so neither does
// the benchmark.
void BM_VisitEveryEquipment(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Window window(count, 2000);
        const long opened = residentKiB();
        for (int i = 0; i < count; ++i) {
            window.Click(i);
            QApplication::processEvents();
        }
        const long visited = residentKiB();
        state.counters["opened_MiB"] = static_cast<double>(opened) / 1024;
        state.counters["visited_MiB"] = static_cast<double>(visited) / 1024;
        state.counters["ratio"] = static_cast<double>(visited) / static_cast<double>(opened);
    }
    state.SetLabel("resident memory from /proc/self/statm");
}

BENCHMARK(BM_BuildPages)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWidgets)->Arg(100)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickEquipment)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitEveryEquipment)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
