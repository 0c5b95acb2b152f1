#pragma once

// One application per user data folder: a second launch asks the running one
// to bring its main window back and ends.

#include <QObject>
#include <QString>

class QLocalServer;

namespace ZurevEdaveMac {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The server name of this data folder.
    static QString serverName();
    // True when a running application took the request; this process should end.
    static bool forwardToRunningInstance(const QString &name = serverName());

    explicit SingleInstance(const QString &name = serverName(), QObject *parent = nullptr);
    bool isListening() const;

Q_SIGNALS:
    // Another launch asked for the main window.
    void reopenRequested();

private:
    QLocalServer *server_;
};

}  // namespace ZurevEdaveMac
