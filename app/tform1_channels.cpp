// The window's side of the channels: the "Channels..." button and tray entry,
// the channels' line in the status band, and each monitor's notices handed
// to the channels its "Notify" names.
#include "app/application_title.h"
#include "app/channels_window.h"
#include "app/notice_router.h"
#include "app/notify_button.h"
#include "app/status_line.h"
#include "app/tform1.h"

#include "channels/channel_dispatcher.h"
#include "channels/channel_store.h"
#include "channels/channel_texts.h"
#include "channels/undelivered_record.h"
#include "check/monitor_set.h"
#include "history/history.h"
#include "mail/mail_notifier.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// The band's row for the channels, below its last one.
constexpr int channelsRowTop = 118;
// The status band and the left pane both grow by this height, so the new row at channelsRowTop
// fits inside them.
constexpr int channelsRowHeight = 16;

} // namespace

// Builds the dispatcher on the shared network thread, adds the "Channels..." button and tray
// entry, grows the band by one row, wires the dispatcher's signals, and only then loads the
// channels and their secrets.
void TForm1::buildChannels()
{
    channelStore_ = std::make_unique<ChannelStore>(settingsPath_);
    channels_ = new ChannelDispatcher(*network_, this);

    channelsButton = new QPushButton(QStringLiteral("Channels..."), Button2->parentWidget());
    // Placed 4 px right of "Test E-mail", at its top and height; with Button2 at x 30 and width
    // 75, the button starts at x 109.
    channelsButton->setGeometry(Button2->x() + Button2->width() + 4, Button2->y(), 78, Button2->height());
    ChannelsCorvane1 = new QAction(QStringLiteral("Channels..."), PopupMenu1);
    // The tray entry goes just above "Start all".
    PopupMenu1->insertAction(StartAll1, ChannelsCorvane1);

    // Without growing the group and the left pane together, the new row at y 118 would be clipped.
    statusGroup->resize(statusGroup->width(), statusGroup->height() + channelsRowHeight);
    auto *caption = new QLabel(QStringLiteral("Channels:"), statusGroup);
    caption->adjustSize();
    caption->move(8, channelsRowTop);
    caption->setFocusPolicy(Qt::NoFocus);
    channelsText = new StatusLine(statusGroup);
    channelsText->setGeometry(104, channelsRowTop, 341, 14);
    leftPane_->setFixedHeight(leftPane_->height() + channelsRowHeight);

    // The band's controls come after the original ones.
    QWidget::setTabOrder(historyButton, channelsButton);

    connect(channelsButton, &QPushButton::clicked, this, &TForm1::showChannels);
    connect(ChannelsCorvane1, &QAction::triggered, this, &TForm1::showChannels);
    connect(channels_, &ChannelDispatcher::outcomeChanged, this, &TForm1::showChannelStatus);
    // A notice a channel gives up on is kept in the record under its monitor's record id, as long
    // as the record exists.
    connect(channels_, &ChannelDispatcher::notDelivered, this,
            [this](const QString &channelName, const ChannelNotice &notice) {
                if (history_)
                    history_->appendNotices(
                        {corvane::undeliveredChannelRecord(channelName, notice, historyId(notice.monitorId))});
            });

    connect(channels_, &ChannelDispatcher::channelsChanged, this,
            [this] { notifyButton->setChannels(channels_->channels()); });

    // The channel list is set before the secrets are loaded, so each setSecret call has a channel
    // to go to.
    const ChannelList list = channelStore_->load();
    channels_->setChannels(list.channels);
    channelStore_->loadSecrets(list.channels, this,
                               [this](const QString &id, const QString &secret) { channels_->setSecret(id, secret); });
    showChannelStatus();
}

void TForm1::queueChannelNotice(const QString &id, const Notice &notice)
{
    // A monitor that no longer exists, or an empty channel list, queues nothing.
    const MonitorRunner *runner = monitors_->find(id);
    if (!runner || channels_->channels().isEmpty())
        return;
    ChannelNotice out;
    out.kind = corvane::channelKindFor(notice.kind);
    out.title = noticeStyle(notice.kind).title;
    out.text = notice.text;
    out.monitorName = runner->settings().name;
    out.monitorUrl = runner->settings().url;
    out.monitorId = id;
    out.time = QDateTime::currentDateTimeUtc();
    const QString notify = runner->settings().notify;
    // The check that led to the notice ends just after it: its figures join
    // the notice before it goes.
    channelNoticesWaiting_.append({id, out, notify});
    // Only the first waiting notice schedules the zero-delay flush; notices queued before it runs
    // join the same list. std::exchange empties the list as it is taken, so the next notice
    // schedules a fresh flush.
    if (channelNoticesWaiting_.size() == 1) {
        QTimer::singleShot(0, this, [this] {
            for (const WaitingChannelNotice &waiting : std::exchange(channelNoticesWaiting_, {}))
                channels_->dispatch(waiting.notice, waiting.notify);
        });
    }
}

void TForm1::noteCheckForChannels(const QString &id, const CheckResult &result)
{
    for (WaitingChannelNotice &waiting : channelNoticesWaiting_) {
        // Each waiting notice of this monitor that has no latency yet takes this check's latency;
        // the HTTP status is copied only when the result has a positive one.
        if (waiting.id == id && !waiting.notice.latencyMs) {
            waiting.notice.latencyMs = result.latencyMs;
            if (result.httpStatus > 0)
                waiting.notice.status = result.httpStatus;
        }
    }
}

void TForm1::showChannels()
{
    // The QPointer turns null once the window closes and deletes itself, so the next call builds a
    // new window.
    if (!channelsWindow_) {
        channelsWindow_ = new ChannelsWindow(*channels_, *channelStore_, this);
        channelsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    channelsWindow_->show();
    channelsWindow_->raise();
    channelsWindow_->activateWindow();
}

void TForm1::showChannelStatus()
{
    // The band names the last channel that failed, until it delivers again;
    // otherwise how many channels there are.
    QString text;
    // A later channel in the list overwrites an earlier one, so the band names the last enabled
    // channel, in list order, whose last outcome was not delivered.
    for (const ChannelSettings &channel : channels_->channels()) {
        const ChannelQueue *queue = channels_->queue(channel.id);
        if (channel.enabled && queue && queue->lastOutcome() && !queue->lastOutcome()->delivered)
            text = corvane::ChannelTexts::statusBand(channel.displayName(), queue->lastOutcome()->text);
    }
    if (text.isEmpty())
        text = corvane::ChannelTexts::channelCount(static_cast<int>(channels_->channels().size()));
    channelsText->setFullText(text);
}

bool TForm1::noticesUnderWay() const
{
    // When no dispatcher exists, only mail counts.
    return SMTP->busy() || (channels_ && channels_->busy());
}

void TForm1::giveUpOnChannels()
{
    if (!channels_)
        return;
    std::vector<NoticeRecord> undelivered;
    // Each notice still to go is named on standard error with the program's title, and recorded as
    // undelivered under its monitor's record id.
    for (const auto &[channel, notice] : channels_->abandon()) {
        const QString line = corvane::ChannelTexts::notDeliveredAtExit(channel, notice.title);
        std::fprintf(stderr, "%s: %s\n", qPrintable(applicationTitle()), qPrintable(line));
        undelivered.push_back(corvane::undeliveredChannelRecord(channel, notice, historyId(notice.monitorId)));
    }
    // Flushes standard error so the lines are written out before the record is appended.
    std::fflush(stderr);
    // Written with the mail's at the record's own wait at exit.
    if (history_)
        history_->appendNotices(undelivered);
}
