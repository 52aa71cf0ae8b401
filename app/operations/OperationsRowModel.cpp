#include "app/operations/OperationsRowModel.h"

#include <QColor>
#include <stdexcept>

#include "model/Equipamento.h"
#include "model/ListaEquips.h"

namespace {

// A Windows colour value has red in the low byte.
QColor colorFromWindows(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

OperationsRowModel::OperationsRowModel(const ListaEquips* equips, QObject* parent)
    : QAbstractTableModel(parent) {
    const std::uint32_t count = equips ? equips->Count() : 0;
    rows_.reserve(count);
    // One shared text for every waiting row.
    const QString waiting = QStringLiteral("Aguardando");
    for (std::uint32_t i = 0; i < count; ++i) {
        const Equipamento* equip = equips->Get(i);
        rows_.push_back({equip->name, equip->addressText, equip->location, waiting, 0, 0});
    }
}

int OperationsRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OperationsRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OperationsRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Name:
                    return row.name;
                case Address:
                    return row.address;
                case Location:
                    return row.location;
                case Progress:
                    return row.percent;
                default:
                    return row.status;
            }
        case Qt::ForegroundRole:
            return index.column() == Status ? colorFromWindows(row.color) : QColor(Qt::black);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (index.column() == Name ? Qt::AlignLeft : Qt::AlignHCenter));
        default:
            return {};
    }
}

OperationsRowModel::Row& OperationsRowModel::RowAt(int row) {
    if (row < 0 || row >= rowCount()) throw std::out_of_range("operations row out of range");
    return rows_[static_cast<std::size_t>(row)];
}

void OperationsRowModel::SetStatus(int row, const QString& text, int windowsColor) {
    Row& r = RowAt(row);
    r.color = windowsColor;
    r.status = text;
    const QModelIndex cell = index(row, Status);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ForegroundRole});
}

void OperationsRowModel::SetProgress(int row, int percent) {
    Row& r = RowAt(row);
    // As a progress bar does: a value outside 0 to 100 is ignored, the same value changes nothing.
    if (percent < 0 || percent > 100 || r.percent == percent) return;
    r.percent = percent;
    const QModelIndex cell = index(row, Progress);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}
