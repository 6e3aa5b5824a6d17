/*
 * Shows the dispatcher's channels in a three-column table with buttons that act on the current
 * row. Add, edit and remove all end in save, which hands the whole new list to the dispatcher,
 * redraws the table, then has the store write it and reports errors in boxes and through saved.
 * refresh redraws on every outcomeChanged from the dispatcher, keeping the selected row where it
 * can. testsUnderWay_ counts tests still awaiting an answer and keeps Send test disabled while any
 * is out.
 */
#include "app/channels_window.h"

#include "app/application_title.h"
#include "app/channel_edit_dialog.h"
#include "channels/channel_dispatcher.h"
#include "channels/channel_store.h"
#include "channels/channel_texts.h"
#include "settings/monitor_ids.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using corvane::ChannelTexts::disabled;
using corvane::ChannelTexts::notYetUsed;

// Qt::Window makes this a window of its own although it has a parent; the table starts empty.
ChannelsWindow::ChannelsWindow(ChannelDispatcher &dispatcher, ChannelStore &store, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , dispatcher_(dispatcher)
    , store_(store)
    , list_(new QTableWidget(0, 3))
    , addButton_(new QPushButton(QStringLiteral("Add...")))
    , editButton_(new QPushButton(QStringLiteral("Edit...")))
    , removeButton_(new QPushButton(QStringLiteral("Remove")))
    , testButton_(new QPushButton(QStringLiteral("Send test")))
{
    setObjectName(QStringLiteral("ChannelsWindow"));
    setWindowTitle(QStringLiteral("Channels"));
    list_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Last outcome")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into; every change goes through the edit dialog.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setWordWrap(false);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {addButton_, editButton_, removeButton_, testButton_})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    // Room for a name, a kind and an outcome at the user's font size.
    const int em = fontMetrics().horizontalAdvance(u'M');
    resize(em * 48, em * 20);
    list_->setColumnWidth(0, em * 12);
    list_->setColumnWidth(1, em * 6);

    // Row -1 asks edit for a new channel.
    connect(addButton_, &QPushButton::clicked, this, [this] { edit(-1); });
    connect(editButton_, &QPushButton::clicked, this, [this] { edit(list_->currentRow()); });
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { edit(row); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeRow(list_->currentRow()); });
    connect(testButton_, &QPushButton::clicked, this, [this] { sendTest(list_->currentRow()); });
    connect(list_, &QTableWidget::currentCellChanged, this, &ChannelsWindow::updateButtons);
    connect(&dispatcher_, &ChannelDispatcher::outcomeChanged, this, &ChannelsWindow::refresh);
    refresh();
}

void ChannelsWindow::refresh()
{
    // Rebuilds every cell from the dispatcher's list, so a removed channel's row goes and the
    // count always matches.
    const QList<ChannelSettings> &channels = dispatcher_.channels();
    const int current = list_->currentRow();
    list_->setRowCount(static_cast<int>(channels.size()));
    for (int row = 0; row < channels.size(); ++row) {
        const ChannelSettings &channel = channels[row];
        QString outcome = notYetUsed();
        // A disabled channel shows that whatever it last did; an enabled one with no queue or no
        // outcome yet shows the not-yet-used text.
        if (!channel.enabled)
            outcome = disabled();
        else if (const ChannelQueue *queue = dispatcher_.queue(channel.id); queue && queue->lastOutcome())
            outcome = queue->lastOutcome()->text;
        const QStringList cells{channel.displayName(), corvane::channelKindName(channel.kind), outcome};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            list_->setItem(row, column, item);
        }
    }
    // The row chosen before stays chosen; if the list shrank below it, the first row is chosen,
    // and an empty table chooses none.
    if (current >= 0 && current < list_->rowCount())
        list_->setCurrentCell(current, 0);
    else if (list_->rowCount() > 0)
        list_->setCurrentCell(0, 0);
    updateButtons();
}

