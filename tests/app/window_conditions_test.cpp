// The "Conditions…" box with the real window offscreen: rows built from the
// menus become the monitor's Condition and Degraded keys, the text view and
// the rows carry the very same strings, a condition that cannot be read is
// refused where it is typed, and "Try it" checks a scripted server on
// loopback and shows what each condition saw.
#include "app/condition_row.h"
#include "app/condition_section.h"
#include "app/condition_text_parts.h"
#include "app/conditions_dialog.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "tests/app/window_monitors.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using Server = ScriptedServer;

namespace {

// Each test gets its own temporary directory and window. The window is built lazily, by open() or
// by the first openBox(), so a test can call writeSettings first and the window reads that file
// when it is constructed.
class WindowConditions : public ::testing::Test
{
protected:
    // The window is constructed with this path, so any settings a test needs must be written here
    // before open() or openBox() first runs.
    QString iniPath() const { return dir.file(QStringLiteral("corvane.ini")); }

    // Truncates the file, so the contents a test passes are the whole settings file the window
    // will load.
    void writeSettings(const QByteArray &contents)
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    // Shows the window so that isVisible() checks on the box and its rows reflect real visibility
    // rather than an unshown widget tree.
    void open()
    {
        form = std::make_unique<TForm1>(iniPath());
        form->show();
    }

    // Reuses a window the test already opened, so settings written earlier stay in effect. The
    // button click opens the box, and the pointer comes from the window itself; the tests check it
    // against nullptr before using it.
    ConditionsDialog *openBox()
    {
        if (!form)
            open();
        form->conditionsButton->click();
        return form->conditionsDialog();
    }

    // The spy is attached before close() so a closed signal emitted during close() itself is
    // already counted. The count check covers that case, and the wait covers a later emission for
    // up to five seconds.
    bool closeAndWait()
    {
        QSignalSpy closed(form.get(), &TForm1::closed);
        form->close();
        return closed.count() > 0 || closed.wait(5000);
    }

    // An unreadable file yields an empty array, so the contains() checks that follow fail instead
    // of reading a missing file.
    QByteArray saved() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Reads what the running monitor holds, which is what OK applied, not what the settings file
    // says.
    const MonitorSettings &monitor() const { return windowtest::runner(*form).settings(); }

    // A box still open at the end is rejected while the window still exists, because the form
    // member is destroyed right after this.
    void TearDown() override
    {
        if (form && form->conditionsDialog())
            form->conditionsDialog()->reject();
    }

