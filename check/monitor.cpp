#include "check/monitor.h"

#include "check/failure_text.h"
#include "check/probe_address.h"
#include "check/recovery_text.h"
#include "check/scratch_file.h"
#include "check/scratch_path.h"

#include <algorithm>

using corvane::failureTextFor;
using corvane::recoveryTextFor;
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
    clock_ = clock;
    policy_.setClock(std::move(clock));
}

bool Monitor::check(const QString &urlText)
{
    if (underWay_)
        return false;
    underWay_ = true;
    current_ = CheckResult();
    current_.time = clock_();
    current_.url = urlText;
    elapsed_.start();

    const QString path = scratchPathFor(urlText, settingsPath_, programPath_);
    removeScratchLeftover(path);
    QString message;
    scratch_ = ScratchFile::create(path, message);
    if (!scratch_) {
        // Nothing has gone to the network.
        finish(false, message, std::make_error_code(std::errc::io_error), 0);
        return true;
    }
    auto sink = std::make_shared<FileDescriptorSink>(scratch_->descriptor(), scratch_->path());
    client_->get(urlText, sink, this, [this](const ProbeResult &result) {
        // A status line without a number in it counts as none for the record.
        finish(result.ok, result.message, result.kind, std::max(result.httpStatus, 0), &result);
    });
    return true;
}

void Monitor::finish(bool ok, const QString &message, std::error_code kind, int httpStatus, const ProbeResult *probe)
{
    current_.ok = ok;
    current_.message = ok ? QString() : message;
    current_.kind = kind;
    current_.httpStatus = httpStatus;
    current_.latencyMs = elapsed_.elapsed();
    recent_.add(current_.time, ok);

    if (stopOnErrorNow_)
        settings_.stopOnError = stopOnErrorNow_();
    const AlertDecision decision = policy_.onOutcome(ok, settings_);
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
    underWay_ = false;
    last_ = current_;
    Q_EMIT checkFinished(current_);
}

std::optional<Uptime> Monitor::uptime() const
{
    return recent_.uptime(clock_());
}

void Monitor::abandon()
{
    scratch_.reset();
    underWay_ = false;
}
