#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

// Keeps one running copy of the program per user. The first copy listens on a local socket in
// the user's private runtime folder; a later start reaches it there, asks it to bring its window
// to the front and ends. Both ends check that the other runs as the same user, so no other user
// can keep the program from starting or raise its window. A socket file left behind by a copy
// that crashed is removed, so it never stops a start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // A folder only this user can reach: $XDG_RUNTIME_DIR when it is one (a directory of the
    // user's own with no access for others), else "Ruriruzeredi-runtime-<uid>" in the temporary
    // folder, made with mode 0700 when missing. Empty when neither is private.
    static QString RuntimeFolder();

    // Guards through a socket in folder; without a folder the copy runs unguarded.
    explicit SingleInstance(QString folder = RuntimeFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path; empty without a private folder.
    QString SocketPath() const;

    // True when this copy is now the running one. False when another copy of this user
    // answered: it has been asked to raise its window, and this copy should end. When the socket
    // cannot be set up the copy runs unguarded rather than not at all.
    bool BecomePrimary();

signals:
    // Another start asked this copy to show its window.
    void raiseRequested();

private:
    bool AskRunningCopy();
    void Accept();

    QString folder_;
    std::unique_ptr<QLocalServer> server_;
};
