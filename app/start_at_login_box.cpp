/*
 * Adds a "Start at login" check box to the window's controls pane. It mirrors Autostart: a filter
 * on the form re-reads the entry whenever the window is shown or activated. A click writes or
 * removes the entry, reads it back, and shows any error in a message box.
 */
#include "app/start_at_login_box.h"

#include "app/application_title.h"
#include "app/autostart.h"
#include "app/tform1.h"

#include <QCheckBox>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

namespace {
constexpr int boxLeft = 16;
constexpr int rowHeight = 24;

// Someone may add or remove the entry with other tools while the program
// runs; the box reads it again whenever the window comes to the front.
class RefreshOnActivate : public QObject
{
public:
    RefreshOnActivate(QCheckBox *box, Autostart autostart)
        : QObject(box)
        , box_(box)
        , autostart_(std::move(autostart))
    {
    }

    void refresh()
    {
        // setChecked here emits no signals from the box, so showing the entry's state is never
        // taken for a change by the user.
        const QSignalBlocker quiet(box_);
        box_->setChecked(autostart_.isEnabled());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
            refresh();
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox *box_;
    Autostart autostart_;
};
} // namespace

QCheckBox *addStartAtLoginBox(TForm1 *form, const Autostart &autostart)
{
    QWidget *pane = form->controlsPane();
    // The pane's height before it grows is the top of the new row, so the box sits in the space
    // that extendControls adds.
    const int top = pane->height();
    form->extendControls(rowHeight);
    auto *box = new QCheckBox(QStringLiteral("Start at login"), pane);
    box->setObjectName(QStringLiteral("cbStartAtLogin"));
    box->adjustSize();
    box->move(boxLeft, top);
    box->show();
    QWidget::setTabOrder(form->Button1, box);

    auto *refresher = new RefreshOnActivate(box, autostart);
    refresher->refresh();
    form->installEventFilter(refresher);
    QObject::connect(box, &QCheckBox::clicked, form, [form, autostart, refresher](bool on) {
        const QString error = autostart.setEnabled(on);
        // The box then shows what isEnabled() now reports, not the click, so a failed change
        // leaves it as the entry really is.
        refresher->refresh();
        if (error.isEmpty())
            return;
        auto *message = new QMessageBox(QMessageBox::Critical, applicationTitle(), error, QMessageBox::Ok, form);
        message->setObjectName(QStringLiteral("StartAtLoginErrorBox"));
        message->setAttribute(Qt::WA_DeleteOnClose);
        // show() rather than exec(): the click handler returns at once, and WA_DeleteOnClose frees
        // the box when it is dismissed.
        message->setWindowModality(Qt::ApplicationModal);
        message->show();
    });
    return box;
}
