#pragma once
// One section of the "Conditions…" box: its rows, at most `limit` of them,
// and the button that adds one.
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class ConditionRow;
class QLabel;
class QPushButton;
class QVBoxLayout;

class ConditionSection : public QGroupBox
{
    Q_OBJECT
public:
    // `shortName` names the section in refusals ("Up, condition 2: ...");
    // `emptyHint` stands where the rows are while there are none.
    ConditionSection(const QString &title, QString shortName, const QString &emptyHint, int limit,
                     QWidget *parent = nullptr);

    // One row per text; empty texts (a key left empty) are passed over.
    void setTexts(const QStringList &texts);
    QStringList texts() const;
    const QList<ConditionRow *> &rows() const { return rows_; }
    int limit() const { return limit_; }
    const QString &shortName() const { return shortName_; }
    // Why the first row that cannot be read cannot; empty when all can.
    QString problem() const;

    ConditionRow *addRow(const QString &text = QString());
    QPushButton *addButton() const { return addButton_; }

Q_SIGNALS:
    void changed();

private:
    void removeRow(ConditionRow *row);
    void rowsChanged();

    QString shortName_;
    int limit_;
    QVBoxLayout *rowsLayout_;
    QLabel *emptyHint_;
    QPushButton *addButton_;
    QList<ConditionRow *> rows_;
};
