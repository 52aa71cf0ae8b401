#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class ListaEquips;

// The rows of the operations dialog, one per equipment of the run's list: its name, address and
// location, and the status and progress the run shows. A row costs a few bytes: the texts are read
// from the equipment on the GUI thread, where the run also changes them, and the status texts,
// few and repeated, are kept once each. A row keeps the texts it began with: the run calls
// KeepTexts before it changes them.
class OperationsRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Address, Location, Progress, Status, ColumnCount };

    // The list must outlive the model and keep its count.
    explicit OperationsRowModel(const ListaEquips* equips, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the texts, the progress as an int; Foreground: the status's colour (the others
    // black); TextAlignment: the name to the left, the rest centred.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A row out of range throws std::out_of_range.
    void SetStatus(int row, const QString& text, int windowsColor);
    void SetProgress(int row, int percent);
    // From now on the row shows the texts its equipment has now, whatever the run does to it.
    void KeepTexts(int row);

private:
    struct Row {
        std::uint32_t status = 0;  // into statusTexts_
        std::int32_t color = 0;
        std::int32_t percent = 0;
    };
    using Texts = std::array<QString, 3>;

    Row& RowAt(int row);
    QString TextOf(int row, int column) const;

    const ListaEquips* equips_;
    std::vector<Row> rows_;
    std::vector<QString> statusTexts_;
    QHash<QString, std::uint32_t> statusIndex_;
    std::unordered_map<int, Texts> kept_;
};
