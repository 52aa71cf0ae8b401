#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <vector>

#include "app/tree/Rede.h"

class Equipamento;

// The network tree's model: level 0 the networks in tree order, level 1 the equipment of each,
// row i being element i of the network's list. It owns the networks, so the rows and the lists
// change together through it alone.
class RedesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // A network's state image: 1 while its interface is open, 0 otherwise; none for equipment.
    static constexpr int StateImageRole = Qt::UserRole + 1;
    static constexpr const char* kMimeType = "application/x-ruriruzeredi-equip";

    explicit RedesModel(QObject* parent = nullptr);
    ~RedesModel() override;

    const std::vector<std::unique_ptr<Rede>>& Redes() const { return redes_; }
    Rede& AppendRede(std::unique_ptr<Rede> rede);
    void AppendEquip(Rede& rede, std::unique_ptr<Equipamento> equip);
    // Many at once: the view hears of them in one step.
    void AppendEquips(Rede& rede, std::vector<std::unique_ptr<Equipamento>> equips);
    // The node's teardown: a network's equipment from the last to the first, then the network;
    // the view is told of the equipment in one step.
    void RemoveNode(const QModelIndex& index);
    // Every network torn down, the last first, as one reset of the model: a view's current node
    // goes without a signal, so whoever shows one drops it first.
    void Clear();

    bool IsRede(const QModelIndex& index) const { return index.isValid() && !index.parent().isValid(); }
    bool IsEquip(const QModelIndex& index) const { return index.isValid() && index.parent().isValid(); }
    // The network of a node: its own for a network node, its parent's for an equipment node.
    Rede* RedeOf(const QModelIndex& index) const;
    Equipamento* EquipOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Rede& rede) const;
    // Repaints a node, or every node under a network after its list's equipment changed.
    void NodeChanged(const QModelIndex& index);
    void ChildrenChanged(const Rede& rede);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Drag and drop copies an equipment's block onto another; nothing moves.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Emits equipDropped for an accepted drop and returns false: the model itself never changes.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void equipDropped(const QModelIndex& source, const QModelIndex& target);

private:
    // The network's equipment deleted from the last to the first, its list left empty.
    static void DeleteEquips(Rede& rede);
    // The dragged equipment's node, when the data came from this model and still names one.
    QModelIndex DraggedEquip(const QMimeData* data) const;

    std::vector<std::unique_ptr<Rede>> redes_;
    QIcon equipIcon_;
    QIcon redeOpenIcon_;
    QIcon redeClosedIcon_;
};
