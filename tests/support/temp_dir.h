#pragma once
// A private folder for one test, removed when the test ends.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

class TestDir
{
public:
    TestDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return QDir(dir_.path()).filePath(name); }

private:
    QTemporaryDir dir_;
};
