// The monitor list beside the controls, and its buttons: selecting a row
// binds the controls to that monitor; "Add", "Remove", "Up", "Down" and
// "Paste addresses..." change the list.
#include "app/tform1.h"

#include "app/address_list.h"
#include "app/application_title.h"
#include "app/check_strip_delegate.h"
#include "app/monitor_list_model.h"
#include "app/monitor_summaries.h"
#include "app/notice_router.h"
#include "app/paste_addresses_dialog.h"
#include "check/monitor_set.h"
#include "settings/profile_file.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The most monitors a removal's question names; the rest are counted.
constexpr int namesInQuestion = 10;

QString describe(const MonitorSettings &monitor)
{
    const QString name = MonitorListModel::displayName(monitor);
    return monitor.url.isEmpty() || monitor.url == name ? name : QStringLiteral("%1 (%2)").arg(name, monitor.url);
}
} // namespace

// Builds the table view on a model over monitors_ and summaries_, then the name box, the list
// buttons and the two hidden warning labels, and lays them out in the list pane. The model must
// exist before the view is given it, and the selection signals can only be connected once the view
// has its model.
void TForm1::buildMonitorList()
{
    listModel_ = new MonitorListModel(*monitors_, *summaries_, this);
    monitorList = new QTableView(listPane_);
    monitorList->setObjectName(QStringLiteral("monitorList"));
    monitorList->setModel(listModel_);
    monitorList->setSelectionBehavior(QAbstractItemView::SelectRows);
    monitorList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    monitorList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    monitorList->setWordWrap(false);
    // Tab leaves the list for the controls under it, as everywhere else.
    monitorList->setTabKeyNavigation(false);
    monitorList->setShowGrid(false);
    monitorList->setItemDelegateForColumn(MonitorListModel::StripColumn, new CheckStripDelegate(monitorList));
    // Rows of one height, set once: the view then never measures thousands
    // of rows to lay them out.
    QHeaderView *rows = monitorList->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Six pixels of padding over the font height; the fixed resize mode above keeps every row at
    // this size.
    rows->setDefaultSectionSize(monitorList->fontMetrics().height() + 6);
    QHeaderView *columns = monitorList->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionResizeMode(MonitorListModel::StateColumn, QHeaderView::Fixed);
    // The result column takes whatever width the fixed and interactive columns leave over.
    columns->setSectionResizeMode(MonitorListModel::ResultColumn, QHeaderView::Stretch);
    columns->resizeSection(MonitorListModel::StateColumn, 22);
    columns->resizeSection(MonitorListModel::NameColumn, 130);
    columns->resizeSection(MonitorListModel::UptimeColumn, 52);
    // Four pixels per strip entry plus six of padding: if stripLength were 30, the column would be
    // 126 pixels wide.
    columns->resizeSection(MonitorListModel::StripColumn, MonitorSummaries::stripLength * 4 + 6);
    columns->setMinimumSectionSize(22);

    auto *nameLabel = new QLabel(QStringLiteral("Name:"), listPane_);
    nameLabel->setFocusPolicy(Qt::NoFocus);
    nameBox = new QLineEdit(listPane_);
    nameBox->setObjectName(QStringLiteral("nameBox"));
    nameBox->setPlaceholderText(QStringLiteral("the host"));
    nameLabel->setBuddy(nameBox);
    addButton = new QPushButton(QStringLiteral("Add"), listPane_);
    removeButton = new QPushButton(QStringLiteral("Remove"), listPane_);
    upButton = new QPushButton(QStringLiteral("Up"), listPane_);
    downButton = new QPushButton(QStringLiteral("Down"), listPane_);
    pasteButton = new QPushButton(QStringLiteral("Paste addresses…"), listPane_);
    unreadMonitorsText = new QLabel(listPane_);
    unreadMonitorsText->setObjectName(QStringLiteral("unreadMonitorsText"));
    unreadMonitorsText->setWordWrap(true);
    // Both red labels stay hidden until text is set: loadSettings shows this one when the file
    // lists unread monitors, and configureMetrics shows metricsText when the endpoint reports
    // problems.
    unreadMonitorsText->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    unreadMonitorsText->hide();
    metricsText = new QLabel(listPane_);
    metricsText->setObjectName(QStringLiteral("metricsText"));
    metricsText->setWordWrap(true);
    metricsText->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    metricsText->hide();

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(nameBox, 1);
    auto *buttonRow = new QHBoxLayout;
    for (QPushButton *button : {addButton, removeButton, upButton, downButton, pasteButton})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    auto *layout = new QVBoxLayout(listPane_);
    // In line with the groups' tops and bottoms on the left.
    layout->setContentsMargins(0, 14, 8, 8);
    layout->addWidget(monitorList, 1);
    layout->addLayout(nameRow);
    layout->addLayout(buttonRow);
    layout->addWidget(unreadMonitorsText);
    // thisComputerGroup is created by this call, so the call must come before the group is added
    // to the layout.
    buildThisComputerGroup();
    layout->addWidget(thisComputerGroup);
    layout->addWidget(metricsText);

    // Only a change of the current row rebinds the controls to another monitor. Widening or
    // narrowing the selection around the same current row just refreshes the buttons through the
    // next connection.
    connect(monitorList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { selectionChanged(); });
    connect(monitorList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateListButtons(); });
    connect(addButton, &QPushButton::clicked, this, &TForm1::addMonitorClick);
    connect(removeButton, &QPushButton::clicked, this, &TForm1::removeMonitorClick);
    connect(upButton, &QPushButton::clicked, this, [this] { moveMonitorClick(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { moveMonitorClick(1); });
    connect(pasteButton, &QPushButton::clicked, this, &TForm1::pasteAddressesClick);
}

// Falls back to the first monitor when selectedId_ names no monitor in the set, for example when
// it is empty or its monitor was removed. This relies on the set never being empty.
MonitorRunner *TForm1::selectedRunner() const
{
    if (MonitorRunner *runner = monitors_->find(selectedId_))
        return runner;
    // The list is never empty: "Remove" keeps one monitor.
    return monitors_->at(0);
}

const Monitor &TForm1::monitor() const
{
    return selectedRunner()->monitor();
}

// Collects the runners of the selected rows in the order the selection model reports them,
// skipping any id the set no longer knows. The current monitor is appended if it is missing, so
// the result always holds at least one runner.
QList<MonitorRunner *> TForm1::selectedRunners() const
{
    QList<MonitorRunner *> runners;
    const QModelIndexList rows = monitorList->selectionModel()->selectedRows();
    for (const QModelIndex &row : rows) {
        if (MonitorRunner *runner = monitors_->find(listModel_->idAt(row.row())))
            runners << runner;
    }
    // The current row counts even when the selection has gone.
    if (!runners.contains(selectedRunner()))
        runners << selectedRunner();
    return runners;
}

// Makes the given rows the whole selection, with the first valid row as the current one, then
// rebinds the controls and scrolls to it. Rows outside the model are skipped; if none are valid,
// nothing changes. For example, rows {3, 4, 5, 9} give the ranges 3–5 and 9–9, with row 3 current.
void TForm1::selectRows(const QList<int> &rows)
{
    QItemSelectionModel *selection = monitorList->selectionModel();
    QItemSelection wanted;
    // Runs of neighbouring rows are one range each: a paste of thousands
    // selects one block.
    const int last = MonitorListModel::ColumnCount - 1;
    int first = -1;
    QModelIndex current;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        if (row < 0 || row >= listModel_->rowCount())
            continue;
        if (!current.isValid())
            current = listModel_->index(row, 0);
        if (first < 0)
            first = row;
        const bool runEnds = i + 1 == rows.size() || rows[i + 1] != row + 1;
        if (runEnds) {
            wanted.select(listModel_->index(first, 0), listModel_->index(row, last));
            first = -1;
        }
    }
    if (!current.isValid())
        return;
    // NoUpdate moves the current row without touching the selection; ClearAndSelect then replaces
    // the whole selection with the wanted ranges.
    selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    // setCurrentIndex says nothing when the row was current already.
    selectionChanged();
    monitorList->scrollTo(current);
}

