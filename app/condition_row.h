#pragma once
// One condition in the "Conditions…" box: a value menu (with a field for the
// JSON path or header name), an operator menu and an operand, which write
// the condition string, and a mark that says at once whether it can be
// read. A string the menus cannot write is shown in one field as typed, and
// is given back unchanged until it is edited there.
#include "app/condition_text_parts.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class ConditionRow : public QWidget
{
    Q_OBJECT
public:
    explicit ConditionRow(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The condition as the row writes it.
    QString text() const;
    // Why the condition cannot be read ("Column 12: ..."); empty when it can.
    const QString &error() const { return error_; }
    // Whether the row shows the string as typed rather than in its menus.
    bool showsTypedText() const { return typed_; }

    // Names the row for a screen reader: "Up condition 2".
    void setRowName(const QString &name);

    QComboBox *valueBox() const { return valueBox_; }
    QLineEdit *argumentBox() const { return argumentBox_; }
    QComboBox *operatorBox() const { return operatorBox_; }
    QLineEdit *operandBox() const { return operandBox_; }
    QLineEdit *typedBox() const { return typedBox_; }
    QLabel *mark() const { return mark_; }
    QLabel *message() const { return message_; }
    QToolButton *removeButton() const { return removeButton_; }

Q_SIGNALS:
    void changed();
    void removeClicked();

private:
    QString menusText() const;
    void fillParts(const ConditionTextParts &parts);
    void showParts();
    void valueChosen();
    void edited();
    void check();

    QComboBox *valueBox_;
    QLineEdit *argumentBox_;
    QComboBox *operatorBox_;
    QLineEdit *operandBox_;
    QLineEdit *typedBox_;
    QLabel *mark_;
    QLabel *message_;
    QToolButton *removeButton_;
    QString error_;
    // The value the menus hold, also while the row shows the string as typed.
    ConditionValueKind kind_ = ConditionValueKind::Status;
    bool typed_ = false;
    bool filling_ = false;
};