    // Members are destroyed in reverse order, so the form goes first while the directory holding
    // its settings file still exists.
    TestDir dir;
    std::unique_ptr<TForm1> form;
};

// The value kind is picked by the item's data (the enum as an int) and the operator by its visible
// text. If findText finds nothing it returns -1, and setCurrentIndex(-1) leaves the operator menu
// with no current item. The argument is set even when empty, for kinds that take none.
void choose(ConditionRow *row, ConditionValueKind kind, const QString &argument, const QString &op,
            const QString &operand)
{
    row->valueBox()->setCurrentIndex(row->valueBox()->findData(static_cast<int>(kind)));
    row->argumentBox()->setText(argument);
    row->operatorBox()->setCurrentIndex(row->operatorBox()->findText(op));
    row->operandBox()->setText(operand);
}

TEST_F(WindowConditions, RowsFromTheMenusBecomeTheMonitorsKeysInTheSavedFile)
{
    // No settings were written, so the box starts with no up rows and OK enabled, since an empty
    // list is acceptable.
    ConditionsDialog *box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Conditions of localhost"));
    EXPECT_TRUE(box->upSection()->rows().isEmpty());
    EXPECT_TRUE(box->okButton()->isEnabled());

    // Each click appends an empty row, so rows()[0] and rows()[1] follow click order.
    box->upSection()->addButton()->click();
    box->upSection()->addButton()->click();
    box->slowSection()->addButton()->click();
    // The path argument "status" is written after a dot, giving "[BODY].status".
    choose(box->upSection()->rows()[0], ConditionValueKind::BodyPath, QStringLiteral("status"), QStringLiteral("=="),
           QStringLiteral("UP"));
    choose(box->upSection()->rows()[1], ConditionValueKind::Status, {}, QStringLiteral("=="),
           QStringLiteral("any(200, 204)"));
    choose(box->slowSection()->rows()[0], ConditionValueKind::ResponseTime, {}, QStringLiteral(">"),
           QStringLiteral("800"));
    EXPECT_TRUE(box->okButton()->isEnabled()) << box->problem().toStdString();
    box->okButton()->click();

    // OK applies the rows to the running monitor at once, in row order: up rows become conditions
    // and slow rows become degraded.
    EXPECT_EQ(monitor().conditions, QStringList({"[BODY].status == UP", "[STATUS] == any(200, 204)"}));
    EXPECT_EQ(monitor().degraded, QStringList({"[RESPONSE_TIME] > 800"}));
    EXPECT_EQ(form->conditionsText->fullText(), QStringLiteral("2 conditions for up, 1 for slow."));
    EXPECT_TRUE(windowtest::runner(*form).conditionsError().isEmpty());
    // The keys are only checked in the file after the window has closed, since the file is read
    // once closing has finished.
    ASSERT_TRUE(closeAndWait());
    const QByteArray file = saved();
    // Up rows are numbered from 1 in row order, one key per line. With exactly two rows there is
    // no Condition3 key.
    EXPECT_TRUE(file.contains("Condition1=[BODY].status == UP\nCondition2=[STATUS] == any(200, 204)\n")) << file.data();
    EXPECT_TRUE(file.contains("Degraded1=[RESPONSE_TIME] > 800\n")) << file.data();
    EXPECT_FALSE(file.contains("Condition3="));
}

TEST_F(WindowConditions, CancelLeavesTheConditionsAsTheyWere)
{
    // Only one up condition and no Degraded key are loaded, so after the box is cancelled the
    // degraded list must still be empty.
    writeSettings("[Corvane]\nCondition1=[STATUS] == 200\n");
    ConditionsDialog *box = openBox();
    ASSERT_EQ(box->upSection()->rows().size(), 1);
    box->upSection()->rows()[0]->operandBox()->setText(QStringLiteral("500"));
    box->slowSection()->addButton()->click();
    // reject discards both the edited operand and the added slow row; the monitor keeps what it
    // loaded.
    box->reject();
    EXPECT_EQ(monitor().conditions, QStringList({"[STATUS] == 200"}));
    EXPECT_TRUE(monitor().degraded.isEmpty());
}

// Each entry of the menus, as the row writes it: every one is a condition
// the program reads.
struct MenuRow
{
    // Becomes the test name suffix through the instantiation's name generator.
    const char *name;
    ConditionValueKind value;
    // Empty for kinds that take no argument; choose still sets it.
    const char *argument;
    const char *op;
    const char *operand;
    // The exact string the row's text() must return for these menu choices.
    const char *written;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const MenuRow &row, std::ostream *os)
{
    *os << row.name;
}

// No fixture state is needed: each case builds a lone row with no window.
class ConditionRowMenus : public ::testing::TestWithParam<MenuRow>
{
};

TEST_P(ConditionRowMenus, WriteAConditionTheProgramReads)
{
    const MenuRow &row = GetParam();
    // The row is never shown, so visibility is checked with isVisibleTo(&widget), which reports
    // whether a child would be visible once the row is shown.
    ConditionRow widget;
    choose(&widget, row.value, QString::fromUtf8(row.argument), QString::fromUtf8(row.op),
           QString::fromUtf8(row.operand));
    EXPECT_EQ(widget.text(), QString::fromUtf8(row.written));
    EXPECT_EQ(widget.error(), QString());
    // Every menu entry is written by the menus themselves, so none falls back to the typed field.
    EXPECT_FALSE(widget.showsTypedText());
    EXPECT_FALSE(widget.message()->isVisibleTo(&widget));
    // The argument field appears exactly for the kinds conditionValueTakesArgument names.
    EXPECT_EQ(widget.argumentBox()->isVisibleTo(&widget), conditionValueTakesArgument(row.value));
    EXPECT_EQ(widget.mark()->accessibleName(), QStringLiteral("The condition can be read."));
}

// The path cases show how the argument is joined. "items[0].name" gets a dot after [BODY].
// "[0].id" starts with a bracket and gets none, giving "[BODY][0].id". ".status" already has its
// dot and gets no second one. For length, an empty argument gives "len([BODY])" and "items" gives
// "len([BODY].items)".
INSTANTIATE_TEST_SUITE_P(
    Values, ConditionRowMenus,
    ::testing::Values(
        MenuRow{"Status", ConditionValueKind::Status, "", "==", "200", "[STATUS] == 200"},
        MenuRow{"StatusRange", ConditionValueKind::Status, "", "==", "200-299", "[STATUS] == 200-299"},
        MenuRow{"ResponseTime", ConditionValueKind::ResponseTime, "", "<", "300", "[RESPONSE_TIME] < 300"},
        MenuRow{"Keyword", ConditionValueKind::Body, "", "!contains", "\"Database error\"",
                "[BODY] !contains \"Database error\""},
        MenuRow{"Pattern", ConditionValueKind::Body, "", "matches", "\"^\\d+ items$\"",
                "[BODY] matches \"^\\d+ items$\""},
        MenuRow{"JsonPath", ConditionValueKind::BodyPath, "items[0].name", "==", "\"a \\\"b\\\"\"",
                "[BODY].items[0].name == \"a \\\"b\\\"\""},
        MenuRow{"JsonPathFromAnArray", ConditionValueKind::BodyPath, "[0].id", ">=", "1", "[BODY][0].id >= 1"},
        MenuRow{"JsonPathTypedWithItsDot", ConditionValueKind::BodyPath, ".status", "!=", "DOWN",
                "[BODY].status != DOWN"},
        MenuRow{"LengthOfAPath", ConditionValueKind::BodyLength, "items", ">", "0", "len([BODY].items) > 0"},
        MenuRow{"LengthOfTheBody", ConditionValueKind::BodyLength, "", "<=", "1024", "len([BODY]) <= 1024"},
        MenuRow{"Header", ConditionValueKind::Header, "Content-Type", "contains", "json",
                "[HEADER:Content-Type] contains json"},
        MenuRow{"Certificate", ConditionValueKind::CertificateExpiration, "", ">", "14",
                "[CERTIFICATE_EXPIRATION] > 14"},
        MenuRow{"Connected", ConditionValueKind::Connected, "", "==", "true", "[CONNECTED] == true"}),
    [](const ::testing::TestParamInfo<MenuRow> &row) { return std::string(row.param.name); });

// A string goes into a row and comes out as it went in, in the menus when
// they write it exactly, and as typed otherwise.
struct TypedString
{
    // Becomes the test name suffix; the test at the text view also matches entries by this name.
    const char *name;
    const char *text;
    // True when setText should land in the menus; false when the row must keep the string in its
    // typed field.
    bool inMenus;
};

void PrintTo(const TypedString &row, std::ostream *os)
{
    *os << row.name;
}

class ConditionRowStrings : public ::testing::TestWithParam<TypedString>
{
};

// Whichever way the row shows it, text() must return the string exactly, and the typed field and
// the operand field are never shown together.
TEST_P(ConditionRowStrings, ComeBackUnchanged)
{
    const TypedString &row = GetParam();
    const QString text = QString::fromUtf8(row.text);
    ConditionRow widget;
    widget.setText(text);
    EXPECT_EQ(widget.showsTypedText(), !row.inMenus);
    EXPECT_EQ(widget.text(), text);
    EXPECT_EQ(widget.typedBox()->isVisibleTo(&widget), !row.inMenus);
    EXPECT_EQ(widget.operandBox()->isVisibleTo(&widget), row.inMenus);
}

// Kept at namespace scope so the text-view test reuses these strings. The false entries are ones
// the menus cannot write exactly: lower case, missing or doubled blanks, blanks inside len(), an
// unknown value, non-condition text. That test leaves out only UnknownValue and NotACondition and
// expects OK to accept the rest, so those rest are still readable conditions.
const TypedString typedStrings[] = {
    {"JsonPath", "[BODY].status == UP", true},
    {"AnyOf", "[STATUS] == any(200, 204, 301)", true},
    {"QuotedWithQuotes", "[BODY] contains \"say \\\"hi\\\"\"", true},
    {"QuotedWithBlanks", "[BODY].message !contains \"Database error\"", true},
    {"Header", "[HEADER:X-Ok] != no", true},
    {"Pattern", "[BODY] !matches \"(a+)+$\"", true},
    {"LowerCase", "[status] == 200", false},
    {"NoBlanks", "[STATUS]==200", false},
    {"TwoBlanks", "[BODY].a  == 1", false},
    {"LengthWithBlanks", "len( [BODY].a ) > 1", false},
    {"UnknownValue", "[UPTIME] > 3", false},
    {"NotACondition", "anything at all", false},
};

// Each array entry becomes one case, named by its name field.
INSTANTIATE_TEST_SUITE_P(Strings, ConditionRowStrings, ::testing::ValuesIn(typedStrings),
                         [](const ::testing::TestParamInfo<TypedString> &row) { return std::string(row.param.name); });

// "As typed" in the value menu turns the row's condition into one field to
// edit by hand; a menu entry takes a typed condition back into the menus
// when they can write it.
TEST(ConditionRowValueMenu, AsTypedAndBackKeepTheCondition)
{
    // The row is first filled through the menus, so switching to typed text must carry their
    // condition over.
    ConditionRow row;
    choose(&row, ConditionValueKind::BodyPath, QStringLiteral("status"), QStringLiteral("=="), QStringLiteral("UP"));
    // Uses the last entry of the value menu as the typed choice, so that entry must stay last.
    row.valueBox()->setCurrentIndex(row.valueBox()->count() - 1);
    ASSERT_TRUE(row.showsTypedText());
    EXPECT_EQ(row.typedBox()->text(), QStringLiteral("[BODY].status == UP"));
    EXPECT_EQ(row.text(), QStringLiteral("[BODY].status == UP"));

    // The typed text is what gets carried back: choosing Status parses "[STATUS] != 503" into
    // operator "!=" and operand "503", not the earlier body path.
    row.typedBox()->setText(QStringLiteral("[STATUS] != 503"));
    row.valueBox()->setCurrentIndex(row.valueBox()->findData(static_cast<int>(ConditionValueKind::Status)));
    EXPECT_FALSE(row.showsTypedText());
    EXPECT_EQ(row.operatorBox()->currentText(), QStringLiteral("!="));
    EXPECT_EQ(row.operandBox()->text(), QStringLiteral("503"));
    EXPECT_EQ(row.text(), QStringLiteral("[STATUS] != 503"));
    EXPECT_TRUE(row.error().isEmpty());
}

// A condition longer than the parser takes is refused, and the row still
// gives it back whole: the box never cuts what the file holds.
TEST(ConditionRowLength, ATooLongConditionIsRefusedAndKeptWhole)
{
    // One prefix the menus can write and one they cannot, so the limit holds for both the menu
    // path and the typed path. Each prefix is 16 characters, so the text is 16 + 2100 = 2116
    // characters, over the 2000 limit.
    for (const QString &prefix : {QStringLiteral("[BODY] contains "), QStringLiteral("[body] contains ")}) {
        const QString text = prefix + QString(2100, u'x');
        ConditionRow row;
        row.setText(text);
        EXPECT_EQ(row.text(), text);
        EXPECT_TRUE(row.error().contains(QStringLiteral("at most 2000 characters"))) << row.error().toStdString();
    }
}

TEST_F(WindowConditions, TheTextViewAndTheRowsCarryTheVeryStrings)
{
    writeSettings("[Corvane]\nCondition1=[STATUS] == 200\nDegraded1=[RESPONSE_TIME] > 800\n");
    ConditionsDialog *box = openBox();
    // Index 1 is the text view and index 0 the rows. Opening the text view fills each section's
    // text from its loaded rows, one condition per line.
    box->views()->setCurrentIndex(1);
    EXPECT_EQ(box->upText()->toPlainText(), QStringLiteral("[STATUS] == 200"));
    EXPECT_EQ(box->slowText()->toPlainText(), QStringLiteral("[RESPONSE_TIME] > 800"));

    // Collects the ten readable strings, including the ones only the typed field can hold.
    QStringList up;
    for (const TypedString &row : typedStrings) {
        if (QByteArrayView(row.name) != "NotACondition" && QByteArrayView(row.name) != "UnknownValue")
            up << QString::fromUtf8(row.text);
    }
    // Blank lines and the blanks around a line do not count.
    box->upText()->setPlainText(QStringLiteral("  ") + up.join(QStringLiteral("\n\n")) + QStringLiteral("\n"));
    // Replaces the loaded slow condition with two lines, the second a body path.
    box->slowText()->setPlainText(QStringLiteral("[RESPONSE_TIME] > 800\n[BODY].load >= 0.9"));
    // When OK is disabled, problem() gives the reason, printed on failure.
    EXPECT_TRUE(box->okButton()->isEnabled()) << box->problem().toStdString();

    // Back in the rows view, each line becomes one row in order. The first, "[BODY].status == UP",
    // lands in the menus, so its operand field is shown holding "UP".
    box->views()->setCurrentIndex(0);
    ASSERT_EQ(box->upSection()->rows().size(), up.size());
    EXPECT_EQ(box->upSection()->texts(), up);
    EXPECT_TRUE(box->upSection()->rows()[0]->operandBox()->isVisible());
    EXPECT_EQ(box->upSection()->rows()[0]->operandBox()->text(), QStringLiteral("UP"));
    EXPECT_EQ(box->slowSection()->texts(), QStringList({"[RESPONSE_TIME] > 800", "[BODY].load >= 0.9"}));

    // The text is rebuilt from the rows, joined by single newlines, so the leading blanks and
    // blank lines typed earlier are gone.
    box->views()->setCurrentIndex(1);
    EXPECT_EQ(box->upText()->toPlainText(), up.join(u'\n'));
    box->okButton()->click();
    // The strings reach the monitor unchanged, so "[STATUS]==200" keeps its missing blanks.
    EXPECT_EQ(monitor().conditions, up);
    EXPECT_EQ(monitor().degraded, QStringList({"[RESPONSE_TIME] > 800", "[BODY].load >= 0.9"}));
}

// A condition that cannot be read says what and where in its row, and OK
// says why it is refused until the row is put right.
struct BadRow
{
    const char *name;
    const char *text;
    // The exact message the row, its mark and the box's problem text must all carry.
    const char *error;
};

void PrintTo(const BadRow &row, std::ostream *os)
{
    *os << row.name;
}

// Combines the window fixture with a parameter, so each bad string is tried in a real box.
class WindowConditionsBadRow : public WindowConditions, public ::testing::WithParamInterface<BadRow>
{
};

TEST_P(WindowConditionsBadRow, SaysWhereAndRefusesOk)
{
    const BadRow &row = GetParam();
    ConditionsDialog *box = openBox();
    // An empty slow row exists too, yet the problem reported below names the up row.
    box->slowSection()->addButton()->click();
    // addRow with a string returns the new row, already judged.
    ConditionRow *bad = box->upSection()->addRow(QString::fromUtf8(row.text));
    const QString error = QString::fromUtf8(row.error);
    EXPECT_EQ(bad->error(), error);
    EXPECT_TRUE(bad->message()->isVisible());
    EXPECT_EQ(bad->message()->text(), error);
    EXPECT_EQ(bad->mark()->accessibleName(), QStringLiteral("The condition cannot be read. ") + error);
    EXPECT_FALSE(box->okButton()->isEnabled());
    EXPECT_FALSE(box->tryButton()->isEnabled());
    // The problem names the section and the row counted from 1, and OK's tooltip repeats it.
    EXPECT_EQ(box->problemText()->text(), QStringLiteral("Up, condition 1: ") + error);
    EXPECT_EQ(box->okButton()->toolTip(), box->problemText()->text());

    // The text view refuses it too, naming its line.
    box->views()->setCurrentIndex(1);
    // In the text view the same error is placed by line number instead of row number.
    EXPECT_FALSE(box->okButton()->isEnabled());
    EXPECT_EQ(box->problemText()->text(), QStringLiteral("Up, line 1: ") + error);

    // Replacing the whole text with a readable line clears the problem and enables OK again.
    box->upText()->setPlainText(QStringLiteral("[STATUS] == 200"));
    EXPECT_TRUE(box->okButton()->isEnabled());
    EXPECT_TRUE(box->problemText()->text().isEmpty());
}

// Columns count from 1. "[BODY].status ==" is 16 characters, so column 17 is just past its end,
// where the operand was due. In "[STATUS] == 299-200" the range starts at column 13. In "[BODY]
// contains Database error", "Database" ends at column 24 and "error" starts at column 26, the
// unexpected text.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowConditionsBadRow,
    ::testing::Values(BadRow{"NoOperand", "[BODY].status ==", "Column 17: expected an operand after the operator."},
                      BadRow{"BackwardRange", "[STATUS] == 299-200",
                             "Column 13: a range runs from its low end to its high end, such as 200-299."},
                      BadRow{"UnknownValue", "[UPTIME] > 3", "Column 1: unknown value \"[UPTIME]\"."},
                      BadRow{"BlanksUnquoted", "[BODY] contains Database error",
                             "Column 26: unexpected text after the operand; put a text with blanks in quotes."}),
    [](const ::testing::TestParamInfo<BadRow> &row) { return std::string(row.param.name); });

