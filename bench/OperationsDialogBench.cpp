// What the operations dialog costs at thousands of equipment, each figure beside its floor
// measured in the same iterations, alternating which goes first:
// - to its first paint, beside a bare QTableView over a plain model of the same rows and columns,
//   shown at the dialog's size so that both windows hold the same backing store;
// - one status and one progress update of a row in sight, through the run's own hand-overs and
//   painted, at 100 rows beside the same at 10,000;
// - the heap the shown dialog holds (malloc's bytes in use, large blocks included), beside the bare
//   view's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QTableView>
#include <chrono>
#include <map>
#include <memory>

#include "app/operations/Operacoes.h"
#include "app/operations/OperacoesThread.h"
#include "app/operations/TJanelaOperacoes.h"
#include "app/tree/Rede.h"
#include "model/Equipamento.h"
#include "model/ListaEquips.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 5;

// The equipment of a run of `count`, made once per count.
ListaEquips& equipsOf(int count) {
    static std::map<int, std::unique_ptr<ListaEquips>> lists;
    auto& list = lists[count];
    if (!list) {
        list = std::make_unique<ListaEquips>();
        for (int i = 0; i < count; ++i) {
            auto e = std::make_unique<Equipamento>(QStringLiteral("absent.eqp"));
            e->name = QStringLiteral("Controlador %1").arg(i + 1);
            e->addressText = QString::number(i % 247 + 1);
            e->location = QStringLiteral("Sala técnica %1").arg(i / 247 + 1);
            list->Add(std::move(e));
        }
    }
    return *list;
}

// The same texts in five columns and nothing more.
class BareModel : public QAbstractTableModel {
public:
    explicit BareModel(const ListaEquips& equips) : equips_(equips) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(equips_.Count());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const Equipamento* e = equips_.Get(static_cast<std::uint32_t>(index.row()));
        switch (index.column()) {
            case 0:
                return e->name;
            case 1:
                return e->addressText;
            case 2:
                return e->location;
            case 3:
                return 0;
            default:
                return QStringLiteral("Aguardando");
        }
    }

private:
    const ListaEquips& equips_;
};

struct BareView {
    explicit BareView(const ListaEquips& equips) : model(equips) {
        view.setModel(&model);
        view.resize(880, 282);
    }
    BareModel model;
    QTableView view;
};

// Shows the window and returns once the view's rows have been painted.
void showUntilPainted(QWidget* window, QWidget* rows) {
    struct Watch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted = true;
            return false;
        }
    } watch;
    rows->installEventFilter(&watch);
    window->show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    rows->removeEventFilter(&watch);
}

QWidget* rowsOf(TJanelaOperacoes& dialog) {
    return dialog.findChild<QAbstractItemView*>(QStringLiteral("sboxOps"))->viewport();
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Heap bytes in use: small blocks and large (mapped) ones.
double heapMiB() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Builds and paints the dialog and the bare view in turn; fills their times and heaps.
struct Pair {
    double dialogMs = 0, bareMs = 0, dialogMiB = 0, bareMiB = 0;
};

Pair firstPaintOnce(ListaEquips& equips, bool dialogFirst) {
    Pair p;
    for (int k = 0; k < 2; ++k) {
        const bool dialogTurn = (k == 0) == dialogFirst;
        const double before = heapMiB();
        const auto start = Clock::now();
        if (dialogTurn) {
            auto dialog = std::make_unique<TJanelaOperacoes>(nullptr, &equips);
            showUntilPainted(dialog.get(), rowsOf(*dialog));
            p.dialogMs = msSince(start);
            p.dialogMiB = heapMiB() - before;
        } else {
            auto bare = std::make_unique<BareView>(equips);
            showUntilPainted(&bare->view, bare->view.viewport());
            p.bareMs = msSince(start);
            p.bareMiB = heapMiB() - before;
        }
    }
    return p;
}

}  // namespace

// The dialog for N equipment to its first paint, beside the bare view of the same N rows; with the
// heap each holds once shown.
static void BM_OperationsDialogFirstPaint(benchmark::State& state) {
    ListaEquips& equips = equipsOf(static_cast<int>(state.range(0)));
    firstPaintOnce(equips, true);  // fonts and styles loaded once, outside the figures
    Pair sum;
    int n = 0;
    for (auto _ : state) {
        const Pair p = firstPaintOnce(equips, n % 2 == 0);
        sum.dialogMs += p.dialogMs;
        sum.bareMs += p.bareMs;
        sum.dialogMiB += p.dialogMiB;
        sum.bareMiB += p.bareMiB;
        ++n;
    }
    state.counters["dialog_ms"] = sum.dialogMs / n;
    state.counters["bare_ms"] = sum.bareMs / n;
    state.counters["time_ratio"] = sum.dialogMs / sum.bareMs;
    state.counters["dialog_heap_MiB"] = sum.dialogMiB / n;
    state.counters["bare_heap_MiB"] = sum.bareMiB / n;
    state.counters["heap_ratio"] = sum.dialogMiB / sum.bareMiB;
}
BENCHMARK(BM_OperationsDialogFirstPaint)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

// One status and one progress update of a row in sight, as the run makes them, painted: at 100
// rows beside the same at 10,000, alternating between the two dialogs.
static void BM_OperationsRowUpdate(benchmark::State& state) {
    Rede rede;
    Operacoes ops;
    struct Side {
        std::unique_ptr<TJanelaOperacoes> dialog;
        std::unique_ptr<OperacoesThread> thread;  // never started: its hand-overs run here
        double us = 0;
    } sides[2];
    const int counts[2] = {100, 10000};
    for (int s = 0; s < 2; ++s) {
        ListaEquips& equips = equipsOf(counts[s]);
        sides[s].dialog = std::make_unique<TJanelaOperacoes>(nullptr, &equips);
        showUntilPainted(sides[s].dialog.get(), rowsOf(*sides[s].dialog));
        sides[s].thread =
            std::make_unique<OperacoesThread>(true, &rede, &equips, &ops, sides[s].dialog.get());
    }
    const QString texts[2] = {QStringLiteral("Lendo dados..."), QStringLiteral("Concluído")};
    std::int64_t k = 0;
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            Side& side = sides[(k + t) % 2];
            const int row = static_cast<int>(k % 6);
            const auto start = Clock::now();
            side.thread->SetStatus(texts[k % 2], row,
                                   k % 2 ? TJanelaOperacoes::kGreen : TJanelaOperacoes::kBlack);
            side.thread->SetProgress(static_cast<int>(k % 101));
            QApplication::processEvents();
            side.us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        ++k;
    }
    state.counters["us_100"] = sides[0].us / static_cast<double>(k);
    state.counters["us_10000"] = sides[1].us / static_cast<double>(k);
    state.counters["ratio_10000_to_100"] = sides[1].us / sides[0].us;
}
BENCHMARK(BM_OperationsRowUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
