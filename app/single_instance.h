#pragma once
// One monitor per settings file. The first program started with a settings
// file holds a lock for it and listens on a local socket; a second start with
// the same file finds the lock taken, asks the first one over the socket to
// come to the front, and ends. A lock left behind by a program that crashed
// is taken over.
//
//   SingleInstance instance(settingsPath);
//   if (!instance.claim()) { instance.activateRunning(); return 0; }
//   connect(&instance, &SingleInstance::activationRequested, ...);
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // runtimeFolder holds the lock and the socket; empty means the user's
    // runtime folder ($XDG_RUNTIME_DIR), or the temporary folder without one.
    explicit SingleInstance(const QString &settingsPath, const QString &runtimeFolder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another running program
    // holds the lock for this settings file.
    bool claim();

    // Asks the program holding the lock to show its window. Waits for its
    // answer at most `limitMs`: this runs before any window exists. False when
    // it did not answer in time (it may be stuck, or ending just now).
    bool activateRunning(int limitMs = 3000);

    QString lockPath() const { return lockPath_; }
    QString socketPath() const { return socketPath_; }

signals:
    // A second start asked for the window.
    void activationRequested();

private:
    void onNewConnection();

    QString lockPath_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};