TEST_F(WindowConditions, TheRowsStopAtTheirLimitAndTheTextSaysWhy)
{
    ConditionsDialog *box = openBox();
    // Filling the slow section to its limit disables its add button, and removing one row enables
    // it again.
    for (int i = 0; i < ConditionsDialog::maxSlowConditions; ++i)
        box->slowSection()->addButton()->click();
    EXPECT_EQ(box->slowSection()->rows().size(), ConditionsDialog::maxSlowConditions);
    EXPECT_FALSE(box->slowSection()->addButton()->isEnabled());
    box->slowSection()->rows().back()->removeButton()->click();
    EXPECT_TRUE(box->slowSection()->addButton()->isEnabled());

    box->views()->setCurrentIndex(1);
    QStringList lines;
    // The loop runs to maxConditions inclusive, one line past the limit; the expected message
    // reads 20 and 21, with lines "[STATUS] != 500" through "!= 520".
    for (int i = 0; i <= ConditionsDialog::maxConditions; ++i)
        lines << QStringLiteral("[STATUS] != %1").arg(500 + i);
    box->upText()->setPlainText(lines.join(u'\n'));
    EXPECT_FALSE(box->okButton()->isEnabled());
    EXPECT_EQ(box->problemText()->text(),
              QStringLiteral("Up when all of these hold takes at most 20 conditions; the text has 21."));
    // The rows cannot hold them: the text stays on top.
    box->views()->setCurrentIndex(0);
    // Switching to the rows is refused: the view stays on the text and the text is kept as typed.
    EXPECT_EQ(box->views()->currentIndex(), 1);
    EXPECT_EQ(box->upText()->toPlainText(), lines.join(u'\n'));
}