// Makes the current row's monitor the selected one, then points IdHTTP1 at that monitor's probe
// client, fills the controls, sets the Start/Stop caption from its checking state, and refreshes
// the status and list buttons.
void TForm1::selectionChanged()
{
    const QModelIndex current = monitorList->selectionModel()->currentIndex();
    const QString id = current.isValid() ? listModel_->idAt(current.row()) : QString();
    // The edits so far belong to the monitor shown until now.
    if (id != selectedId_)
        selectedId_ = monitors_->find(id) ? id : selectedRunner()->id();
    MonitorRunner *runner = selectedRunner();
    IdHTTP1 = &runner->probeClient();
    showSelectedMonitor();
    btnStart->setText(runner->checking() ? QStringLiteral("Stop") : QStringLiteral("Start"));
    showStatus();
    updateListButtons();
}

// A row of -1 disables both Up and Down. Remove needs at least two monitors, and Add and Paste
// need room below maxMonitors.
void TForm1::updateListButtons()
{
    const int row = monitors_->indexOf(selectedId_);
    removeButton->setEnabled(monitors_->size() > 1);
    upButton->setEnabled(row > 0);
    downButton->setEnabled(row >= 0 && row + 1 < monitors_->size());
    const bool room = monitors_->size() < MonitorSet::maxMonitors;
    addButton->setEnabled(room);
    pasteButton->setEnabled(room);
}

