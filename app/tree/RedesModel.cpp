/*
 * Serves the networks and their equipment to a tree view as a two-level model with three columns,
 * and checks drags of one equipment onto another. The networks are owned in redes_. Each equipment
 * index carries its network's row plus one as internal id, so parent() rebuilds the network index
 * with no search. Every change to the rows or lists is wrapped in the matching begin and end
 * calls, so a view never sees rows and lists disagree. Drops are only checked and reported through
 * equipDropped; what they do is left to whoever handles that signal.
 */
#include "app/tree/RedesModel.h"

#include <QBrush>
#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include "model/Equipamento.h"

namespace {

// A network node's equipment have its row + 1 as internal id; network nodes have 0.
constexpr quintptr kRedeId = 0;

constexpr int kImage = 16;
constexpr int kGap = 2;

QPixmap image(const QString& name) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name)).pixmap(kImage, kImage);
}

// The node's images side by side, state image first; equipment leave the state's place empty at
// the right so that every text starts at the same column.
QIcon composed(const QPixmap& first, const QPixmap& second) {
    // The icon is 16 + 2 + 16 = 34 pixels wide and 16 high, and the rest of the pixmap stays
    // transparent.
    QPixmap pixmap(2 * kImage + kGap, kImage);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(0, 0, first);
    // The second image starts at x = 18; a null one leaves that place transparent.
    if (!second.isNull()) painter.drawPixmap(kImage + kGap, 0, second);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

RedesModel::RedesModel(QObject* parent) : QAbstractItemModel(parent) {
    const QPixmap rede = image(QStringLiteral("network"));
    redeOpenIcon_ = composed(image(QStringLiteral("state-open")), rede);
    redeClosedIcon_ = composed(image(QStringLiteral("state-closed")), rede);
    equipIcon_ = composed(image(QStringLiteral("equipment")), QPixmap());
}

RedesModel::~RedesModel() = default;

Rede& RedesModel::AppendRede(std::unique_ptr<Rede> rede) {
    // The current size is the new row, so the network always becomes the last row.
    const int row = static_cast<int>(redes_.size());
    beginInsertRows({}, row, row);
    redes_.push_back(std::move(rede));
    endInsertRows();
    // The reference stays valid while the network is held, because the unique_ptr keeps its
    // address fixed when the vector grows.
    return *redes_.back();
}

void RedesModel::AppendEquip(Rede& rede, std::unique_ptr<Equipamento> equip) {
    // The network must be one this model holds, because IndexOf finds it by address.
    const QModelIndex parent = IndexOf(rede);
    const int row = static_cast<int>(rede.equips->Count());
    beginInsertRows(parent, row, row);
    rede.equips->Add(std::move(equip));
    endInsertRows();
}

void RedesModel::AppendEquips(Rede& rede, std::vector<std::unique_ptr<Equipamento>> equips) {
    // An empty batch returns early, because beginInsertRows needs last >= first.
    if (equips.empty()) return;
    const int first = static_cast<int>(rede.equips->Count());
    // For example, 5 equipment already present and 3 new ones are announced as rows 5 to 7 in one
    // signal.
    beginInsertRows(IndexOf(rede), first, first + static_cast<int>(equips.size()) - 1);
    for (auto& equip : equips)
        rede.equips->Add(std::move(equip));
    endInsertRows();
}

void RedesModel::RemoveNode(const QModelIndex& index) {
    if (IsEquip(index)) {
        // Both lookups are made before beginRemoveRows, while the index still names the node.
        Rede* rede = RedeOf(index);
        Equipamento* equip = EquipOf(index);
        beginRemoveRows(index.parent(), index.row(), index.row());
        // The wrapper is destroyed at the return, after endRemoveRows, so the equipment is deleted
        // only once the view has finished with its row.
        const std::unique_ptr<Equipamento> removed(equip);  // Remove hands it back
        rede->equips->Remove(equip);
        endRemoveRows();
        return;
    }
    // Invalid indexes and indexes from another model are ignored here.
    if (!IsRede(index)) return;
    const int row = index.row();
    // The view scans its persistent indexes once per call: row by row, a large network took
    // quadratic time.
    if (const int count = rowCount(index); count > 0) {
        // The children go first, as a step of their own, so the view drops their indexes before
        // their parent row disappears.
        beginRemoveRows(index, 0, count - 1);
        DeleteEquips(*redes_[static_cast<std::size_t>(row)]);
        endRemoveRows();
    }
    beginRemoveRows({}, row, row);
    // Erasing destroys the Rede, and its destructor then closes and releases the interface and the
    // settings.
    redes_.erase(redes_.begin() + row);
    endRemoveRows();
}

void RedesModel::Clear() {
    // A single reset replaces the many row removals; views must rebuild everything afterwards.
    beginResetModel();
    while (!redes_.empty()) {
        // The equipment are deleted before their network is destroyed, starting with the last
        // network.
        DeleteEquips(*redes_.back());
        redes_.pop_back();
    }
    endResetModel();
}

void RedesModel::DeleteEquips(Rede& rede) {
    // Taken in one pass: removed one by one, each was looked up in the list first.
    auto taken = rede.equips->TakeAll();
    // pop_back destroys the elements from the back, so the equipment go in reverse list order.
    while (!taken.empty())
        taken.pop_back();
}

Rede* RedesModel::RedeOf(const QModelIndex& index) const {
    // A null result covers invalid indexes and indexes made by another model.
    if (!index.isValid() || index.model() != this) return nullptr;
    const QModelIndex rede = IsEquip(index) ? index.parent() : index;
    // Bounds are checked because an index kept by a caller may still name a row that has since
    // been removed.
    if (rede.row() < 0 || static_cast<std::size_t>(rede.row()) >= redes_.size()) return nullptr;
    return redes_[static_cast<std::size_t>(rede.row())].get();
}

Equipamento* RedesModel::EquipOf(const QModelIndex& index) const {
    if (!IsEquip(index)) return nullptr;
    Rede* rede = RedeOf(index);
    // The row is checked against the current count for the same reason: the index may be older
    // than a removal.
    if (!rede || index.row() < 0 || static_cast<std::uint32_t>(index.row()) >= rede->equips->Count())
        return nullptr;
    return rede->equips->Get(static_cast<std::uint32_t>(index.row()));
}

QModelIndex RedesModel::IndexOf(const Rede& rede) const {
    // The search is linear in the number of networks and compares addresses only.
    for (std::size_t i = 0; i < redes_.size(); ++i)
        if (redes_[i].get() == &rede) return index(static_cast<int>(i), 0);
    return {};
}

void RedesModel::NodeChanged(const QModelIndex& index) {
    if (!index.isValid()) return;
    // The whole row is repainted, from column 0 to column 2.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
}

void RedesModel::ChildrenChanged(const Rede& rede) {
    const QModelIndex parent = IndexOf(rede);
    NodeChanged(parent);
    const int rows = rowCount(parent);
    // Every child is covered in one signal; for example, 4 equipment give the range from (0, 0) to
    // (3, 2).
    if (rows > 0) emit dataChanged(index(0, 0, parent), index(rows - 1, columnCount() - 1, parent));
}

QModelIndex RedesModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= redes_.size()) return {};
        // Network nodes all share the id 0; their row is what tells them apart.
        return createIndex(row, column, kRedeId);
    }
    // Children of an equipment are refused, which keeps the tree at two levels.
    if (!IsRede(parent)) return {};
    const Rede* rede = RedeOf(parent);
    if (!rede || static_cast<std::uint32_t>(row) >= rede->equips->Count()) return {};
    // For example, equipment row 2 in network row 4 gets the id 5.
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex RedesModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kRedeId) return {};
    // The id 5 gives back network row 4, always at column 0 as the parent.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kRedeId);
}

int RedesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(redes_.size());
    // Only a network's column 0 has children; the other columns and every equipment node report
    // none.
    if (!IsRede(parent) || parent.column() != 0) return 0;
    const Rede* rede = RedeOf(parent);
    return rede ? static_cast<int>(rede->equips->Count()) : 0;
}

int RedesModel::columnCount(const QModelIndex&) const {
    // The three columns are name, address and location, matching headerData.
    return 3;
}

QVariant RedesModel::data(const QModelIndex& index, int role) const {
    Rede* rede = RedeOf(index);
    if (!rede) return {};
    if (IsRede(index)) {
        // A network without an interface object counts as closed.
        const bool open = rede->iface && rede->iface->IsOpen();
        switch (role) {
            case Qt::DisplayRole:
                // For example, the name "Linha 1" and the description "Modbus" are shown as "Linha
                // 1 (Modbus)".
                if (index.column() == 0) return rede->nome + QStringLiteral(" (") + rede->desc + u')';
                return QString();
            case Qt::DecorationRole:
                if (index.column() == 0) return open ? redeOpenIcon_ : redeClosedIcon_;
                return {};
            case StateImageRole:
                if (index.column() == 0) return open ? 1 : 0;
                return {};
            default:
                return {};
        }
    }
    const Equipamento* equip = EquipOf(index);
    if (!equip) return {};
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case 0:
                    return equip->name;
                case 1:
                    // An equipment without an address shows a placeholder text, which
                    // ForegroundRole paints red.
                    return equip->IsAddressSet() ? equip->addressText : QStringLiteral("Sem endereço");
                default:
                    // Every column past 1 shows the location; columnCount makes that column 2
                    // alone.
                    return equip->location;
            }
        case Qt::FontRole:
            // An equipment marked as modified is shown in bold, in its name column only.
            if (index.column() == 0 && equip->modified) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            if (index.column() == 1 && !equip->IsAddressSet()) return QBrush(Qt::red);
            return {};
        case Qt::DecorationRole:
            if (index.column() == 0) return equipIcon_;
            return {};
        default:
            return {};
    }
}