// A monitor loaded stopped for a condition it cannot read: the box shows
// the row at fault, and once it is put right the monitor starts again.
TEST_F(WindowConditions, PuttingAnUnreadableConditionRightLetsTheMonitorStart)
{
    // Condition2 uses a single "=", which cannot be read; the window still loads and its summary
    // says so.
    writeSettings("[Corvane]\nCondition1=[STATUS] == 200\nCondition2=[STATUS] = 200\n");
    open();
    EXPECT_TRUE(form->conditionsText->fullText().startsWith(QStringLiteral("Condition2 cannot be read")));
    form->btnStart->click();
    // Start does not begin checking while a loaded condition cannot be read.
    EXPECT_FALSE(windowtest::checking(*form));

    ConditionsDialog *box = openBox();
    ASSERT_EQ(box->upSection()->rows().size(), 2);
    ConditionRow *bad = box->upSection()->rows()[1];
    // The loaded but unreadable condition opens in the typed field, and OK starts disabled because
    // of it.
    EXPECT_TRUE(bad->showsTypedText());
    EXPECT_FALSE(box->okButton()->isEnabled());
    // Only the bad row is corrected; OK then clears the monitor's error, so Start begins checking.
    bad->typedBox()->setText(QStringLiteral("[STATUS] == 204"));
    ASSERT_TRUE(box->okButton()->isEnabled());
    box->okButton()->click();

    EXPECT_TRUE(windowtest::runner(*form).conditionsError().isEmpty());
    EXPECT_EQ(form->conditionsText->fullText(), QStringLiteral("2 conditions for up, 0 for slow."));
    form->btnStart->click();
    EXPECT_TRUE(windowtest::checking(*form));
}

