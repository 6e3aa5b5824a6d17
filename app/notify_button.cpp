/*
 * A tool button whose text names the channels a monitor notifies, and whose menu lets the user
 * change them. setChannels and setNotify store the offered channels and the setting text, then
 * redraw only the label. The menu is rebuilt from those two each time it opens. A ticked or
 * unticked entry builds a new setting text and hands it to choose(), which emits edited() only
 * when the text differs. Channel ids are always compared through monitorIdKey.
 */
#include "app/notify_button.h"

#include "channels/channel_settings.h"
#include "settings/monitor_ids.h"

#include <QMenu>
#include <QResizeEvent>

#include <algorithm>

using corvane::monitorIdKey;

NotifyButton::NotifyButton(QWidget *parent)
    : QToolButton(parent)
    , menu_(new QMenu(this))
{
    setObjectName(QStringLiteral("notifyButton"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(menu_);
    setToolTip(tr("The channels this monitor's notices go to. Set channels up with \"Channels...\"."));
    // The ticks are read when the menu opens, so it always shows the
    // monitor selected now.
    connect(menu_, &QMenu::aboutToShow, this, &NotifyButton::rebuildMenu);
    showChoice();
}

void NotifyButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    // The label is elided to the button's width, so a new width redraws it.
    showChoice();
}

void NotifyButton::setChannels(const QList<ChannelSettings> &channels)
{
    offered_.clear();
    for (const ChannelSettings &channel : channels)
        offered_.push_back({channel.id, channel.displayName()});
    showChoice();
}

void NotifyButton::setNotify(const QString &notify)
{
    notify_ = notify;
    showChoice();
}

bool NotifyButton::all() const
{
    // Only the whole trimmed text counts as all. "all, web" reads as the two ids "all" and "web".
    return notify_.trimmed().compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0;
}

QStringList NotifyButton::ids() const
{
    QStringList ids;
    // Blank parts are dropped, so " a,,b " gives a and b.
    for (const QString &part : notify_.split(u','))
        if (!part.trimmed().isEmpty())
            ids << part.trimmed();
    return ids;
}

void NotifyButton::rebuildMenu()
{
    // Clearing drops the actions made at the last opening, so each opening starts from a fresh
    // list.
    menu_->clear();
    QAction *everyone = menu_->addAction(tr("All channels"));
    everyone->setCheckable(true);
    everyone->setChecked(all());
    connect(everyone, &QAction::triggered, this, [this](bool ticked) {
        // Unticking "All" leaves none, from which the user ticks some.
        choose(ticked ? QStringLiteral("all") : QString());
    });
    menu_->addSeparator();
    QStringList chosen;
    for (const QString &id : ids())
        chosen << monitorIdKey(id);
    for (const Offered &channel : std::as_const(offered_)) {
        QAction *action = menu_->addAction(channel.name);
        action->setCheckable(true);
        // Under "all", every offered channel shows ticked.
        action->setChecked(all() || chosen.contains(monitorIdKey(channel.id)));
        connect(action, &QAction::triggered, this, [this, id = channel.id](bool ticked) {
            // From "all", the ids of every channel offered but this one.
            QStringList next;
            // For example, with a, b and c offered under "all", unticking b gives "a,c".
            if (all()) {
                for (const Offered &other : std::as_const(offered_))
                    next << other.id;
            } else {
                next = ids();
            }
            // Removing before appending keeps a single copy of the id, and a re-ticked channel
            // moves to the end. Ids that the menu does not offer stay in the list.
            next.removeIf([&](const QString &kept) { return monitorIdKey(kept) == monitorIdKey(id); });
            if (ticked)
                next << id;
            choose(next.join(u','));
        });
    }
    // With nothing offered, the menu holds "All channels" and a disabled line saying so.
    if (offered_.isEmpty()) {
        QAction *none = menu_->addAction(tr("No channels set up yet"));
        none->setEnabled(false);
    }
}

void NotifyButton::choose(const QString &notify)
{
    // An unchanged text emits no edited(), so re-ticking the same choice changes nothing.
    if (notify == notify_)
        return;
    notify_ = notify;
    showChoice();
    Q_EMIT edited();
}

void NotifyButton::showChoice()
{
    QString what;
    if (all()) {
        what = tr("all channels");
    } else {
        QStringList names;
        for (const QString &id : ids()) {
            const auto known = std::find_if(offered_.cbegin(), offered_.cend(), [&](const Offered &channel) {
                return monitorIdKey(channel.id) == monitorIdKey(id);
            });
            // An id of a channel removed since notifies nobody now.
            if (known != offered_.cend())
                names << known->name;
        }
        what = names.isEmpty() ? tr("no channel") : names.join(QStringLiteral(", "));
    }
    const QString full = tr("Notify: %1").arg(what);
    setAccessibleName(full);
    // The button keeps its width; a long list of names ends in "…". The
    // arrow says a menu opens, which this style does not draw by itself.
    const QString arrow = QStringLiteral(" \u25BE");
    // room is the width left after space for three M characters and the arrow. At zero room, as
    // before the first layout, the full text is used unelided.
    const int room = std::max(0, width() - fontMetrics().horizontalAdvance(QStringLiteral("MMM") + arrow));
    setText((room > 0 ? fontMetrics().elidedText(full, Qt::ElideRight, room) : full) + arrow);
}
