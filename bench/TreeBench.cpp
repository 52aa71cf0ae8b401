// What clearing the network tree costs (opening another project, closing the window): the main
// window's own tree, its style and delegate included, holding 10,000 or 50,000 equipment of the
// example template in ten networks, left in one of the three states a user makes: as opened (each
// network expanded), after collapse-all and expand-all, and after '*' (expand everything below) on
// each network. Beside it the floor: a bare QTreeView over a bare model of the same networks and
// equipment in the same state, cleared by one reset, which frees the same equipment. Only the
// clearing is timed.
//
// The window's removal of one network of all the equipment is timed the same way, beside a bare
// removal of one row.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTreeView>
#include <chrono>
#include <memory>
#include <vector>

#include "app/TMainForm.h"
#include "app/tree/Rede.h"
#include "app/tree/RedesModel.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"

namespace {

constexpr int kRedes = 10;
const QString kTemplate = QStringLiteral("ExemploTodosOsTipos_v1.eqp");

// A program folder with the example template and no plug-in.
void useExampleTemplate() {
    static QTemporaryDir dir;
    static const bool ready = [] {
        platform::setProgramFolder(dir.path());
        QDir(dir.path()).mkpath(QStringLiteral("Equipamentos"));
        QDir(dir.path()).mkpath(QStringLiteral("Interfaces"));
        QFile release(dir.filePath(QStringLiteral("package.release")));
        if (!release.open(QIODevice::WriteOnly) || release.write("bench\r\n") < 0) return false;
        return QFile::copy(QStringLiteral(RURI_EXAMPLE_TEMPLATE_DIR "/") + kTemplate,
                           template_file::PathOf(kTemplate));
    }();
    if (!ready) qFatal("the example template could not be copied");
}

using Redes = std::vector<std::unique_ptr<Rede>>;

// The equipment as the project reader makes them: each from the template read once.
Redes makeRedes(int redes, int total) {
    static const auto source = [] {
        auto e = std::make_shared<Equipamento>();
        if (!e->LoadTemplate(kTemplate, false)) qFatal("the example template does not load");
        return std::shared_ptr<const Equipamento>(std::move(e));
    }();
    Redes made;
    for (int r = 0; r < redes; ++r) {
        auto rede = std::make_unique<Rede>();
        rede->nome = QStringLiteral("Rede %1").arg(r);
        rede->desc = QStringLiteral("Modbus RTU");
        for (int k = 0; k < total / redes; ++k) {
            auto equip = std::make_unique<Equipamento>();
            equip->LoadTemplateFrom(source);
            equip->SetAddress(k + 1);
            equip->addressText = QString::number(k + 1);
            rede->equips->Add(std::move(equip));
        }
        made.push_back(std::move(rede));
    }
    return made;
}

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

enum class Shown { Opened, CollapsedAndExpanded, Asterisk };

// The view left as the user leaves it; the networks are rows 0 to kRedes - 1 of the root.
void leave(QTreeView& view, Shown shown) {
    QAbstractItemModel& model = *view.model();
    for (int r = 0; r < model.rowCount(); ++r)
        view.expand(model.index(r, 0));
    if (shown == Shown::CollapsedAndExpanded) {
        view.collapseAll();
        view.expandAll();
    } else if (shown == Shown::Asterisk) {
        for (int r = 0; r < model.rowCount(); ++r) {
            view.setCurrentIndex(model.index(r, 0));
            QKeyEvent star(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
            QApplication::sendEvent(&view, &star);
        }
        view.setCurrentIndex({});
    }
    QApplication::processEvents();
}

// The main window with the equipment in its tree, as a project's open leaves it.
struct Window {
    Window() {
        useExampleTemplate();
        MainFormSetup setup;
        setup.updaterFactory = {};
        form = std::make_unique<TMainForm>(std::move(setup));
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    ~Window() {
        form.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }
    void Fill(int total) {
        for (auto& rede : makeRedes(kRedes, total))
            form->AddRede(std::move(rede));
    }
    QTreeView& View() { return *form->Tree(); }
    std::unique_ptr<TMainForm> form;
};

struct Bare {
    Bare() {
        useExampleTemplate();
        view.resize(400, 600);
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
    }
    void Fill(int total) { model.Fill(makeRedes(kRedes, total)); }
    QTreeView& View() { return view; }
    QTreeView view;
    BareModel model;
};

// Fills the tree, leaves it shown as state.range(0) says, times `timed` and then runs `rest`.
template <class Tree, class Timed, class Rest>
void timeClearing(benchmark::State& state, Timed timed, Rest rest) {
    const auto shown = static_cast<Shown>(state.range(0));
    const int total = static_cast<int>(state.range(1));
    Tree tree;
    for (auto _ : state) {
        tree.Fill(total);
        leave(tree.View(), shown);
        const auto start = std::chrono::steady_clock::now();
        timed(tree);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        rest(tree);
    }
    static const char* const labels[] = {"as opened", "collapse-all, expand-all", "'*' on each network"};
    state.SetLabel(labels[state.range(0)]);
}

// Clearing every network, as opening another project does.
void BM_ClearMainWindowTree(benchmark::State& state) {
    timeClearing<Window>(
        state, [](Window& w) { w.form->ClearTree(); }, [](Window&) {});
}

void BM_ClearBareTree(benchmark::State& state) {
    timeClearing<Bare>(
        state, [](Bare& b) { b.model.Clear(); }, [](Bare&) {});
}

// Removing the first network (a tenth of the equipment), as its node's removal does.
void BM_RemoveRedeMainWindowTree(benchmark::State& state) {
    timeClearing<Window>(
        state, [](Window& w) { w.form->Model()->RemoveNode(w.form->Model()->index(0, 0)); },
        [](Window& w) { w.form->ClearTree(); });
}

void BM_RemoveRedeBareTree(benchmark::State& state) {
    timeClearing<Bare>(
        state, [](Bare& b) { b.model.RemoveRede(0); }, [](Bare& b) { b.model.Clear(); });
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shown", "equipment"});
    for (const int total : {10'000, 50'000})
        for (const Shown shown : {Shown::Opened, Shown::CollapsedAndExpanded, Shown::Asterisk})
            b->Args({static_cast<int>(shown), total});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_ClearMainWindowTree)->Apply(shapes);
BENCHMARK(BM_ClearBareTree)->Apply(shapes);
BENCHMARK(BM_RemoveRedeMainWindowTree)->Apply(shapes);
BENCHMARK(BM_RemoveRedeBareTree)->Apply(shapes);

}  // namespace