// "Try it" against a scripted server: the check's own outcome, then each
// condition with what it saw.
struct TrialRow
{
    const char *name;
    // The raw bytes the scripted server sends back, status line and headers included.
    std::string answer;
    QStringList up;
    QStringList slow;
    // Up and slow conditions are listed one per line; the outcome text must contain this string.
    const char *outcome; // within the outcome's lines
    // One state per condition, up conditions first and then slow, in the order of the results
    // list.
    QStringList states;
    QStringList seen; // how each condition's "Seen" begins
};

void PrintTo(const TrialRow &row, std::ostream *os)
{
    *os << row.name;
}

class WindowConditionsTrial : public WindowConditions, public ::testing::WithParamInterface<TrialRow>
{
};

// Content-Length is the body's byte count from std::string::size, so the client reads exactly the
// body.
std::string jsonAnswer(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

TEST_P(WindowConditionsTrial, ShowsEachConditionWithWhatItSaw)
{
    const TrialRow &row = GetParam();
    // The server reads one request and sends the row's answer.
    Server web({{Server::readRequest(), Server::send(row.answer)}});
    open();
    // The check's URL comes from the window's address field, which points at the scripted server.
    form->Edit1->setText(web.urlText(QStringLiteral("/health")));
    ConditionsDialog *box = openBox();
    box->views()->setCurrentIndex(1);
    box->upText()->setPlainText(row.up.join(u'\n'));
    box->slowText()->setPlainText(row.slow.join(u'\n'));

    // The spy is attached before the click so a result shown quickly is not missed.
    QSignalSpy shown(box, &ConditionsDialog::trialShown);
    box->tryButton()->click();
    EXPECT_FALSE(box->tryButton()->isEnabled()) << "one check at a time";
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_TRUE(box->tryButton()->isEnabled());
    // The first 17 bytes are "GET /health HTTP/", which shows the path came from the address
    // field.
    EXPECT_EQ(web.received(0).substr(0, 17), "GET /health HTTP/");

    EXPECT_TRUE(box->trialOutcome()->text().contains(QString::fromUtf8(row.outcome)))
        << box->trialOutcome()->text().toStdString();
    EXPECT_TRUE(box->trialOutcome()->text().contains(QStringLiteral("Response time: ")));
    EXPECT_TRUE(box->trialOutcome()->text().contains(QStringLiteral("HTTP status: ")));
    QTreeWidget *results = box->trialResults();
    // One results item per condition, up then slow, matching the concatenated list built below.
    ASSERT_EQ(results->topLevelItemCount(), row.states.size());
    QStringList conditions = row.up;
    conditions << row.slow;
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = results->topLevelItem(i);
        EXPECT_EQ(item->text(0), conditions[i]);
        EXPECT_EQ(item->text(1), row.states[i]) << i;
        EXPECT_TRUE(item->text(2).startsWith(row.seen[i])) << i << ": " << item->text(2).toStdString();
    }
    // Nothing of it went into the monitor.
    EXPECT_FALSE(windowtest::runner(*form).monitor().lastResult());
}

