#include "app/condition_row.h"

#include "app/condition_text_parts.h"
#include "app/conditions_texts.h"
#include "check/conditions/condition_parser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {
// The value menu's entry that stands for "the string as typed".
constexpr int typedEntry = -1;
constexpr int markSize = 16;

// A field that keeps its width while it is hidden, so the columns of the
// rows stay in line whatever each row's value is.
void keepPlaceWhenHidden(QWidget *widget, bool keep)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(keep);
    widget->setSizePolicy(policy);
}
} // namespace

ConditionRow::ConditionRow(QWidget *parent)
    : QWidget(parent)
    , valueBox_(new QComboBox(this))
    , argumentBox_(new QLineEdit(this))
    , operatorBox_(new QComboBox(this))
    , operandBox_(new QLineEdit(this))
    , typedBox_(new QLineEdit(this))
    , mark_(new QLabel(this))
    , message_(new QLabel(this))
    , removeButton_(new QToolButton(this))
{
    for (const ConditionValueKind kind : allConditionValueKinds)
        valueBox_->addItem(conditionValueCaption(kind), static_cast<int>(kind));
    valueBox_->addItem(ConditionsTexts::typedText(), typedEntry);
    valueBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    operatorBox_->addItems(conditionOperators());
    operatorBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    argumentBox_->setFixedWidth(fontMetrics().horizontalAdvance(ConditionsTexts::pathPlaceholder()) + 12);
    operandBox_->setPlaceholderText(ConditionsTexts::operandPlaceholder());
    // The operand takes what the row has left; its hint shows in the tooltip
    // when the field is too narrow for it.
    operandBox_->setMinimumWidth(fontMetrics().averageCharWidth() * 12);
    operandBox_->setToolTip(ConditionsTexts::operandPlaceholder());
    // No length of our own: a condition loaded too long must come back as it
    // was, and the parser already says it is too long.
    mark_->setFixedSize(markSize, markSize);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->hide();
    removeButton_->setText(ConditionsTexts::remove());

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    auto *parts = new QHBoxLayout;
    parts->addWidget(valueBox_);
    parts->addWidget(argumentBox_);
    parts->addWidget(operatorBox_);
    parts->addWidget(operandBox_, 1);
    parts->addWidget(typedBox_, 1);
    grid->addWidget(mark_, 0, 0);
    grid->addLayout(parts, 0, 1);
    grid->addWidget(removeButton_, 0, 2);
    grid->addWidget(message_, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(valueBox_, &QComboBox::currentIndexChanged, this, &ConditionRow::valueChosen);
    connect(operatorBox_, &QComboBox::currentIndexChanged, this, &ConditionRow::edited);
    for (QLineEdit *box : {argumentBox_, operandBox_, typedBox_})
        connect(box, &QLineEdit::textChanged, this, &ConditionRow::edited);
    connect(removeButton_, &QToolButton::clicked, this, &ConditionRow::removeClicked);

    // A new row starts as the commonest condition rather than as an error.
    setText(QStringLiteral("[STATUS] == 200"));
}

void ConditionRow::setText(const QString &text)
{
    filling_ = true;
    const std::optional<ConditionTextParts> parts = splitCondition(text);
    if (parts) {
        kind_ = parts->value;
        valueBox_->setCurrentIndex(valueBox_->findData(static_cast<int>(parts->value)));
        fillParts(*parts);
        typedBox_->clear();
    } else {
        valueBox_->setCurrentIndex(valueBox_->findData(typedEntry));
        typedBox_->setText(text);
    }
    typed_ = !parts;
    filling_ = false;
    showParts();
    check();
}

QString ConditionRow::text() const
{
    return typed_ ? typedBox_->text() : menusText();
}

QString ConditionRow::menusText() const
{
    ConditionTextParts parts;
    parts.value = kind_;
    if (conditionValueTakesArgument(kind_))
        parts.argument = argumentBox_->text();
    parts.op = operatorBox_->currentText();
    parts.operand = operandBox_->text();
    return joinCondition(parts);
}

void ConditionRow::fillParts(const ConditionTextParts &parts)
{
    argumentBox_->setText(parts.argument);
    operatorBox_->setCurrentIndex(operatorBox_->findText(parts.op));
    operandBox_->setText(parts.operand);
}

void ConditionRow::setRowName(const QString &name)
{
    setAccessibleName(name);
    valueBox_->setAccessibleName(name + QStringLiteral(": value"));
    argumentBox_->setAccessibleName(name + QStringLiteral(": path or header name"));
    operatorBox_->setAccessibleName(name + QStringLiteral(": operator"));
    operandBox_->setAccessibleName(name + QStringLiteral(": operand"));
    typedBox_->setAccessibleName(name + QStringLiteral(": as typed"));
    removeButton_->setAccessibleName(ConditionsTexts::remove() + u' ' + name);
}

void ConditionRow::showParts()
{
    // As typed, the one field takes the whole place of the parts.
    keepPlaceWhenHidden(argumentBox_, !typed_);
    argumentBox_->setVisible(!typed_ && conditionValueTakesArgument(kind_));
    argumentBox_->setPlaceholderText(kind_ == ConditionValueKind::Header ? ConditionsTexts::headerPlaceholder()
                                                                         : ConditionsTexts::pathPlaceholder());
    operatorBox_->setVisible(!typed_);
    operandBox_->setVisible(!typed_);
    typedBox_->setVisible(typed_);
}

void ConditionRow::valueChosen()
{
    if (filling_)
        return;
    const int chosen = valueBox_->currentData().toInt();
    filling_ = true;
    if (chosen == typedEntry && !typed_) {
        // Editing by hand starts from what the menus wrote.
        typedBox_->setText(menusText());
        typed_ = true;
    } else if (chosen != typedEntry) {
        if (typed_) {
            // A typed string the menus can write fills them; otherwise they
            // keep what they held before.
            if (const std::optional<ConditionTextParts> parts = splitCondition(typedBox_->text()))
                fillParts(*parts);
            typed_ = false;
        }
        kind_ = static_cast<ConditionValueKind>(chosen);
    }
    filling_ = false;
    edited();
}

void ConditionRow::edited()
{
    if (filling_)
        return;
    showParts();
    check();
    Q_EMIT changed();
}

void ConditionRow::check()
{
    const QString condition = text();
    const corvane::ConditionParse parsed = corvane::parseCondition(condition);
    error_ = parsed.condition ? QString() : parsed.error;
    const QStyle::StandardPixmap icon = error_.isEmpty() ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning;
    mark_->setPixmap(style()->standardIcon(icon).pixmap(markSize, markSize));
    const QString said = error_.isEmpty() ? ConditionsTexts::reads() : ConditionsTexts::cannotRead(error_);
    mark_->setAccessibleName(said);
    mark_->setToolTip(said);
    message_->setText(error_);
    message_->setVisible(!error_.isEmpty());
    setToolTip(ConditionsTexts::typedAs(condition));
}
