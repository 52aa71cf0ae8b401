// What clearing the network tree costs once it has been expanded (closing the window, opening
// another project, removing a network): 10,000 equipment of the example template in ten networks
// (in one for the removal), the tree expanded, then collapsed and expanded again as a user's '*'
// and expand-all leave it; beside the floor, the same QTreeView over a bare model of the same
// networks and equipment cleared the same way (a reset, one removal), which frees the same
// equipment. Only the clearing is timed.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <chrono>
#include <memory>
#include <vector>

#include "app/tree/Rede.h"
#include "app/tree/RedesModel.h"
#include "model/Equipamento.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"

namespace {

constexpr int kRedes = 10;
constexpr int kTotal = 10000;
const QString kTemplate = QStringLiteral("ExemploTodosOsTipos_v1.eqp");

void useExampleTemplate() {
    static QTemporaryDir dir;
    static const bool ready = [] {
        platform::setProgramFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("Equipamentos"));
        return QFile::copy(QStringLiteral(RURI_EXAMPLE_TEMPLATE_DIR "/") + kTemplate,
                           template_file::PathOf(kTemplate));
    }();
    if (!ready) qFatal("the example template could not be copied");
}

using Redes = std::vector<std::unique_ptr<Rede>>;

// The same networks and equipment behind the rows, and nothing more: clearing it costs what the
// view and freeing the equipment cost, whatever the model.
class BareModel : public QAbstractItemModel {
public:
    void Fill(Redes redes) {
        beginResetModel();
        redes_ = std::move(redes);
        endResetModel();
    }
    void Clear() {
        beginResetModel();
        redes_.clear();
        endResetModel();
    }
    void RemoveRede(int row) {
        beginRemoveRows({}, row, row);
        redes_.erase(redes_.begin() + row);
        endRemoveRows();
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (row < 0 || column < 0 || column >= 3 || row >= rowCount(parent)) return {};
        return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) + 1 : quintptr(0));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0) return {};
        return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) return static_cast<int>(redes_.size());
        if (parent.internalId() != 0 || parent.column() != 0) return 0;
        return static_cast<int>(redes_[static_cast<std::size_t>(parent.row())]->equips->Count());
    }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return index.internalId() == 0 ? QStringLiteral("Rede") : QStringLiteral("Equipamento");
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.internalId() != 0) f |= Qt::ItemNeverHasChildren;
        return f;
    }

private:
    Redes redes_;
};

struct Tree {
    Tree() {
        view.resize(400, 600);
        view.setUniformRowHeights(true);
        view.show();
        QApplication::processEvents();
    }
    // As the user leaves it: expanded, then collapsed and expanded again.
    void Expand() {
        view.expandAll();
        view.collapseAll();
        view.expandAll();
        QApplication::processEvents();
    }
    QTreeView view;
};

Redes makeRedes(int redes, int perRede) {
    Redes made;
    for (int r = 0; r < redes; ++r) {
        auto rede = std::make_unique<Rede>();
        for (int k = 0; k < perRede; ++k) {
            auto equip = std::make_unique<Equipamento>();
            if (!equip->LoadTemplate(kTemplate, false)) qFatal("the example template does not load");
            equip->SetAddress(k + 1);
            rede->equips->Add(std::move(equip));
        }
        made.push_back(std::move(rede));
    }
    return made;
}

void fill(RedesModel& model, Redes redes) {
    for (auto& rede : redes)
        model.AppendRede(std::move(rede));
}

void fill(BareModel& model, Redes redes) {
    model.Fill(std::move(redes));
}

// The tree filled with `redes` networks of 10,000 equipment in all and left as the user leaves
// it, then `clear` timed.
template <class Model>
void timeClearing(benchmark::State& state, int redes, void (*clear)(Model&)) {
    useExampleTemplate();
    Tree tree;
    Model model;
    tree.view.setModel(&model);
    for (auto _ : state) {
        fill(model, makeRedes(redes, kTotal / redes));
        tree.Expand();
        const auto start = std::chrono::steady_clock::now();
        clear(model);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Clearing every network, as closing the window and opening another project do.
void BM_ClearRedesModel(benchmark::State& state) {
    timeClearing<RedesModel>(state, kRedes, [](RedesModel& m) { m.Clear(); });
}

void BM_ClearBareModel(benchmark::State& state) {
    timeClearing<BareModel>(state, kRedes, [](BareModel& m) { m.Clear(); });
}

// Removing one network of all 10,000 equipment.
void BM_RemoveRedeRedesModel(benchmark::State& state) {
    timeClearing<RedesModel>(state, 1, [](RedesModel& m) { m.RemoveNode(m.index(0, 0)); });
}

void BM_RemoveRedeBareModel(benchmark::State& state) {
    timeClearing<BareModel>(state, 1, [](BareModel& m) { m.RemoveRede(0); });
}

BENCHMARK(BM_ClearRedesModel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearBareModel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRedeRedesModel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRedeBareModel)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
