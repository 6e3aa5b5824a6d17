#pragma once
// A notification area under the test's control: it can be absent or refuse
// requests, logs every request in order, and remembers which balloon shows.
// Like a real shell, it lets a balloon that shows finish before the next one
// comes up, unless the showing one is withdrawn first.
#include "tray/tray_shell.h"

#include <QIcon>
#include <QStringList>
#include <memory>
#include <optional>

struct FakeTrayLog
{
    QStringList requests; // "add", "remove", "withdraw", "balloon"
    QList<BalloonRequest> balloons;
    std::optional<BalloonRequest> showing;
    std::optional<BalloonRequest> queued; // waits for the showing one to go
    bool iconUp = false;
    QIcon icon;      // the picture last set
    QString toolTip; // the tooltip last set
};

class FakeTrayShell : public TrayShell
{
public:
    explicit FakeTrayShell(std::shared_ptr<FakeTrayLog> log = std::make_shared<FakeTrayLog>())
        : log_(std::move(log))
    {
    }

    bool available = true; // a notification area is running
    bool accepts = true;   // it takes the requests it gets

    FakeTrayLog &log() const { return *log_; }

    bool trayAvailable() const override { return available; }

    bool addIcon(const QIcon &) override
    {
        log_->requests << QStringLiteral("add");
        if (accepts)
            log_->iconUp = true;
        return accepts;
    }

    bool removeIcon() override
    {
        log_->requests << QStringLiteral("remove");
        if (accepts) {
            log_->iconUp = false;
            log_->showing.reset();
            log_->queued.reset();
        }
        return accepts;
    }

    bool withdrawBalloon() override
    {
        log_->requests << QStringLiteral("withdraw");
        if (accepts) {
            log_->showing = log_->queued;
            log_->queued.reset();
        }
        return accepts;
    }

    bool showBalloon(const BalloonRequest &balloon) override
    {
        log_->requests << QStringLiteral("balloon");
        log_->balloons << balloon;
        const bool taken = accepts && log_->iconUp;
        if (taken)
            (log_->showing ? log_->queued : log_->showing) = balloon;
        return taken;
    }

    void setIcon(const QIcon &icon) override { log_->icon = icon; }
    void setToolTip(const QString &text) override { log_->toolTip = text; }

private:
    std::shared_ptr<FakeTrayLog> log_;
};
