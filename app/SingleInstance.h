#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

// Keeps one running copy of the program per user. The first copy listens on a local socket; a
// later start reaches it there, asks it to bring its window to the front and ends. A socket
// file left behind by a copy that crashed is removed, so it never stops a start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "Ruriruzeredi-" + the user id, unless RURI_INSTANCE_NAME names another.
    static QString DefaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy is now the running one. False when another copy answered: it has been
    // asked to raise its window, and this copy should end. When the socket cannot be set up the
    // copy runs unguarded rather than not at all.
    bool BecomePrimary();

signals:
    // Another start asked this copy to show its window.
    void raiseRequested();

private:
    bool AskRunningCopy();
    void Accept();

    QString name_;
    std::unique_ptr<QLocalServer> server_;
};
