/*
 * Builds the conditions box as two tabs that hold the same two lists, up and slow: one as
 * ConditionSection rows, the other as free text with one condition a line. Whichever tab is on top
 * is what conditions(), degraded() and problem() read, and viewChosen copies the lists across when
 * the tab changes. Every edit runs refresh, which enables OK and "Try it" only while problem() is
 * empty. tryIt parses both lists and starts one check on a fresh HttpProbeClient. When
 * tryConditions calls back, the result becomes a ConditionTrialReport, which showTrial lays out as
 * a summary label and a tree of per-condition lines.
 */
#include "app/conditions_dialog.h"

#include "app/condition_row.h"
#include "app/condition_section.h"
#include "app/condition_trial.h"
#include "app/conditions_texts.h"
#include "check/conditions/condition_evaluator.h"
#include "check/conditions/condition_parser.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Tab indexes in the order the constructor adds the pages; shownView_ starts at 0, so the rows tab
// is taken as shown first.
constexpr int rowsView = 0;
constexpr int textView = 1;

// The conditions of a text view: its lines without their blanks, empty ones
// left out, each with its line number (from 1).
struct TextLine
{
    int number;
    QString text;
};

// Line numbers count the skipped blank lines too, so they match the lines the user sees: the text
// "a\n\n  b" gives {1, "a"} and {3, "b"}.
std::vector<TextLine> linesOf(const QPlainTextEdit *box)
{
    std::vector<TextLine> lines;
    const QStringList all = box->toPlainText().split(u'\n');
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString line = all[i].trimmed();
        if (!line.isEmpty())
            lines.push_back({static_cast<int>(i + 1), line});
    }
    return lines;
}

// Keeps the order of the lines and drops their numbers.
QStringList textsOf(const std::vector<TextLine> &lines)
{
    QStringList texts;
    for (const TextLine &line : lines)
        texts << line.text;
    return texts;
}

// Why a text view's conditions cannot be taken; empty when they can.
QString textProblem(const QPlainTextEdit *box, const ConditionSection *section)
{
    // The count is checked before any line is parsed, so an over-long text is refused without
    // naming a line. Example: with a limit of 10 and 12 non-empty lines, the result is
    // tooMany(title, 10, 12). Otherwise the first line that parseCondition cannot read is reported
    // with its number and the parser's error, and later lines are not looked at.
    const std::vector<TextLine> lines = linesOf(box);
    if (std::ssize(lines) > section->limit())
        return ConditionsTexts::tooMany(section->title(), section->limit(), std::ssize(lines));
    for (const TextLine &line : lines) {
        const corvane::ConditionParse parsed = corvane::parseCondition(line.text);
        if (!parsed.condition)
            return ConditionsTexts::lineProblem(section->shortName(), line.number, parsed.error);
    }
    return {};
}

QPlainTextEdit *conditionText(QWidget *parent, const QString &name)
{
    // NoWrap keeps each condition on one visible line, and setTabChangesFocus lets Tab leave the
    // box instead of typing a tab character.
    auto *box = new QPlainTextEdit(parent);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setTabChangesFocus(true);
    box->setAccessibleName(name);
    return box;
}

// A slow condition that does not hold is the ordinary case, so it gets the neutral "does not hold"
// rather than "fails". NotJudged falls out of the switch to the text after it.
QString stateText(const ConditionTrialLine &line)
{
    using State = ConditionTrialLine::State;
    switch (line.state) {
    case State::Holds:
        return line.slowCondition ? ConditionsTexts::slowHolds() : ConditionsTexts::holds();
    case State::DoesNotHold:
        return line.slowCondition ? ConditionsTexts::slowDoesNotHold() : ConditionsTexts::fails();
    case State::NotEvaluated:
        return ConditionsTexts::notEvaluated();
    case State::NotJudged:
        break;
    }
    return ConditionsTexts::notJudged();
}

