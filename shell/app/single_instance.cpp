#include "shell/app/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace telvane {
namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");
// "open " and the path's bytes, percent-encoded: a line of its own whatever the name holds.
const QByteArray kOpen = QByteArrayLiteral("open ");

QByteArray openLine(const QString& path) {
    return kOpen + QFile::encodeName(path).toPercentEncoding() + '\n';
}

// The socket lives in the user's runtime directory where there is one.
QString socketDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
    return QDir::tempPath();
}

bool tell(const QString& name, const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kWaitMs)) return false;
    // Raised first, so that what opening the files asks comes up in front.
    QByteArray message = kRaise;
    for (const QString& f : files) message += openLine(f);
    socket.write(message);
    const bool sent = socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
    return sent;
}

}  // namespace

QString SingleInstance::keyFor(const QString& iniPath) {
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(iniPath).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(12);
    return QStringLiteral("telvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

QString SingleInstance::serverNameFor(const QString& key) {
    return socketDirectory() + QLatin1Char('/') + key;
}

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), name_(serverNameFor(key)) {
    // Someone answers there: a copy runs. Nobody answers: at most a copy that ended without
    // cleaning up left its socket behind. (Listening would replace a live socket, so ask first.)
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(kWaitMs)) {
        probe.disconnectFromServer();
        return;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name_);
    first_ = server_->listen(name_);
    if (first_) connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    if (first_) server_->close();
}

bool SingleInstance::askFirstToRaise(const QStringList& files) {
    return !first_ && tell(name_, files);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (line == kRaise) {
                    emit raiseRequested();
                } else if (line.startsWith(kOpen) && line.endsWith('\n')) {
                    const QByteArray path = line.mid(kOpen.size(), line.size() - kOpen.size() - 1);
                    if (!path.isEmpty())
                        emit openRequested(
                            QFile::decodeName(QByteArray::fromPercentEncoding(path)));
                }
            }
        });
    }
}

}  // namespace telvane
