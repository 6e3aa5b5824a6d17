// The window serves the same metrics endpoint as the headless service when
// MetricsAddress is set; why it did not open shows below the list.
#include "app/tform1.h"
#include "metrics/metrics_endpoint.h"
#include "settings/password_store.h"

#include <QLabel>

#include <cstdio>

void TForm1::configureMetrics()
{
    if (!metrics_)
        metrics_ = new MetricsEndpoint(
            *monitors_, [this](const QString &id) { return historyId(id); }, this);
    const ProgramSettings &program = loaded_.program;
    const auto configure = [this](const MetricsEndpoint::Settings &settings) {
        const MetricsEndpoint::Outcome outcome = metrics_->configure(settings);
        QStringList problems = outcome.warnings;
        if (!outcome.open && !outcome.message.isEmpty())
            problems.prepend(outcome.message);
        for (const QString &problem : std::as_const(problems))
            std::fprintf(stderr, "Corvane: %s\n", qPrintable(problem));
        metricsText->setText(problems.join(u'\n'));
        metricsText->setVisible(!problems.isEmpty());
    };
    const MetricsEndpoint::Settings settings{program.metricsAddress, program.metricsLabels, program.metricsUser, {}};
    if (settings.address.trimmed().isEmpty() || settings.user.isEmpty()) {
        configure(settings);
        return;
    }
    // The password lives in the credential store beside the SMTP password.
    PasswordStore(settingsPath_, QStringLiteral("metrics"))
        .read(this, [configure, settings](bool, const QString &password, const QString &) {
            MetricsEndpoint::Settings withPassword = settings;
            withPassword.password = password;
            configure(withPassword);
        });
}

unsigned short TForm1::metricsPort() const
{
    return metrics_ ? metrics_->port() : 0;
}