QVariant RedesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and every other role get nothing; RedesHeader asks for the display role.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0:
            return QStringLiteral("Redes");
        case 1:
            return QStringLiteral("Endereço");
        case 2:
            return QStringLiteral("Local");
        default:
            return {};
    }
}

Qt::ItemFlags RedesModel::flags(const QModelIndex& index) const {
    // The invalid root gets no flags, so a drop in empty space is refused.
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A drag starts only on an equipment's first column; drops land on equipment only.
    if (IsEquip(index)) {
        // Else an expanded view keeps a persistent index for every equipment it has looked at.
        flags |= Qt::ItemNeverHasChildren | Qt::ItemIsDropEnabled;
        if (index.column() == 0) flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList RedesModel::mimeTypes() const {
    return {QString::fromLatin1(kMimeType)};
}

QMimeData* RedesModel::mimeData(const QModelIndexList& indexes) const {
    // Only the first index is used; the view passes every selected cell of the row, and a network
    // there gives no drag at all.
    if (indexes.isEmpty() || !IsEquip(indexes.first())) return nullptr;
    const QModelIndex source = indexes.first();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The model's own address keeps data of another model or program from naming a node here.
    out << quint64(reinterpret_cast<quintptr>(this)) << qint32(source.parent().row()) << qint32(source.row());
    // The caller takes the new object, as Qt's drag machinery expects.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kMimeType), bytes);
    return mime;
}

QModelIndex RedesModel::DraggedEquip(const QMimeData* data) const {
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType))) return {};
    QDataStream in(data->data(QString::fromLatin1(kMimeType)));
    // Defaults are set so that a short payload leaves nothing usable, and the status check then
    // rejects it.
    quint64 model = 0;
    qint32 redeRow = -1;
    qint32 equipRow = -1;
    in >> model >> redeRow >> equipRow;
    // Data from a short stream, or from any model other than this one, gives an invalid index.
    if (in.status() != QDataStream::Ok || model != quint64(reinterpret_cast<quintptr>(this))) return {};
    return index(equipRow, 0, index(redeRow, 0));
}

bool RedesModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                 const QModelIndex& parent) const {
    // Onto a node only, never between two: the view gives row -1 then.
    if (action != Qt::CopyAction || row != -1 || !IsEquip(parent)) return false;
    const QModelIndex source = DraggedEquip(data);
    // Dropping an equipment onto itself is refused; the target is compared at column 0 because the
    // dragged index is always at column 0.
    return source.isValid() && source != parent.siblingAtColumn(0);
}

bool RedesModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                              const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // Both indexes are passed at column 0, whichever cell the drop landed on.
    emit equipDropped(DraggedEquip(data), parent.siblingAtColumn(0));
    return false;
}
