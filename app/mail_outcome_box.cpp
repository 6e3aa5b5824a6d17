/*
 * Shows how a Test E-mail ended in a non-modal box: an information icon when the mail was
 * delivered, a warning otherwise. The box deletes itself on close, so the returned pointer is good
 * only until then.
 */
#include "app/mail_outcome_box.h"

#include "app/application_title.h"
#include "mail/mail_outcome.h"

#include <QMessageBox>

using corvane::testMailText;

QMessageBox *showMailOutcomeBox(QWidget *parent, const MailOutcome &outcome)
{
    auto *box = new QMessageBox(outcome.delivered ? QMessageBox::Information : QMessageBox::Warning, applicationTitle(),
                                testMailText(outcome), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("MailOutcomeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // A server's refusal is worth pasting into a search or a ticket.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->show();
    return box;
}
