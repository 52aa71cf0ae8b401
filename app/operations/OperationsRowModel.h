#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

class ListaEquips;

// The rows of the operations dialog, one per equipment: its name, address and location as they
// were when the run began, and the status and progress the run shows. The texts are copied once,
// so painting never reads an equipment the run may be changing.
class OperationsRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Address, Location, Progress, Status, ColumnCount };

    explicit OperationsRowModel(const ListaEquips* equips, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the texts, the progress as an int; Foreground: the status's colour (the others
    // black); TextAlignment: the name to the left, the rest centred.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A row out of range throws std::out_of_range.
    void SetStatus(int row, const QString& text, int windowsColor);
    void SetProgress(int row, int percent);

private:
    struct Row {
        QString name;
        QString address;
        QString location;
        QString status;
        int color = 0;
        int percent = 0;
    };
    Row& RowAt(int row);

    std::vector<Row> rows_;
};
