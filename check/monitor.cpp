/*
 * Runs one check at a time and turns its result into notices and a CheckResult. check() makes a
 * scratch file (not for a port check), wraps it in a KeepingSink when conditions need the body,
 * and hands the probe client a judge that calls judgeConditions. The client's callback reaches
 * probeEnded(), which records the result and either asks the reference hosts about a network
 * failure or calls finish() at once. finish() settles whether the check counts, feeds the alert
 * policy, emits notices, then drops the scratch file and emits checkFinished. checkNumber_,
 * askingReference_ and underWay_ keep a late reference answer from touching a check that has ended
 * or been abandoned.
 */
#include "check/monitor.h"

#include "check/conditions/condition_messages.h"
#include "check/failure_text.h"
#include "check/network_failure.h"
#include "check/probe_address.h"
#include "check/recovery_text.h"
#include "check/reference_check.h"
#include "check/scratch_file.h"
#include "check/scratch_path.h"
#include "check/this_computer.h"
#include "net/failure_kind.h"

#include <algorithm>

using corvane::failureTextFor;
using corvane::isNetworkFailure;
using corvane::NotCheckedReason;
using corvane::recoveryTextFor;
using corvane::ReferenceReach;
using corvane::removeScratchLeftover;
using corvane::scratchPathFor;

Monitor::Monitor(NetworkThread &network, QString settingsPath, QString programPath, QObject *parent,
                 HttpProbeClient::Limits limits)
    : QObject(parent)
    , settingsPath_(std::move(settingsPath))
    , programPath_(std::move(programPath))
    , client_(std::make_unique<HttpProbeClient>(network, limits))
{
}

Monitor::~Monitor() = default;

void Monitor::setClock(Clock clock)
{
    // Copied into clock_ before the next line moves `clock` away, which would leave clock_ empty.
    clock_ = clock;
    policy_.setClock(std::move(clock));
}

void Monitor::setThisComputer(ThisComputer *computer)
{
    computer_ = computer;
}

void Monitor::setReferenceCheck(ReferenceCheck *reference)
{
    reference_ = reference;
}

void Monitor::setBootClock(const std::function<BootClock::time_point()> &boot)
{
    // The policy and the certificate warning share one boot clock, so outages and the once-a-day
    // warning are measured on the same time.
    policy_.setBootClock(boot);
    certificateWarning_.setBootClock(boot);
}

bool Monitor::check(const QString &urlText)
{
    if (underWay_)
        return false;
    underWay_ = true;
    // A reference answer is tied to this number, so an answer for an earlier check is dropped by
    // the comparison in probeEnded().
    ++checkNumber_;
    current_ = CheckResult();
    // Without this, an earlier check's ProbeResult could reach finish() through a path that passes
    // none.
    probe_.reset();
    current_.time = clock_();
    current_.url = urlText;
    // latencyMs is taken from this timer in probeEnded(), so it also covers the scratch file's
    // creation.
    elapsed_.start();

    // A port check downloads nothing, so it makes no scratch file either.
    std::shared_ptr<BodySink> sink;
    if (!corvane::isPortCheckAddress(urlText)) {
        const QString path = scratchPathFor(urlText, settingsPath_, programPath_);
        removeScratchLeftover(path);
        QString message;
        scratch_ = ScratchFile::create(path, message);
        // A failure here still goes through probeEnded() and finish(), so it counts as a failed
        // check and can raise a notice.
        if (!scratch_) {
            // Nothing has gone to the network.
            probeEnded(false, message, std::make_error_code(std::errc::io_error), 0);
            return true;
        }
        sink = std::make_shared<FileDescriptorSink>(scratch_->descriptor(), scratch_->path());
    }
    std::shared_ptr<KeepingSink> kept;
    // A port check has no sink, so its conditions see an empty body.
    if (sink && (conditions_.needsBody() || slowConditions_.needsBody())) {
        // The scratch file still takes the whole body, within its own cap.
        kept = std::make_shared<KeepingSink>(sink, corvane::kMaxConditionBody);
        sink = kept;
    }
    ProbeJudge judge;
    if (!conditions_.isEmpty() || !slowConditions_.isEmpty())
        judge = [up = conditions_, slow = slowConditions_, kept](ProbeResult &result) {
            judgeConditions(result, up, slow, kept ? kept->kept() : QByteArray());
        };
    client_->get(
        urlText, sink, this,
        [this](const ProbeResult &result) {
            // A status line without a number in it counts as none for the record.
            probeEnded(result.ok, result.message, result.kind, std::max(result.httpStatus, 0), result);
        },
        std::move(judge));
    return true;
}

