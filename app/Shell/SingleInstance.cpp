#include "app/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/Notifier.h"
#include "platform/Paths.h"

namespace ZurevEdaveMac {

namespace {
constexpr char reopenRequest[] = "tavik.reopenMain\n";
}

QString SingleInstance::serverName() {
    const QByteArray folder = QByteArray::fromStdString(ZurevEdavePlatform::Paths::applicationSupport().string());
    return QStringLiteral("ZurevEdaveMac-") +
           QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::forwardToRunningInstance(const QString &name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500)) return false;
    socket.write(reopenRequest);
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // A socket left behind by a process that ended without cleaning up.
        QLocalServer::removeServer(name);
        server_->listen(name);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("tavik.reopenMain")) {
                    ZurevEdavePlatform::Notifier::instance().postReopenMain();
                    Q_EMIT reopenRequested();
                }
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::isListening() const {
    return server_->isListening();
}

}  // namespace ZurevEdaveMac