// A slow condition that does not hold, and a line that was never judged, get an empty icon.
QIcon stateIcon(const QStyle *style, const ConditionTrialLine &line)
{
    using State = ConditionTrialLine::State;
    switch (line.state) {
    case State::Holds:
        return style->standardIcon(line.slowCondition ? QStyle::SP_MessageBoxWarning : QStyle::SP_DialogApplyButton);
    case State::DoesNotHold:
        return line.slowCondition ? QIcon() : style->standardIcon(QStyle::SP_MessageBoxCritical);
    case State::NotEvaluated:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case State::NotJudged:
        break;
    }
    return {};
}

} // namespace

ConditionsDialog::ConditionsDialog(const QString &monitorName, const QStringList &conditions,
                                   const QStringList &degraded, NetworkThread &network, const ProbeLimits &limits,
                                   std::function<QString()> address, QWidget *parent)
    : QDialog(parent)
    , network_(network)
    , limits_(limits)
    , address_(std::move(address))
    , views_(new QTabWidget(this))
    , upSection_(new ConditionSection(ConditionsTexts::upSection(), ConditionsTexts::upShort(),
                                      ConditionsTexts::noConditionsHint(), maxConditions))
    , slowSection_(new ConditionSection(ConditionsTexts::slowSection(), ConditionsTexts::slowShort(),
                                        ConditionsTexts::noSlowHint(), maxSlowConditions))
    , upText_(conditionText(this, ConditionsTexts::upSection()))
    , slowText_(conditionText(this, ConditionsTexts::slowSection()))
    , problemText_(new QLabel(this))
    , tryButton_(new QPushButton(ConditionsTexts::tryIt(), this))
    , trialOutcome_(new QLabel(this))
    , trialResults_(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("ConditionsDialog"));
    setWindowTitle(ConditionsTexts::title(monitorName));

    auto *rowsPage = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rowsPage);
    rowsLayout->addWidget(upSection_);
    rowsLayout->addWidget(slowSection_);
    rowsLayout->addStretch(1);
    // The rows page scrolls because up to maxConditions plus maxSlowConditions rows can be taller
    // than the dialog.
    auto *rowsArea = new QScrollArea;
    rowsArea->setWidgetResizable(true);
    rowsArea->setFrameShape(QFrame::NoFrame);
    rowsArea->setWidget(rowsPage);
    views_->addTab(rowsArea, ConditionsTexts::rowsTab());

    auto *textPage = new QWidget;
    auto *textLayout = new QVBoxLayout(textPage);
    auto *hint = new QLabel(ConditionsTexts::textHint(), textPage);
    hint->setWordWrap(true);
    textLayout->addWidget(hint);
    auto *upLabel = new QLabel(ConditionsTexts::upSection(), textPage);
    upLabel->setBuddy(upText_);
    textLayout->addWidget(upLabel);
    // Stretch 2 against 1 gives the up box twice the slow box's share of spare height.
    textLayout->addWidget(upText_, 2);
    auto *slowLabel = new QLabel(ConditionsTexts::slowSection(), textPage);
    slowLabel->setBuddy(slowText_);
    textLayout->addWidget(slowLabel);
    textLayout->addWidget(slowText_, 1);
    views_->addTab(textPage, ConditionsTexts::textTab());

    auto *trial = new QHBoxLayout;
    trial->addWidget(tryButton_, 0, Qt::AlignTop);
    auto *tryHint = new QLabel(ConditionsTexts::tryHint(), this);
    tryHint->setWordWrap(true);
    trial->addWidget(tryHint, 1);
    trialOutcome_->setWordWrap(true);
    trialOutcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    trialResults_->setColumnCount(3);
    trialResults_->setHeaderLabels(
        {ConditionsTexts::resultCondition(), ConditionsTexts::resultState(), ConditionsTexts::resultObserved()});
    trialResults_->setRootIsDecorated(false);
    trialResults_->setUniformRowHeights(true);
    trialResults_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    trialResults_->header()->setStretchLastSection(true);
    // Both trial widgets stay hidden until a first "Try it".
    trialResults_->hide();
    trialOutcome_->hide();

    problemText_->setWordWrap(true);
    problemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // okButton_ is only known once the button box exists. No refresh may run before this line.
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    okButton_->setDefault(true);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(problemText_, 1);
    bottom->addWidget(buttons, 0, Qt::AlignBottom);

    auto *layout = new QVBoxLayout(this);
    // The tabs take three parts of spare height for the one part taken by the trial tree.
    layout->addWidget(views_, 3);
    layout->addLayout(trial);
    layout->addWidget(trialOutcome_);
    layout->addWidget(trialResults_, 1);
    layout->addLayout(bottom);

    // The texts are set before the changed signals are connected, so they trigger no refresh. The
    // single refresh call below runs once every widget, okButton_ included, exists.
    upSection_->setTexts(conditions);
    slowSection_->setTexts(degraded);
    connect(upSection_, &ConditionSection::changed, this, &ConditionsDialog::refresh);
    connect(slowSection_, &ConditionSection::changed, this, &ConditionsDialog::refresh);
    connect(upText_, &QPlainTextEdit::textChanged, this, &ConditionsDialog::refresh);
    connect(slowText_, &QPlainTextEdit::textChanged, this, &ConditionsDialog::refresh);
    connect(views_, &QTabWidget::currentChanged, this, &ConditionsDialog::viewChosen);
    connect(tryButton_, &QPushButton::clicked, this, &ConditionsDialog::tryIt);
    // accepted goes through problem() again, so the dialog only closes while the view on top can
    // be read.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (problem().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    refresh();
    // Wide enough for a row's menus and fields side by side, the sections'
    // frames and the scroll bar.
    const int rowWidth = ConditionRow().minimumSizeHint().width();
    // Example: if a row's minimum width is 700 px, the dialog becomes max(760, 796) = 796 px wide.
    resize(std::max(760, rowWidth + 96), 600);
}