void judgeConditions(ProbeResult &result, const corvane::ConditionSet &up, const corvane::ConditionSet &slow,
                     const QByteArray &body)
{
    // The status rule comes first: a 404 fails as it always has, whatever
    // the conditions would say.
    if (!result.ok)
        return;
    corvane::ConditionInput input;
    input.status = result.httpStatus;
    input.responseTimeMs = result.elapsed.count();
    input.body = body;
    for (const auto &[name, value] : result.headers)
        input.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    if (result.certificateExpiry.isValid())
        input.certificateDaysLeft = QDateTime::currentDateTimeUtc().secsTo(result.certificateExpiry) / 86400;
    input.connected = result.connected;
    result.conditions = up.evaluate(input);
    // Slow conditions are not evaluated after a failed one, so result.conditions then holds only
    // the up results.
    if (const corvane::ConditionResult *failed = corvane::firstFailed(result.conditions)) {
        result.ok = false;
        result.message = failed->failureMessage();
        result.kind = make_error_code(corvane::FailureKind::ConditionFailed);
        return;
    }
    const std::vector<corvane::ConditionResult> slowResults = slow.evaluate(input);
    // Only the first holding slow condition is named; all slow results follow the up results in
    // result.conditions.
    if (const corvane::ConditionResult *held = corvane::firstHolding(slowResults))
        result.slowBy = *held;
    result.conditions.insert(result.conditions.end(), slowResults.begin(), slowResults.end());
}

void Monitor::probeEnded(bool ok, const QString &message, std::error_code kind, int httpStatus,
                         std::optional<ProbeResult> probe)
{
    current_.ok = ok;
    current_.message = ok ? QString() : message;
    current_.kind = kind;
    current_.httpStatus = httpStatus;
    current_.latencyMs = elapsed_.elapsed();
    if (probe) {
        current_.conditions = probe->conditions;
        // A check that a condition turned into a failure is never marked slow.
        if (ok && probe->slowBy) {
            current_.slow = true;
            current_.slowCondition
                = probe->slowBy->condition + QStringLiteral(" (") + probe->slowBy->detail + QLatin1Char(')');
        }
    }
    // Moved only after its conditions and slowBy were read above.
    probe_ = std::move(probe);

    // The reference hosts are asked only when nothing nearer explains the
    // failure, and only about a failure on the way to the server.
    if (!ok && !local_ && reference_ && reference_->enabled() && !notCheckedReason(false)
        && isNetworkFailure(current_)) {
        // referenceAnswered() acts only while this is set and the check is under way, so a second
        // or late answer does nothing.
        askingReference_ = true;
        const quint64 number = checkNumber_;
        // Gone before it answered: the failure stands.
        referenceGone_ = connect(reference_.data(), &QObject::destroyed, this, [this] { referenceAnswered(false); });
        reference_->ask(this, [this, number](ReferenceReach reach) {
            if (number == checkNumber_)
                referenceAnswered(reach == ReferenceReach::NoneReachable);
        });
        return;
    }
    finish(false);
}

void Monitor::referenceAnswered(bool internetUnreachable)
{
    // Disconnected first, so a later destruction of the reference check cannot call in again.
    disconnect(referenceGone_);
    if (!underWay_ || !askingReference_)
        return;
    askingReference_ = false;
    finish(internetUnreachable);
}

