/*
 * Builds the dialog for pasting addresses: a caption, a text box that does not wrap lines and is
 * cut to longestPaste characters, and Add and Cancel buttons that accept and reject the dialog.
 * text() returns the box's whole text as it stands.
 */
#include "app/paste_addresses_dialog.h"

#include "app/application_title.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A pasted list bigger than this is no list of addresses; the box takes no
// more, so a stray paste of a file cannot stall the window.
constexpr int longestPaste = 4 * 1024 * 1024;
} // namespace

PasteAddressesDialog::PasteAddressesDialog(QWidget *parent)
    : QDialog(parent)
    , box_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("PasteAddressesDialog"));
    setWindowTitle(applicationTitle());
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(
        QStringLiteral("Addresses to add, one a line. Each becomes a monitor with the selected one's settings."), this);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves the focus on to the buttons instead of typing a tab into the list.
    box_->setTabChangesFocus(true);
    box_->setPlaceholderText(QStringLiteral("shop.example\nhttps://api.example/health"));
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
        // Everything from position longestPaste to the end is removed. For example, a paste of
        // five million characters keeps only its first 4,194,304.
        if (box_->document()->characterCount() > longestPaste) {
            QTextCursor cursor(box_->document());
            cursor.setPosition(longestPaste);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    });
    layout->addWidget(box_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // AcceptRole makes Add emit accepted(), which closes the dialog through accept().
    QPushButton *add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add->setObjectName(QStringLiteral("PasteAddButton"));
    // Add is the default button, so Enter triggers it when the focus is outside the box. Inside
    // the box, Enter starts a new line.
    add->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(460, 320);
}

QString PasteAddressesDialog::text() const
{
    return box_->toPlainText();
}