// In the first case the body says DOWN, so the second condition fails and the outcome names it
// with what it saw. The third is still judged and holds, uptime is absent so it cannot be
// evaluated, and the slow condition is not judged after the failure. With a 404 and no status
// condition, the body condition is never judged. In the last case every up condition holds, the
// first slow one holds and marks the check slow, and the header one does not hold. Response time
// is matched only by "was ", since its value varies.
INSTANTIATE_TEST_SUITE_P(Answers, WindowConditionsTrial,
                         ::testing::Values(TrialRow{"HeldFailedAndMissing",
                                                    jsonAnswer(R"({"status":"DOWN","checks":[{"db":"ok"}]})"),
                                                    {"[STATUS] == 200", "[BODY].status == UP",
                                                     "[BODY].checks[0].db == ok", "[BODY].uptime > 3"},
                                                    {"[RESPONSE_TIME] >= 0"},
                                                    "Down: Condition failed: [BODY].status == UP (was \"DOWN\")",
                                                    {"holds", "fails", "holds", "could not be evaluated", "not judged"},
                                                    {"was 200", "was \"DOWN\"", "was \"ok\"",
                                                     "the body has no [BODY].uptime",
                                                     "the check failed before this condition"}},
                                           TrialRow{"TheStatusFailsFirst",
                                                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                                                    {"[BODY] contains ok"},
                                                    {},
                                                    "404 Not Found",
                                                    {"not judged"},
                                                    {"the check failed before this condition"}},
                                           TrialRow{"Slow",
                                                    jsonAnswer(R"({"status":"UP"})"),
                                                    {"[BODY].status == UP"},
                                                    {"[RESPONSE_TIME] >= 0", "[HEADER:Content-Type] contains xml"},
                                                    "Slow: [RESPONSE_TIME] >= 0 (was ",
                                                    {"holds", "holds: slow", "does not hold"},
                                                    {"was \"UP\"", "was ", "was \"application/json\""}}),
                         [](const ::testing::TestParamInfo<TrialRow> &row) { return std::string(row.param.name); });

// Closing the box while its check is under way ends the check: the
// connection is closed and no result comes to a box that is gone.
TEST_F(WindowConditions, ClosingTheBoxAbandonsItsCheck)
{
    // It reads the request and answers nothing, listening for the close.
    Server web({{Server::readRequest()}});
    // The window is opened first so the address can be set before the box starts a check.
    open();
    form->Edit1->setText(web.urlText(QStringLiteral("/slow")));
    // A QPointer becomes null when the box is deleted, which the check after the deferred deletes
    // relies on.
    QPointer<ConditionsDialog> box = openBox();
    box->tryButton()->click();
    // Waiting for the server to see the connection makes sure the check is under way before the
    // box closes.
    ASSERT_TRUE(web.waitForConnections(1));
    box->reject();
    // Delivers pending deferred deletions so a box removed by deleteLater is actually deleted
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    // The window forgets the box once it is gone.
    EXPECT_EQ(form->conditionsDialog(), nullptr);
    // Connection 0 is the box's check; the server sees it closed rather than left open.
    EXPECT_TRUE(web.waitForClientClose(0));
    // The window is free again: a second box opens.
    EXPECT_NE(openBox(), nullptr);
}

} // namespace
