#pragma once
// The box that tells how a Test E-mail ended. It does not block the window:
// the user reads it when they like, and checks go on meanwhile.
struct MailOutcome;
class QMessageBox;
class QWidget;

QMessageBox *showMailOutcomeBox(QWidget *parent, const MailOutcome &outcome);
