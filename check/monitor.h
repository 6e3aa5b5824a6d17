#pragma once
// Monitor: runs the checks, one at a time, each from start to end, and
// decides what the user is told about them. A check downloads "http://" +
// the URL text into a scratch file and deletes it again; it ends with one
// CheckResult. The alert policy (alert_policy.h) turns the outcomes into
// notices: a failure once it is confirmed, reminders, and the recovery.
//
// The front end (the window) hands the URL text over at each tick or "Test"
// click, presents the notices, and owns the checking state. notice() is
// emitted synchronously: by the time the connected slot returns, the notice
// must be on its way (balloon or flag shown, mail queued), because the check
// ends right after it. So a slow mail server never holds up the checking.
//
// A check that fails while this computer sleeps, has just woken or is
// offline, or that fails on its way to the server while none of the
// reference hosts answers either, ends as not checked (check_result.h): it
// tells the user nothing, as it says nothing about the server. The question
// is asked at the check's end; the reference hosts are asked only then, and
// the check keeps its slot until they have answered.
//
// QtCore only; results and notices come on the thread that made the monitor.
#include "check/alert_policy.h"
#include "check/certificate_warning.h"
#include "check/check_result.h"
#include "check/http_probe_client.h"
#include "check/notice.h"
#include "check/recent_checks.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class NetworkThread;
class ReferenceCheck;
class ScratchFile;
class ThisComputer;

// Judges a finished download by the monitor's conditions (up) and slow
// conditions, on the network thread; `body` is the part kept for them.
void judgeConditions(ProbeResult &result, const corvane::ConditionSet &up, const corvane::ConditionSet &slow,
                     const QByteArray &body);

class Monitor : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // settingsPath and programPath decide where scratch files go (see
    // scratch_path.h). The network thread must outlive the monitor.
    Monitor(NetworkThread &network, QString settingsPath, QString programPath, QObject *parent = nullptr,
            HttpProbeClient::Limits limits = HttpProbeClient::Limits());
    ~Monitor() override;

    // The client that runs every download; it keeps its connection and
    // cookies from one check to the next.
    HttpProbeClient &probeClient() { return *client_; }

    // The clock that stamps each check and labels the alerts; UTC. Tests pin it.
    void setClock(Clock clock);
    // The clock that measures outages, reminders and "once a day"; tests
    // move it with the wall clock or apart from it.
    void setBootClock(const std::function<BootClock::time_point()> &boot);

    // What this computer says at a check's end, and who answers whether it
    // reaches the internet; either may be null (awake, online, no reference
    // hosts). Both outlive the monitor or are null.
    void setThisComputer(ThisComputer *computer);
    void setReferenceCheck(ReferenceCheck *reference);
    // A server on this computer's own network: the reference hosts are not
    // asked about its failures.
    void setLocal(bool local) { local_ = local; }

    // The alert settings as they stand; the front end sets them before each
    // check from what the user chose.
    void setAlertSettings(const AlertSettings &settings) { settings_ = settings; }
    // Days before a certificate's expiry from which a successful HTTPS check
    // warns (0 never); at most one warning a day.
    void setCertificateWarningDays(int days) { certificateWarning_.setDays(days); }
    const AlertSettings &alertSettings() const { return settings_; }
    // "Stop on error" is read as a check ends, when its notice comes, not at
    // its start: a box unticked while a failing check runs must count.
    // Unset, the value given with the alert settings holds.
    void setStopOnErrorReader(std::function<bool()> reader) { stopOnErrorNow_ = std::move(reader); }

    // What counts as up, and what makes a successful check slow; read at
    // each check's start. Both empty: any 2xx answer is up, as ever.
    void setConditions(const corvane::ConditionSet &up, const corvane::ConditionSet &slow)
    {
        conditions_ = up;
        slowConditions_ = slow;
    }

    // The monitor's name as the user knows it, for the slow warning's text.
    void setName(const QString &name) { name_ = name; }

    // Starts one check of "http://" + urlText. A check already under way
    // (its download, or the notice it raises) drops this one: it reports on
    // the same server, and a second one would only collide with it. Returns
    // whether the check started.
    bool check(const QString &urlText);

    bool underWay() const { return underWay_; }

    // How things stand, for the status the front end shows.
    const std::optional<CheckResult> &lastResult() const { return last_; }
    // The last certificate warning, for as long as the checks see the very
    // certificate it was about: empty once another one (or none) is seen.
    const QString &certificateNotice() const { return certificateNotice_; }
    int failuresInRow() const { return policy_.failuresInRow(); }
    // The uptime over the last 24 hours. Answered from the checks held in
    // memory; a stored history can answer it instead.
    std::optional<Uptime> uptime() const;
    // After the last check: while a failure is being confirmed, the next check
    // should come this soon; zero when the ordinary schedule stands.
    std::chrono::milliseconds recheckAfter() const { return recheckAfter_; }

    // Ends a check cut short by the program's end: closes and deletes its
    // scratch file. Call once the network thread has stopped, so nobody
    // writes to the file any more.
    void abandon();

Q_SIGNALS:
    // A notice is due. Hand it on before returning.
    void notice(const Notice &notice);
    // A check has run to its end, scratch file deleted.
    void checkFinished(const CheckResult &result);

private:
    void probeEnded(bool ok, const QString &message, std::error_code kind, int httpStatus,
                    std::optional<ProbeResult> probe = std::nullopt);
    void referenceAnswered(bool internetUnreachable);
    void finish(bool internetUnreachable);
    std::optional<corvane::NotCheckedReason> notCheckedReason(bool internetUnreachable) const;

    QString settingsPath_;
    QString programPath_;
    std::unique_ptr<HttpProbeClient> client_;
    Clock clock_ = &QDateTime::currentDateTimeUtc;
    QPointer<ThisComputer> computer_;
    QPointer<ReferenceCheck> reference_;
    bool local_ = false;
    CertificateWarning certificateWarning_;
    QString name_;
    corvane::ConditionSet conditions_;
    corvane::ConditionSet slowConditions_;
    AlertSettings settings_;
    std::function<bool()> stopOnErrorNow_;
    AlertPolicy policy_;
    RecentChecks recent_;
    std::optional<CheckResult> last_;
    QString certificateNotice_;
    // The certificate that notice is about: its host and expiry.
    QString noticeCertificateHost_;
    QDateTime noticeCertificateExpiry_;
    std::chrono::milliseconds recheckAfter_{0};

    // The running check.
    bool underWay_ = false;
    std::unique_ptr<ScratchFile> scratch_;
    CheckResult current_;
    std::optional<ProbeResult> probe_;
    QElapsedTimer elapsed_;
    // Counts checks, so an answer of the reference hosts that comes after
    // its check was abandoned is not taken for the next one's.
    quint64 checkNumber_ = 0;
    bool askingReference_ = false;
    QMetaObject::Connection referenceGone_;
};
