#pragma once
// "Paste addresses...": a box for many addresses, one a line. The window
// reads them when the user clicks "Add" (address_list.h).
#include <QDialog>

class QPlainTextEdit;

class PasteAddressesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PasteAddressesDialog(QWidget *parent = nullptr);

    QString text() const;
    QPlainTextEdit *addressBox() const { return box_; }

private:
    QPlainTextEdit *box_;
};
