#include "app/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int repeatDelayMs = 400;
constexpr int repeatIntervalMs = 100;
constexpr int buttonWidth = 16;

QToolButton *makeArrowButton(QWidget *parent, Qt::ArrowType arrow)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The focus left for a popup (the box's own context menu) or for another
// window; it comes back to the box when that closes, so the box was not left.
bool focusStaysInTheBox(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}
} // namespace

SpinEdit::SpinEdit(QWidget *parent)
    : QWidget(parent)
    , edit_(new QLineEdit(this))
    , up_(makeArrowButton(this, Qt::UpArrow))
    , down_(makeArrowButton(this, Qt::DownArrow))
    , repeat_(new QTimer(this))
{
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &SpinEdit::changed);
    // A press on a button moves the focus into the box, as a click in it would.
    connect(up_, &QToolButton::pressed, edit_, [this] { edit_->setFocus(Qt::OtherFocusReason); });
    connect(down_, &QToolButton::pressed, edit_, [this] { edit_->setFocus(Qt::OtherFocusReason); });
    // A button steps at once when pressed, and again and again while held.
    // The buttons' own auto-repeat would step at the release instead.
    repeat_->setTimerType(Qt::PreciseTimer);
    connect(up_, &QToolButton::pressed, this, [this] { startStepping(up_); });
    connect(down_, &QToolButton::pressed, this, [this] { startStepping(down_); });
    connect(up_, &QToolButton::released, repeat_, &QTimer::stop);
    connect(down_, &QToolButton::released, repeat_, &QTimer::stop);
    connect(repeat_, &QTimer::timeout, this, &SpinEdit::repeatStep);
    // Where the focus went once the box lost it to a popup or another window.
    connect(qApp, &QApplication::focusChanged, this, &SpinEdit::focusMoved);
}

void SpinEdit::startStepping(QToolButton *button)
{
    held_ = button;
    stepBy(button == up_ ? increment_ : -increment_);
    repeat_->start(repeatDelayMs);
}

void SpinEdit::repeatStep()
{
    // A button dragged off reports its release (and a new press when the
    // pointer comes back); one hidden under the pointer may never do so.
    if (!held_ || !held_->isDown() || !held_->isVisible()) {
        repeat_->stop();
        return;
    }
    repeat_->setInterval(repeatIntervalMs);
    stepBy(held_ == up_ ? increment_ : -increment_);
}

void SpinEdit::focusMoved(QWidget *, QWidget *now)
{
    // The focus went from the popup or the other window straight to another
    // control of this window: the box has been left after all.
    if (!leavePending_ || !now || now == edit_ || now->window() != edit_->window())
        return;
    leavePending_ = false;
    clampOnLeave();
}

void SpinEdit::setRange(int minValue, int maxValue)
{
    minValue_ = minValue;
    maxValue_ = maxValue;
}

int SpinEdit::value() const
{
    bool ok = false;
    const int number = edit_->text().toInt(&ok, 10);
    return ok ? number : minValue_;
}

void SpinEdit::setValue(int value)
{
    const QString text = QString::number(std::clamp(value, minValue_, maxValue_));
    // QLineEdit reports no change for the text it already holds; saying so
    // here keeps that promise independent of its internals.
    if (text != edit_->text())
        edit_->setText(text);
}

QString SpinEdit::text() const
{
    return edit_->text();
}

void SpinEdit::stepUp()
{
    stepBy(increment_);
}

void SpinEdit::stepDown()
{
    stepBy(-increment_);
}

void SpinEdit::stepBy(int delta)
{
    // Read in 64 bits so a typed value near the integer limits cannot wrap.
    const qint64 next = qint64(value()) + delta;
    setValue(int(std::clamp<qint64>(next, minValue_, maxValue_)));
}

bool SpinEdit::acceptsKey(const QString &typed) const
{
    if (typed.isEmpty())
        return true; // navigation and modifier keys type nothing
    const QChar c = typed.front();
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
        return false; // Enter types a character here and is refused
    if (c.category() == QChar::Other_Control)
        return true; // Backspace, Ctrl+V, Ctrl+X and the other editing keys
    const QString decimalPoint = QLocale().decimalPoint();
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || typed == decimalPoint;
}

void SpinEdit::clampOnLeave()
{
    bool ok = false;
    const int number = edit_->text().toInt(&ok, 10);
    if (ok && (number < minValue_ || number > maxValue_))
        setValue(number);
}

bool SpinEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up) {
                stepUp();
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                stepDown();
                return true;
            }
            if (!acceptsKey(key->text())) {
                QApplication::beep();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            leavePending_ = focusStaysInTheBox(static_cast<QFocusEvent *>(event)->reason());
            if (!leavePending_)
                clampOnLeave();
        } else if (event->type() == QEvent::FocusIn) {
            leavePending_ = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    edit_->setGeometry(0, 0, width() - buttonWidth, height());
    up_->setGeometry(width() - buttonWidth, 0, buttonWidth, half);
    down_->setGeometry(width() - buttonWidth, half, buttonWidth, height() - half);
}
