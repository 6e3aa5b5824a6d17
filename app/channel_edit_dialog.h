#pragma once
// The dialog that adds or edits one channel: its kind, name, address, the
// kind's own fields and its secret. The rows shown follow the kind; OK is
// taken only when the channel could send a request as it stands.
#include "channels/channel_settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class ChannelEditDialog : public QDialog
{
    Q_OBJECT
public:
    ChannelEditDialog(const ChannelSettings &channel, const QString &secret, QWidget *parent = nullptr);

    ChannelSettings channel() const;
    QString secret() const;

    void accept() override;

private:
    void kindChanged();

    ChannelSettings original_;
    QFormLayout *form_;
    QComboBox *kindBox_;
    QLineEdit *nameBox_;
    QLineEdit *urlBox_;
    QLineEdit *topicBox_;
    QLineEdit *chatIdBox_;
    QLineEdit *roomBox_;
    QLineEdit *userBox_;
    QLineEdit *priorityBox_;
    QLineEdit *secretBox_;
    QLineEdit *methodBox_;
    QPlainTextEdit *headersBox_;
    QPlainTextEdit *bodyBox_;
    QLineEdit *messageBox_;
    QCheckBox *enabledBox_;
    QLabel *problem_;
};