std::optional<NotCheckedReason> Monitor::notCheckedReason(bool internetUnreachable) const
{
    // A success is the server's answer, whatever state this computer is in.
    if (current_.ok)
        return std::nullopt;
    if (computer_) {
        // The computer's own reason (asleep, offline) wins over the reference hosts' verdict.
        if (const std::optional<NotCheckedReason> held = computer_->holdReason())
            return held;
    }
    if (internetUnreachable)
        return NotCheckedReason::InternetUnreachable;
    return std::nullopt;
}

void Monitor::finish(bool internetUnreachable)
{
    const bool ok = current_.ok;
    const QString message = current_.message;
    // Points into probe_, which stays valid until the reset near the end.
    const ProbeResult *probe = probe_ ? &*probe_ : nullptr;
    // Asked again: the state may have changed while the reference hosts
    // were being asked.
    current_.notChecked = notCheckedReason(internetUnreachable);
    // Not-checked results stay out of recent_, so uptime() counts only checks that said something
    // about the server.
    if (!current_.notChecked)
        recent_.add(current_.time, ok);

    if (stopOnErrorNow_)
        settings_.stopOnError = stopOnErrorNow_();
    // For example, ok with slow set gives Slow; a failure with a hold reason gives NotChecked;
    // otherwise Failure.
    const CheckOutcome outcome = ok ? (current_.slow ? CheckOutcome::Slow : CheckOutcome::Success)
        : current_.notChecked       ? CheckOutcome::NotChecked
                                    : CheckOutcome::Failure;
    const AlertDecision decision = policy_.onOutcome(outcome, settings_);
    recheckAfter_ = decision.recheckAfter;
    if (decision.notice) {
        Notice notice;
        notice.kind = *decision.notice;
        notice.stopChecking = decision.stopChecking;
        if (notice.kind == NoticeKind::Recovery) {
            notice.downSince = decision.downSince;
            notice.downForMs = decision.downForMs;
            notice.text = recoveryTextFor(decision.downSince, decision.downForMs);
        } else {
            notice.text = failureTextFor(message);
        }
        current_.noticeSent = true;
        // The scratch file is still open while the notice goes out.
        Q_EMIT this->notice(notice);
    }
    if (ok && probe)
        current_.certificateExpiry = probe->certificateExpiry;
    if (decision.slowNotice) {
        // Advice like the certificate's: never the flag, never a stop.
        Notice slow;
        slow.kind = *decision.slowNotice;
        slow.text = slow.kind == NoticeKind::SlowWarning
            ? corvane::ConditionMessages::isSlow(name_, current_.slowCondition)
            : corvane::ConditionMessages::noLongerSlow(name_);
        current_.noticeSent = true;
        Q_EMIT this->notice(slow);
    }
    // A success with no certificate has an invalid expiry, which differs from a stored one, so the
    // old notice is cleared.
    if (ok && probe
        && (probe->certificateHost != noticeCertificateHost_ || probe->certificateExpiry != noticeCertificateExpiry_))
        certificateNotice_.clear();
    if (ok && probe && probe->certificateExpiry.isValid()) {
        if (const std::optional<QString> text
            = certificateWarning_.afterSuccess(probe->certificateHost, probe->certificateExpiry)) {
            certificateNotice_ = *text;
            noticeCertificateHost_ = probe->certificateHost;
            noticeCertificateExpiry_ = probe->certificateExpiry;
            Notice warning;
            warning.kind = NoticeKind::CertificateWarning;
            warning.text = *text;
            Q_EMIT this->notice(warning);
        }
    }
    scratch_.reset();
    probe_.reset();
    underWay_ = false;
    // last_ is set before the signal, so a slot reading lastResult() sees this check.
    last_ = current_;
    Q_EMIT checkFinished(current_);
}

std::optional<Uptime> Monitor::uptime() const
{
    return recent_.uptime(clock_());
}

void Monitor::abandon()
{
    // No checkFinished is emitted; a late reference answer finds underWay_ false and is ignored.
    scratch_.reset();
    disconnect(referenceGone_);
    askingReference_ = false;
    underWay_ = false;
}