// The client goes before the dialog it reports to: a check under way is
// abandoned, and its result, should it come, finds no receiver.
ConditionsDialog::~ConditionsDialog() = default;

bool ConditionsDialog::textOnTop() const
{
    return views_->currentIndex() == textView;
}

QStringList ConditionsDialog::conditions() const
{
    // The text view is read fresh each time: lines are trimmed and blank ones left out, so
    // trailing empty lines never become conditions.
    return textOnTop() ? textsOf(linesOf(upText_)) : upSection_->texts();
}

QStringList ConditionsDialog::degraded() const
{
    return textOnTop() ? textsOf(linesOf(slowText_)) : slowSection_->texts();
}

QString ConditionsDialog::problem() const
{
    // The up list is checked first and the slow list only when the up list has no problem, so at
    // most one problem is shown.
    if (textOnTop()) {
        const QString up = textProblem(upText_, upSection_);
        return up.isEmpty() ? textProblem(slowText_, slowSection_) : up;
    }
    const QString up = upSection_->problem();
    return up.isEmpty() ? slowSection_->problem() : up;
}

void ConditionsDialog::viewChosen(int index)
{
    // Guards against a currentChanged for the tab already recorded as shown, so nothing is copied
    // over itself.
    if (index == shownView_)
        return;
    if (index == textView) {
        // Rows to text: each row's condition becomes one line. The textChanged signals this fires
        // run refresh.
        upText_->setPlainText(upSection_->texts().join(u'\n'));
        slowText_->setPlainText(slowSection_->texts().join(u'\n'));
    } else if (index == rowsView) {
        // More lines than rows: the rows cannot hold them, so the text stays
        // on top, saying why.
        const std::vector<TextLine> up = linesOf(upText_);
        const std::vector<TextLine> slow = linesOf(slowText_);
        // Only the counts are checked before the switch. A text within the limits is handed to the
        // sections as it stands.
        if (std::ssize(up) > upSection_->limit() || std::ssize(slow) > slowSection_->limit()) {
            // Blocking the tab widget's signals keeps this setCurrentIndex from calling viewChosen
            // again. shownView_ keeps textView.
            const QSignalBlocker still(views_);
            views_->setCurrentIndex(textView);
            refresh();
            return;
        }
        upSection_->setTexts(textsOf(up));
        slowSection_->setTexts(textsOf(slow));
    }
    // Recorded only after a switch that went through.
    shownView_ = index;
    refresh();
}

