/*
 * Edits one channel in a form with a row for each of its fields, filled from the channel and
 * secret it is given. kindChanged shows only the rows the chosen kind uses and runs again on every
 * change of kind. channel() reads the boxes back over a copy of the channel first given, and
 * secret() gives the token only while its row shows. accept() first builds a request for a sample
 * notice from the form, and keeps the dialog open with the error when that fails.
 */
#include "app/channel_edit_dialog.h"

#include "channels/channel_request.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// A one-line box holding the field's current value; the placeholder shows only while it is empty.
QLineEdit *lineBox(const QString &text, const QString &placeholder = QString())
{
    auto *box = new QLineEdit(text);
    box->setPlaceholderText(placeholder);
    return box;
}

// Tab moves to the next row instead of typing a tab, so keyboard users can leave the box.
QPlainTextEdit *textBox(const QString &text, const QString &placeholder)
{
    auto *box = new QPlainTextEdit(text);
    box->setPlaceholderText(placeholder);
    box->setTabChangesFocus(true);
    // A few lines, in the user's font size.
    box->setMinimumHeight(box->fontMetrics().lineSpacing() * 4);
    return box;
}

} // namespace

// The boxes have no parent until the layouts below place them in the dialog, which then owns them.
ChannelEditDialog::ChannelEditDialog(const ChannelSettings &channel, const QString &secret, QWidget *parent)
    : QDialog(parent)
    , original_(channel)
    , form_(new QFormLayout)
    , kindBox_(new QComboBox)
    , nameBox_(lineBox(channel.name))
    , urlBox_(lineBox(channel.url))
    , topicBox_(lineBox(channel.topic, QStringLiteral("a name nobody guesses")))
    , chatIdBox_(lineBox(channel.chatId))
    , roomBox_(lineBox(channel.room, QStringLiteral("!room:example.org")))
    , userBox_(lineBox(channel.user))
    , priorityBox_(lineBox(channel.priority, QStringLiteral("the service's default")))
    , secretBox_(lineBox(secret, QStringLiteral("kept in the credential store")))
    , methodBox_(lineBox(channel.method, QStringLiteral("POST")))
    , headersBox_(textBox(channel.headers, QStringLiteral("Authorization: Bearer {secret}")))
    , bodyBox_(textBox(channel.body, QStringLiteral("{\"text\": \"{name}: {message}\"}")))
    , messageBox_(lineBox(channel.message, QStringLiteral("{message}")))
    , enabledBox_(new QCheckBox(QStringLiteral("Send notices to this channel")))
    , problem_(new QLabel)
{
    setObjectName(QStringLiteral("ChannelEditDialog"));
    // An empty id marks a channel not yet in the list, as ChannelsWindow::edit passes for Add.
    setWindowTitle(channel.id.isEmpty() ? QStringLiteral("Add channel") : QStringLiteral("Edit channel"));
    kindBox_->addItems(corvane::channelKindNames());
    // A name that matches no item leaves the box on the first item added.
    kindBox_->setCurrentText(corvane::channelKindName(channel.kind));
    secretBox_->setEchoMode(QLineEdit::Password);
    // Object names let findChild reach these widgets by name.
    kindBox_->setObjectName(QStringLiteral("kindBox"));
    nameBox_->setObjectName(QStringLiteral("nameBox"));
    urlBox_->setObjectName(QStringLiteral("urlBox"));
    topicBox_->setObjectName(QStringLiteral("topicBox"));
    secretBox_->setObjectName(QStringLiteral("secretBox"));
    bodyBox_->setObjectName(QStringLiteral("bodyBox"));
    problem_->setObjectName(QStringLiteral("problem"));
    enabledBox_->setChecked(channel.enabled);
    problem_->setWordWrap(true);
    // Plain text, so an error holding "<" or "&" shows as written, not as markup.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setForegroundRole(QPalette::BrightText);
    // Hidden until accept finds a problem.
    problem_->hide();

    form_->addRow(QStringLiteral("Kind:"), kindBox_);
    form_->addRow(QStringLiteral("Name:"), nameBox_);
    form_->addRow(QStringLiteral("URL:"), urlBox_);
    form_->addRow(QStringLiteral("Topic:"), topicBox_);
    form_->addRow(QStringLiteral("Chat id:"), chatIdBox_);
    form_->addRow(QStringLiteral("Room id:"), roomBox_);
    form_->addRow(QStringLiteral("User key:"), userBox_);
    form_->addRow(QStringLiteral("Priority:"), priorityBox_);
    form_->addRow(QStringLiteral("Token:"), secretBox_);
    form_->addRow(QStringLiteral("Method:"), methodBox_);
    form_->addRow(QStringLiteral("Headers:"), headersBox_);
    form_->addRow(QStringLiteral("Body:"), bodyBox_);
    form_->addRow(QStringLiteral("Message:"), messageBox_);
    // No label: the check box carries its own text.
    form_->addRow(QString(), enabledBox_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    // Connected before the first call, and called once so the rows already fit the starting kind.
    connect(kindBox_, &QComboBox::currentTextChanged, this, &ChannelEditDialog::kindChanged);
    kindChanged();
}

void ChannelEditDialog::kindChanged()
{
    // A kind name that is not known counts as Webhook, as in channel().
    const ChannelKind kind = corvane::channelKindFromName(kindBox_->currentText()).value_or(ChannelKind::Webhook);
    const QString fallback = corvane::defaultChannelUrl(kind);
    urlBox_->setPlaceholderText(fallback.isEmpty() ? QStringLiteral("https://") : fallback);
    form_->setRowVisible(topicBox_, kind == ChannelKind::Ntfy);
    form_->setRowVisible(chatIdBox_, kind == ChannelKind::Telegram);
    form_->setRowVisible(roomBox_, kind == ChannelKind::Matrix);
    form_->setRowVisible(userBox_, kind == ChannelKind::Pushover);
    form_->setRowVisible(priorityBox_,
                         kind == ChannelKind::Ntfy || kind == ChannelKind::Gotify || kind == ChannelKind::Pushover);
    // Chat kinds hide the token row, so secret() then returns an empty string.
    const bool chat = kind == ChannelKind::Slack || kind == ChannelKind::Discord || kind == ChannelKind::Teams;
    form_->setRowVisible(secretBox_, !chat);
    const bool webhook = kind == ChannelKind::Webhook;
    form_->setRowVisible(methodBox_, webhook);
    form_->setRowVisible(headersBox_, webhook);
    form_->setRowVisible(bodyBox_, webhook);
    // Every kind but Webhook takes a message template; a webhook's body template stands in its
    // place.
    form_->setRowVisible(messageBox_, !webhook);
    // Resizes the dialog to the rows now shown.
    adjustSize();
}

ChannelSettings ChannelEditDialog::channel() const
{
    // Starts from the original so the id and any field without a box keep their values.
    ChannelSettings channel = original_;
    channel.kind = corvane::channelKindFromName(kindBox_->currentText()).value_or(ChannelKind::Webhook);
    channel.name = nameBox_->text().trimmed();
    channel.url = urlBox_->text().trimmed();
    channel.topic = topicBox_->text().trimmed();
    channel.chatId = chatIdBox_->text().trimmed();
    channel.room = roomBox_->text().trimmed();
    channel.user = userBox_->text().trimmed();
    channel.priority = priorityBox_->text().trimmed();
    channel.method = methodBox_->text().trimmed();
    // Headers, body and message keep their spacing; the other fields are trimmed.
    channel.headers = headersBox_->toPlainText();
    channel.body = bodyBox_->toPlainText();
    channel.message = messageBox_->text();
    channel.enabled = enabledBox_->isChecked();
    return channel;
}

QString ChannelEditDialog::secret() const
{
    // Chat webhooks carry their secret in the address; no token to keep.
    return secretBox_->isVisibleTo(this) ? secretBox_->text().trimmed() : QString();
}

void ChannelEditDialog::accept()
{
    // A made-up notice, built only to see whether the form yields a request.
    ChannelNotice sample;
    sample.title = QStringLiteral("Corvane");
    sample.text = QStringLiteral("sample");
    sample.time = QDateTime::currentDateTimeUtc();
    const BuiltRequest built = corvane::buildChannelRequest(channel(), secret(), sample, QStringLiteral("x"));
    // On failure the error is shown and the dialog stays open; it is only closed once the request
    // builds.
    if (!built.request) {
        problem_->setText(built.error);
        problem_->show();
        return;
    }
    QDialog::accept();
}
