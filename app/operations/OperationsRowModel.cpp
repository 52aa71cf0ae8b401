/*
 * Backs the operations table. Each row holds only a status index, a colour and a percent. Name,
 * address and location are read from the run's list whenever they are asked for, unless KeepTexts
 * has frozen them for that row. SetStatus and SetProgress change one row and signal just that
 * cell, so the view repaints only it. Status texts are interned, and the first is the waiting text
 * that every row starts with.
 */
#include "app/operations/OperationsRowModel.h"

#include <QColor>
#include <stdexcept>

#include "model/Equipamento.h"
#include "model/ListaEquips.h"

namespace {

// A Windows colour value has red in the low byte.
QColor colorFromWindows(int value) {
    // 0x0000FF gives red 255, and 0x008000 gives green 128.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

OperationsRowModel::OperationsRowModel(const ListaEquips* equips, QObject* parent)
    : QAbstractTableModel(parent),
      equips_(equips),
      rows_(equips ? equips->Count() : 0),
      statusTexts_{QStringLiteral("Aguardando")} {
    // Index 0 is every Row's default status, so each row shows this text until the run sets
    // another.
    statusIndex_.insert(statusTexts_.front(), 0);
}

int OperationsRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OperationsRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString OperationsRowModel::TextOf(int row, int column) const {
    // A kept row answers from its snapshot and no longer reads the equipment, which may since have
    // been replaced in the list.
    if (const auto kept = kept_.find(row); kept != kept_.end())
        return kept->second[static_cast<std::size_t>(column)];
    // A list that lost rows shows them empty rather than reading past its end.
    if (static_cast<std::uint32_t>(row) >= equips_->Count()) return {};
    const Equipamento* equip = equips_->Get(static_cast<std::uint32_t>(row));
    switch (column) {
        case Name:
            return equip->name;
        case Address:
            return equip->addressText;
        default:
            // Reached only for Location, because data answers Progress and Status itself.
            return equip->location;
    }
}

QVariant OperationsRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Progress:
                    return row.percent;
                case Status:
                    return statusTexts_[row.status];
                default:
                    return TextOf(index.row(), index.column());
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
    auto at = statusIndex_.constFind(text);
    // A text seen for the first time is appended and indexed. Later calls with the same text reuse
    // its index, so the list grows only with distinct texts.
    if (at == statusIndex_.constEnd()) {
        at = statusIndex_.insert(text, static_cast<std::uint32_t>(statusTexts_.size()));
        statusTexts_.push_back(text);
    }
    r.color = windowsColor;
    r.status = *at;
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

void OperationsRowModel::KeepTexts(int row) {
    // Called only for its range check, which throws for a bad row.
    RowAt(row);
    // The first snapshot wins, so a later call still shows the texts from before the first change.
    if (kept_.count(row) != 0) return;
    kept_[row] = {TextOf(row, Name), TextOf(row, Address), TextOf(row, Location)};
}
