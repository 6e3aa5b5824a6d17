/*
 * Keeps the section's ConditionRow widgets in the same order in rows_ and in rowsLayout_. After
 * every add, remove or reload, rowsChanged renumbers the rows for screen readers, shows the empty
 * hint when there are none, enables the add button only below the limit, and emits changed. Each
 * row's own changed signal is forwarded too, so one signal covers both edits and list changes.
 */
#include "app/condition_section.h"

#include "app/condition_row.h"
#include "app/conditions_texts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ConditionSection::ConditionSection(const QString &title, QString shortName, const QString &emptyHint, int limit,
                                   QWidget *parent)
    : QGroupBox(title, parent)
    , shortName_(std::move(shortName))
    , limit_(limit)
    , rowsLayout_(new QVBoxLayout)
    , emptyHint_(new QLabel(emptyHint, this))
    , addButton_(new QPushButton(ConditionsTexts::addCondition(), this))
{
    auto *layout = new QVBoxLayout(this);
    rowsLayout_->setSpacing(4);
    layout->addLayout(rowsLayout_);
    layout->addWidget(emptyHint_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(addButton_, &QPushButton::clicked, this, [this] {
        ConditionRow *row = addRow();
        row->valueBox()->setFocus();
    });
    rowsChanged();
}

void ConditionSection::setTexts(const QStringList &texts)
{
    // Deleting each widget also takes it out of rowsLayout_.
    for (ConditionRow *row : std::as_const(rows_))
        delete row;
    rows_.clear();
    for (const QString &text : texts) {
        // Texts past the limit are dropped, not refused: with limit 3, texts "a", "", "b", "c",
        // "d" give rows a, b, c.
        if (!text.trimmed().isEmpty() && rows_.size() < limit_)
            addRow(text);
    }
    rowsChanged();
}

QStringList ConditionSection::texts() const
{
    QStringList texts;
    for (const ConditionRow *row : rows_)
        texts << row->text();
    return texts;
}

QString ConditionSection::problem() const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]->error().isEmpty())
            return ConditionsTexts::rowProblem(shortName_, static_cast<int>(i + 1), rows_[i]->error());
    }
    return {};
}

ConditionRow *ConditionSection::addRow(const QString &text)
{
    auto *row = new ConditionRow(this);
    // A null text keeps the row's starting condition; an empty but non-null one is handed to
    // setText.
    if (!text.isNull())
        row->setText(text);
    rows_ << row;
    rowsLayout_->addWidget(row);
    // Shown now, not when the layout next gets round to it, so the row's
    // mark and message are there at once.
    row->show();
    connect(row, &ConditionRow::changed, this, &ConditionSection::changed);
    // The lambda captures the row's pointer, so a click always removes that row wherever it has
    // moved in the list.
    connect(row, &ConditionRow::removeClicked, this, [this, row] { removeRow(row); });
    rowsChanged();
    return row;
}

void ConditionSection::removeRow(ConditionRow *row)
{
    rows_.removeOne(row);
    rowsLayout_->removeWidget(row);
    // Its own button's click is still being delivered.
    row->hide();
    row->deleteLater();
    rowsChanged();
    // Focus moves to the last row's remove button, or to the add button when none remain, so
    // keyboard focus does not vanish with the removed row.
    if (!rows_.isEmpty())
        rows_.back()->removeButton()->setFocus();
    else
        addButton_->setFocus();
}

void ConditionSection::rowsChanged()
{
    for (qsizetype i = 0; i < rows_.size(); ++i)
        rows_[i]->setRowName(ConditionsTexts::rowName(shortName_, static_cast<int>(i + 1)));
    emptyHint_->setVisible(rows_.isEmpty());
    // At the limit the button greys out, which is the only place addRow's count is held down for
    // user clicks.
    addButton_->setEnabled(rows_.size() < limit_);
    Q_EMIT changed();
}