void ConditionsDialog::refresh()
{
    // One message serves the label and both tooltips. "Try it" is also held off while a check is
    // running.
    const QString why = problem();
    problemText_->setText(why);
    okButton_->setEnabled(why.isEmpty());
    okButton_->setToolTip(why);
    tryButton_->setEnabled(why.isEmpty() && !trialRunning_);
    tryButton_->setToolTip(why);
}

void ConditionsDialog::tryIt()
{
    // Repeats the guards of refresh, because the slot can run while the button still looks
    // enabled.
    if (trialRunning_ || !problem().isEmpty())
        return;
    // The lists are copied into the callback by value, so the report names the conditions as they
    // stood when the check began, even if the user edits them meanwhile.
    const QStringList up = conditions();
    const QStringList slow = degraded();
    const std::optional<corvane::ConditionSet> upSet = corvane::ConditionSet::fromTexts(up);
    const std::optional<corvane::ConditionSet> slowSet = corvane::ConditionSet::fromTexts(slow);
    if (!upSet || !slowSet)
        return;
    const QString address = address_ ? address_() : QString();
    // Replacing the client destroys the previous one. No earlier check is running at this point,
    // since trialRunning_ was false.
    trialClient_ = std::make_unique<HttpProbeClient>(network_, limits_);
    trialRunning_ = true;
    // Clearing and hiding the old results keeps them from being read as this check's.
    trialResults_->clear();
    trialResults_->hide();
    trialOutcome_->setText(ConditionsTexts::trying(address));
    trialOutcome_->show();
    refresh();
    tryConditions(*trialClient_, address, *upSet, *slowSet, this, [this, up, slow](const ProbeResult &result) {
        // trialRunning_ is cleared before refresh so "Try it" can be enabled again. trialShown is
        // emitted last, once the widgets show the report.
        trialRunning_ = false;
        showTrial(conditionTrialReport(result, up, slow));
        refresh();
        Q_EMIT trialShown();
    });
}

void ConditionsDialog::showTrial(const ConditionTrialReport &report)
{
    QString outcome;
    switch (report.outcome) {
    case ConditionTrialReport::Outcome::Up:
        outcome = ConditionsTexts::outcomeUp();
        break;
    case ConditionTrialReport::Outcome::Slow:
        outcome = ConditionsTexts::outcomeSlow(report.why);
        break;
    case ConditionTrialReport::Outcome::Down:
        outcome = ConditionsTexts::outcomeDown(report.why);
        break;
    }
    QStringList facts;
    // A status of 0 or below means no HTTP answer was seen, so only the response time is listed.
    // Example: 503 gives "HTTP status: 503 · Response time: …".
    if (report.httpStatus > 0)
        facts << ConditionsTexts::httpStatus(report.httpStatus);
    facts << ConditionsTexts::responseTime(report.elapsed);
    trialOutcome_->setText(outcome + u'\n' + facts.join(QStringLiteral(" · ")));

    trialResults_->clear();
    for (const ConditionTrialLine &line : report.lines) {
        auto *item = new QTreeWidgetItem(trialResults_);
        const QString section = line.slowCondition ? ConditionsTexts::slowShort() : ConditionsTexts::upShort();
        item->setText(0, line.condition);
        item->setToolTip(0, section + QStringLiteral(": ") + line.condition);
        item->setText(1, stateText(line));
        item->setIcon(1, stateIcon(style(), line));
        // A line the check never reached shows a fixed explanation in the Seen column in place of
        // its empty detail.
        item->setText(
            2, line.state == ConditionTrialLine::State::NotJudged ? ConditionsTexts::checkFailedFirst() : line.detail);
    }
    // A report with no lines leaves the tree hidden.
    trialResults_->setVisible(!report.lines.empty());
}