void ChannelsWindow::updateButtons()
{
    // currentRow is -1 when no row is chosen.
    const bool chosen = list_->currentRow() >= 0 && list_->currentRow() < list_->rowCount();
    editButton_->setEnabled(chosen);
    removeButton_->setEnabled(chosen);
    // Disabled while any test is out, even for another row.
    testButton_->setEnabled(chosen && testsUnderWay_ == 0);
}

QString ChannelsWindow::freshId() const
{
    // Marks every channel id in use, then tries c1, c2 and so on; with c1 and c3 taken it returns
    // c2.
    MonitorIds ids;
    for (const ChannelSettings &channel : dispatcher_.channels())
        ids.markUsed(channel.id);
    // Channel ids read as channels, not monitors, in the file.
    for (int n = 1;; ++n) {
        QString id = QStringLiteral("c%1").arg(n);
        if (!ids.isUsed(id))
            return id;
    }
}

void ChannelsWindow::edit(int row)
{
    const QList<ChannelSettings> &channels = dispatcher_.channels();
    ChannelSettings channel;
    // A row out of range is treated as Add, and the dialog starts blank with no secret.
    if (row >= 0 && row < channels.size())
        channel = channels[row];
    else
        row = -1;
    auto *dialog = new ChannelEditDialog(channel, row < 0 ? QString() : dispatcher_.secret(channel.id), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not block, so on OK the list is read again and the row checked against it as
    // it then stands.
    connect(dialog, &QDialog::accepted, this, [this, dialog, row] {
        QList<ChannelSettings> list = dispatcher_.channels();
        ChannelSettings edited = dialog->channel();
        if (row < 0) {
            edited.id = freshId();
            list << edited;
        } else if (row < list.size()) {
            list[row] = edited;
        }
        // The secret is stored under the edited id, the fresh one for a new channel; chat kinds
        // give an empty secret.
        save(list, {{edited.id, dialog->secret()}});
    });
    dialog->open();
}

void ChannelsWindow::removeRow(int row)
{
    QList<ChannelSettings> list = dispatcher_.channels();
    if (row < 0 || row >= list.size())
        return;
    list.removeAt(row);
    // Removal passes no secrets.
    save(list, {});
}

void ChannelsWindow::save(const QList<ChannelSettings> &channels, const QHash<QString, QString> &secrets)
{
    // The dispatcher takes them at once: a notice now goes where the user
    // sees the list say it goes.
    dispatcher_.setChannels(channels);
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        dispatcher_.setSecret(it.key(), it.value());
    refresh();
    // The store answers later through the callback, with this window as its context; saved is
    // emitted even when errors is empty.
    store_.save(channels, secrets, this, [this](const QStringList &errors) {
        for (const QString &error : errors) {
            // One box for each error, deleted when closed.
            auto *box = new QMessageBox(QMessageBox::Critical, applicationTitle(), error, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("ChannelSaveErrorBox"));
            box->show();
        }
        Q_EMIT saved(errors);
    });
}

void ChannelsWindow::sendTest(int row)
{
    const QList<ChannelSettings> &channels = dispatcher_.channels();
    if (row < 0 || row >= channels.size())
        return;
    // Counted before sending so Send test is disabled until the answer arrives.
    ++testsUnderWay_;
    updateButtons();
    // Copied out of the list, so the test uses the channel as it was when the button was pressed.
    const ChannelSettings channel = channels[row];
    dispatcher_.sendTest(channel, dispatcher_.secret(channel.id), this, [this](const ChannelTestResult &result) {
        --testsUnderWay_;
        updateButtons();
        auto *box = new QMessageBox(result.delivered ? QMessageBox::Information : QMessageBox::Warning,
                                    applicationTitle(), result.text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ChannelTestBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box leaves the rest of the program usable while it is shown.
        box->setWindowModality(Qt::NonModal);
        // A service's words, never markup; worth pasting into a ticket.
        box->setTextFormat(Qt::PlainText);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->show();
        // Hands the box to whoever listens, once it is shown.
        Q_EMIT testShown(box);
    });
}