// Draws candidate ids from the monitor set and drops any whose section already exists in the
// settings file, drawing again until there are count ids. For example, with count 3 and one
// candidate found in the file, two ids are kept and one more is drawn in the next round. If the
// file cannot be read, the first candidates are taken as they are.
QStringList TForm1::freshIds(int count)
{
    QStringList ids;
    // A section the file does not list (an older program's, or one written
    // by hand) keeps its name: no new monitor may take it over.
    const std::optional<ProfileFile> file = ProfileFile::read(settingsPath_);
    while (ids.size() < count) {
        QStringList candidates;
        for (qsizetype i = ids.size(); i < count; ++i)
            candidates << monitors_->freshId();
        if (!file) {
            ids << candidates;
            break;
        }
        QList<QString> sections;
        for (const QString &id : std::as_const(candidates))
            sections << monitorSection(id);
        // hasSections answers with one flag per section asked, in the same order, so present[i]
        // belongs to candidates[i].
        const QList<bool> present = file->hasSections(sections);
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (!present[i])
                ids << candidates[i];
        }
    }
    return ids;
}

// Inserts the monitors in order, starting one past the selected row, then selects them as a single
// block. For example, with row 4 selected, three monitors become rows 5, 6 and 7. The first add
// that fails, such as at the monitor limit, stops the rest.
void TForm1::addMonitors(const QList<MonitorSettings> &settings)
{
    // A few rows are inserted one by one, so the view keeps its place; many
    // are told to it once.
    const bool bulk = settings.size() > 50;
    if (bulk)
        listModel_->beginBulkChange();
    int index = monitors_->indexOf(selectedId_) + 1;
    QList<int> rows;
    for (const MonitorSettings &monitor : settings) {
        if (!monitors_->add(monitor, index))
            break;
        rows << index++;
    }
    if (bulk)
        listModel_->endBulkChange();
    selectRows(rows);
}

// The pending edits are stored first so that the copy carries them. The new monitor keeps the
// selected one's settings except its id, name and address, and it starts not checking. Focus then
// goes to the address box, which the settings table binds to url.
void TForm1::addMonitorClick()
{
    if (monitors_->size() >= MonitorSet::maxMonitors)
        return;
    storeSelectedMonitor();
    MonitorSettings monitor = selectedRunner()->settings();
    monitor.id = freshIds(1).constFirst();
    monitor.name.clear();
    monitor.url.clear();
    monitor.checking = false;
    addMonitors({monitor});
    Edit1->setFocus();
}

