#include "desktop/SingleInstance.h"

#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace norvik {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShownReply[] = "shown\n";
constexpr int kRetryPauseMs = 100;

// The data folder as the file system names it: symbolic links resolved as far as the folder
// exists, so two spellings of one folder share one lock.
QString folderIdentity(const QString& folder) {
    QString rest;
    QFileInfo info(QDir::cleanPath(QDir(folder).absolutePath()));
    while (!info.exists() && !info.isRoot() && info.fileName() != QString()) {
        rest = QLatin1Char('/') + info.fileName() + rest;
        info = QFileInfo(info.absolutePath());
    }
    const QString existing = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return existing + rest;
}

// A folder only this OS user can reach, where the lock and the socket may live; "" for none.
QString userRuntimeFolder() {
#if defined(Q_OS_UNIX)
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return QString();
    const QFileInfo info(runtime);
    if (!info.isDir() || !info.isWritable())
        return QString();
    return QDir::cleanPath(runtime);
#else
    return QString();
#endif
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : QObject(parent) {
    const QString identity = folderIdentity(dataFolder);
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
    const QString stem = QStringLiteral("norvik-") + key;
    folder_ = userRuntimeFolder();
    if (folder_.isEmpty())
        folder_ = QDir::cleanPath(dataFolder);
    lockPath_ = folder_ + QLatin1Char('/') + stem + QStringLiteral(".lock");
#if defined(Q_OS_WIN)
    serverName_ = stem;  // a named pipe, open to this user only
#else
    serverName_ = folder_ + QLatin1Char('/') + stem + QStringLiteral(".socket");
#endif
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // A live lock is never taken for stale: only one whose process is gone is (its default of
    // 30 s would take a copy that has run longer for a crashed one).
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();  // removes the socket file before the lock goes
    if (lock_)
        lock_->unlock();
}

SingleInstance::Outcome SingleInstance::claim(int waitMs, bool listenNow) {
    const QDeadlineTimer deadline(waitMs);
    // The data folder of a first start may not exist yet; where it holds the lock, it is made
    // now, owner-only, as whatever writes there first makes it. A missing folder holds no lock,
    // so no later start writes here.
    if (!QFileInfo::exists(folder_))
        makeDirectory(fromQString(QDir::toNativeSeparators(folder_)));
    for (;;) {
        if (lock_->tryLock(0)) {
            if (listenNow)
                listen();
            return Outcome::First;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // No lock can be made here at all (a folder that cannot be written): nobody else can
            // hold one either, so this copy runs, as it would without the guard.
            std::fputs("Norvik: the lock against a second copy cannot be made; running without it.\n", stderr);
            return Outcome::First;
        }
        if (askRunningCopy(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return Outcome::HandedOver;
        if (deadline.hasExpired())
            return Outcome::Unanswered;
        QThread::msleep(kRetryPauseMs);
    }
}

bool SingleInstance::askRunningCopy(int waitMs) const {
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 250))))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0))))
        return false;
    // Handed over only once the running copy said so: a copy that is going away says nothing.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == kShownReply;
}

void SingleInstance::listen() {
    if (server_)
        return;
    server_ = new QLocalServer(this);
    // Owner-only socket: no other OS user may ask this copy anything.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that crashed would block listen; the lock says it is dead.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) {
        std::fputs("Norvik: a second start cannot reach this copy (no local socket).\n", stderr);
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();  // no request of ours is that long
                return;
            }
            const bool wantsShow = socket->readLine(64) == kShowRequest;
            if (wantsShow) {
                socket->write(kShownReply);
                socket->flush();
            }
            socket->disconnectFromServer();
            if (wantsShow)
                emit showRequested();
        });
    }
}

}  // namespace norvik
