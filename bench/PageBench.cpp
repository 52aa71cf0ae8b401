// What a click on another equipment costs: the old pages torn down and the new ones built, for an
// equipment of 200 and of 2,000 variables, beside creating and deleting the same widgets bare.
#include <benchmark/benchmark.h>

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
#include <QVBoxLayout>
#include <memory>

#include "app/DateTimePicker.h"
#include "app/EquipPages.h"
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

BENCHMARK(BM_BuildPages)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWidgets)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