// Asks before removing the selected monitors, and refuses outright when the selection covers every
// monitor. The question names at most namesInQuestion monitors and counts the rest, so 14 selected
// give 10 names and "and 4 more". The box is shown without blocking, and the removal runs only in
// its button handler.
void TForm1::removeMonitorClick()
{
    const QList<MonitorRunner *> runners = selectedRunners();
    if (runners.size() >= monitors_->size()) {
        auto *box = new QMessageBox(QMessageBox::Information, applicationTitle(),
                                    QStringLiteral("Corvane keeps at least one monitor: the last one cannot be "
                                                   "removed. Change its address instead."),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("KeepOneMonitorBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        return;
    }
    QStringList ids;
    QStringList names;
    for (const MonitorRunner *runner : runners) {
        ids << runner->id();
        if (names.size() < namesInQuestion)
            names << describe(runner->settings());
    }
    QString question = ids.size() == 1
        ? QStringLiteral("Remove the monitor %1?").arg(names.constFirst())
        : QStringLiteral("Remove these %1 monitors?\n\n%2").arg(ids.size()).arg(names.join(u'\n'));
    if (ids.size() > names.size())
        question += QStringLiteral("\nand %1 more").arg(ids.size() - names.size());
    question += QStringLiteral("\n\nTheir settings go; their checks stay in the history.");
    auto *box = new QMessageBox(QMessageBox::Question, applicationTitle(), question, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("RemoveMonitorsBox"));
    QPushButton *remove = box->addButton(QStringLiteral("Remove"), QMessageBox::AcceptRole);
    QPushButton *keep = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // ids is captured by value because the selection can change before the click. first tracks the
    // lowest removed row, so the monitor that moves into that row gets selected. For example,
    // removing rows 6 and 7 of 8 leaves 6 monitors, and min(6, 5) selects row 5. If nothing is
    // removed, first stays at the size and the last row is selected.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, ids](QAbstractButton *clicked) {
        if (clicked != remove)
            return;
        int first = monitors_->size();
        for (const QString &id : ids) {
            // The list may have changed while the box was open.
            if (monitors_->size() <= 1 || !monitors_->find(id))
                continue;
            first = std::min(first, monitors_->indexOf(id));
            // The router flag and the summaries are cleared while the id still belongs to the set.
            router_->clearFlag(id);
            summaries_->forget(id);
            monitors_->remove(id);
        }
        selectRows({std::min(first, monitors_->size() - 1)});
        showTray();
    });
    box->show();
}

// step is -1 for Up and +1 for Down. The monitor is found again by id after the move, so the
// selection follows it to its new row.
void TForm1::moveMonitorClick(int step)
{
    const QString id = selectedId_;
    const int row = monitors_->indexOf(id);
    if (row < 0)
        return;
    monitors_->move(id, row + step);
    selectRows({monitors_->indexOf(id)});
}

// Opens the paste dialog without blocking. Accepting it stores the pending edits, parses the text,
// and adds one monitor per address, each copying the selected monitor's settings with a fresh id,
// no name, checking off and the pasted address. Rejected lines and addresses beyond the limit are
// then reported in a warning box.
void TForm1::pasteAddressesClick()
{
    auto *dialog = new PasteAddressesDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        storeSelectedMonitor();
        // The room is counted when the dialog is accepted, not when it opened, so monitors added
        // in between are taken into account.
        const PastedAddresses pasted = readPastedAddresses(dialog->text(), MonitorSet::maxMonitors - monitors_->size());
        MonitorSettings model = selectedRunner()->settings();
        model.name.clear();
        model.checking = false;
        const QStringList ids = freshIds(static_cast<int>(pasted.addresses.size()));
        QList<MonitorSettings> added;
        added.reserve(pasted.addresses.size());
        for (qsizetype i = 0; i < pasted.addresses.size(); ++i) {
            MonitorSettings monitor = model;
            monitor.id = ids[i];
            monitor.url = pasted.addresses[i];
            added << monitor;
        }
        if (!added.isEmpty())
            addMonitors(added);
        // A clean paste ends here without any box.
        if (pasted.badLineCount == 0 && pasted.overLimit == 0)
            return;
        QStringList lines;
        if (pasted.badLineCount > 0) {
            lines << QStringLiteral("These lines were not added:") << pasted.badLines;
            if (pasted.badLineCount > pasted.badLines.size())
                lines << QStringLiteral("and %1 more").arg(pasted.badLineCount - pasted.badLines.size());
        }
        if (pasted.overLimit > 0)
            lines << QStringLiteral("%1 addresses were not added: the list holds at most %2 monitors.")
                         .arg(pasted.overLimit)
                         .arg(MonitorSet::maxMonitors);
        auto *box = new QMessageBox(QMessageBox::Warning, applicationTitle(), lines.join(u'\n'), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("PasteProblemsBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    });
    dialog->show();
}
