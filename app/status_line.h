#pragma once
// StatusLine: one value of the status band. Its box is small and the texts
// it shows are not (a server's words, a file's path): it wraps them into the
// lines it has, ends the last one with "…" when more is left, and then
// carries the whole text in its tooltip and in "Copy". The text is always
// plain: a server's words never become markup.
#include <QLabel>

class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    // The whole text; line breaks (LF or CR LF) start new lines.
    void setFullText(const QString &text);
    const QString &fullText() const { return full_; }
    // Whether the box shows less than the whole text (wrapped, it may show
    // the whole text on other lines than the text's own).
    bool cut() const { return cut_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    QString full_;
    bool cut_ = false;
};
