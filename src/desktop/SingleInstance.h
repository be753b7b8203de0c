#pragma once
// One running copy per data folder. The first start takes a lock and listens on a local socket;
// a later start over the same data folder finds the lock taken, asks the running copy to show
// its window and ends without touching anything. Copies over different data folders (two
// portable installations, two OS users) key their lock and socket off different folders and
// never meet.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace norvik {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,       // this is the running copy now (or the lock cannot be had at all: run unguarded)
        HandedOver,  // another copy runs over this data folder and has been asked to show itself
        Unanswered,  // the lock is held, but whoever holds it did not answer within the wait
    };

    // dataFolder: the native path of the data folder. The lock and the socket live in the user's
    // runtime folder (XDG_RUNTIME_DIR) when there is one, else in the data folder itself.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands over to the copy that holds it. A copy that holds the
    // lock but is still starting (not listening yet) is asked again until waitMs has passed.
    // listenNow false keeps the lock without listening yet, as a copy still starting does
    // (for tests); listen() then answers later starts.
    Outcome claim(int waitMs = 5000, bool listenNow = true);
    void listen();

    QString lockPath() const { return lockPath_; }
    QString serverName() const { return serverName_; }
    bool listening() const { return server_ && server_->isListening(); }

signals:
    // A later start asked this copy to show and raise its window.
    void showRequested();

private:
    bool askRunningCopy(int waitMs) const;
    void answer();

    QString folder_;  // where the lock and the socket live
    QString lockPath_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace norvik
