#pragma once
// NotifyButton: which channels a monitor's notices go to (its `Notify`
// setting), chosen from a menu of the channels set up: "All channels", or
// any of them ticked one by one. The setting's text stays as the file
// has it until the user picks something, and an id the menu does not know
// (a channel removed since) is kept, so a channel added back under it is
// notified again.
#include <QList>
#include <QString>
#include <QToolButton>

struct ChannelSettings;
class QMenu;
class QResizeEvent;

class NotifyButton : public QToolButton
{
    Q_OBJECT
public:
    explicit NotifyButton(QWidget *parent = nullptr);

    // The channels to offer, in list order.
    void setChannels(const QList<ChannelSettings> &channels);
    // "all" (any letter case), empty for none, or ids separated by commas.
    void setNotify(const QString &notify);
    QString notify() const { return notify_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

Q_SIGNALS:
    // The user chose other channels.
    void edited();

private:
    struct Offered
    {
        QString id;
        QString name;
    };
    void rebuildMenu();
    void showChoice();
    void choose(const QString &notify);
    bool all() const;
    QStringList ids() const;

    QMenu *menu_ = nullptr;
    QList<Offered> offered_;
    QString notify_ = QStringLiteral("all");
};
