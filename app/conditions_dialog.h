#pragma once
// The "Conditions…" box of one monitor: what counts as up (Condition1...)
// and what makes a successful check slow (Degraded1...), as rows built from
// menus or as text, one condition a line, for those who type them. The
// view on top holds the conditions; switching views carries them over.
// OK is refused while a condition cannot be read. "Try it" checks the
// monitor's address once with the conditions as they stand.
#include "check/http_probe_client.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ConditionSection;
class NetworkThread;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
struct ConditionTrialReport;

class ConditionsDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int maxConditions = 20;
    static constexpr int maxSlowConditions = 10;

    // `address` gives the URL box's text at the moment "Try it" is clicked;
    // the checks run on `network` within `limits`, as the monitor's do.
    ConditionsDialog(const QString &monitorName, const QStringList &conditions, const QStringList &degraded,
                     NetworkThread &network, const ProbeLimits &limits, std::function<QString()> address,
                     QWidget *parent = nullptr);
    ~ConditionsDialog() override;

    // As the view on top has them; empty lines of the text are left out.
    QStringList conditions() const;
    QStringList degraded() const;
    // Why OK is refused; empty when it is not.
    QString problem() const;

    ConditionSection *upSection() const { return upSection_; }
    ConditionSection *slowSection() const { return slowSection_; }
    QTabWidget *views() const { return views_; }
    QPlainTextEdit *upText() const { return upText_; }
    QPlainTextEdit *slowText() const { return slowText_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *tryButton() const { return tryButton_; }
    QLabel *problemText() const { return problemText_; }
    QLabel *trialOutcome() const { return trialOutcome_; }
    QTreeWidget *trialResults() const { return trialResults_; }

Q_SIGNALS:
    // A "Try it" check has ended and its results are shown.
    void trialShown();

private:
    bool textOnTop() const;
    void viewChosen(int index);
    void refresh();
    void tryIt();
    void showTrial(const ConditionTrialReport &report);

    NetworkThread &network_;
    ProbeLimits limits_;
    std::function<QString()> address_;
    QTabWidget *views_;
    ConditionSection *upSection_;
    ConditionSection *slowSection_;
    QPlainTextEdit *upText_;
    QPlainTextEdit *slowText_;
    QLabel *problemText_;
    QPushButton *okButton_ = nullptr;
    QPushButton *tryButton_;
    QLabel *trialOutcome_;
    QTreeWidget *trialResults_;
    // The last "Try it" check's client; a new one for each, so no cookie or
    // connection of an earlier try colours the next.
    std::unique_ptr<HttpProbeClient> trialClient_;
    bool trialRunning_ = false;
    // The view that was on top before a switch.
    int shownView_ = 0;
};
