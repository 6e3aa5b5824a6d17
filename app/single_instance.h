#pragma once
// One monitor per settings file. The first program started with a settings
// file holds a lock for it and listens on a local socket; a second start with
// the same file finds the lock taken, asks the first one over the socket to
// come to the front, and ends. A lock left behind by a program that crashed
// is taken over. A program that is closing (its last notices still going
// out) says so instead; the second start then waits for it to end and takes
// its place.
//
// Lock and socket lie in a folder of the program's own (mode 0700) in the
// user's runtime folder, so nobody else can plant or reach them there; in
// that folder only a socket of ours is ever removed.
//
//   SingleInstance instance(settingsPath);
//   if (!instance.claim()) { instance.activateRunning(); return 0; }
//   connect(&instance, &SingleInstance::activationRequested, ...);
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // runtimeFolder holds the program's own folder, which holds the lock and
    // the socket; empty means the user's runtime folder ($XDG_RUNTIME_DIR),
    // or the temporary folder without one.
    explicit SingleInstance(const QString &settingsPath, const QString &runtimeFolder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another running program
    // holds the lock for this settings file.
    bool claim();

    enum class Answer {
        Activated, // its window comes to the front
        Closing,   // it is ending: wait for it with waitForClaim()
        None,      // no answer in time (it may be stuck, or ending just now)
    };
    // Asks the program holding the lock to show its window. Waits for its
    // answer at most `limitMs`: this runs before any window exists.
    Answer activateRunning(int limitMs = 3000);

    // Tries claim() until it succeeds or `limitMs` has passed, keeping the
    // event loop turning meanwhile.
    bool waitForClaim(int limitMs);

    // Asked at each activation: while it says true, a second start is told
    // that this program is closing and gets no window.
    void setClosingQuery(std::function<bool()> closing) { closing_ = std::move(closing); }

    QString folder() const { return folder_; }
    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

signals:
    // A second start asked for the window.
    void activationRequested();

private:
    void onNewConnection();

    QString folder_;
    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
    std::function<bool()> closing_;
};
