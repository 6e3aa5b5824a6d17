#pragma once
// A whole-number box with up and down buttons. Unlike QSpinBox it keeps
// whatever the user types (an out-of-range number, or no number at all)
// until the focus leaves, and reads a text that is no number as the
// minimum. The value always comes from the text.
#include <QWidget>

class QLineEdit;
class QTimer;
class QToolButton;

class SpinEdit : public QWidget
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget *parent = nullptr);

    int minValue() const { return minValue_; }
    int maxValue() const { return maxValue_; }
    void setRange(int minValue, int maxValue);
    int increment() const { return increment_; }
    void setIncrement(int step) { increment_ = step; }

    // The text taken as a whole number; the minimum when it is none.
    int value() const;
    // Clamped to the range and shown in decimal.
    void setValue(int value);

    QString text() const;
    QLineEdit *lineEdit() const { return edit_; }
    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

    void stepUp();
    void stepDown();

signals:
    // Fires on every change of the text, whatever its cause, and only then.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool acceptsKey(const QString &typed) const;
    void clampOnLeave();
    void stepBy(int delta);
    void startStepping(QToolButton *button);
    void repeatStep();
    void focusMoved(QWidget *old, QWidget *now);

    QLineEdit *edit_;
    QToolButton *up_;
    QToolButton *down_;
    // Steps while a button is held: first after 400 ms, then every 100 ms.
    QTimer *repeat_;
    QToolButton *held_ = nullptr;
    // The focus went to a popup or another window; the box is left only if
    // it then moves on to another control of this window.
    bool leavePending_ = false;
    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
};
