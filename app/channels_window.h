#pragma once
// The Channels window: every channel with its last outcome, and the means
// to add, edit, remove and test them. Each change is saved at once (the
// file, then the secret into the credential store) and handed to the
// dispatcher. "Send test" shows the service's answer in a box that does
// not block, as Test E-mail does.
#include <QPointer>
#include <QWidget>

class ChannelDispatcher;
class ChannelStore;
class QMessageBox;
class QPushButton;
class QTableWidget;
struct ChannelSettings;

class ChannelsWindow : public QWidget
{
    Q_OBJECT
public:
    ChannelsWindow(ChannelDispatcher &dispatcher, ChannelStore &store, QWidget *parent = nullptr);

    QTableWidget *list() const { return list_; }
    QPushButton *addButton() const { return addButton_; }
    QPushButton *editButton() const { return editButton_; }
    QPushButton *removeButton() const { return removeButton_; }
    QPushButton *testButton() const { return testButton_; }

    void refresh();
    // The row's channel goes out of the list, the file and the store.
    void removeRow(int row);
    // Saves `channels` (with `secrets` for those whose secret changed).
    void save(const QList<ChannelSettings> &channels, const QHash<QString, QString> &secrets);

Q_SIGNALS:
    // A save has ended; `errors` are the texts shown in a box.
    void saved(const QStringList &errors);
    void testShown(QMessageBox *box);

private:
    void edit(int row);
    void sendTest(int row);
    void updateButtons();
    QString freshId() const;

    ChannelDispatcher &dispatcher_;
    ChannelStore &store_;
    QTableWidget *list_;
    QPushButton *addButton_;
    QPushButton *editButton_;
    QPushButton *removeButton_;
    QPushButton *testButton_;
    int testsUnderWay_ = 0;
};
