#include "app/status_line.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    // What shows may be cut; a copy takes the whole text.
    auto *copy = new QAction(QStringLiteral("Copy"), this);
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(full_); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void StatusLine::setFullText(const QString &text)
{
    full_ = text;
    full_.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    refit();
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void StatusLine::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void StatusLine::refit()
{
    const QFontMetrics metrics(font());
    const QRect room = contentsRect();
    const int width = std::max(1, room.width());
    const int fittingLines = std::max(1, room.height() / std::max(1, metrics.lineSpacing()));
    // Qt's own line breaking: at word boundaries, inside a word only when
    // one word is wider than the box.
    QStringList wrapped;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : full_.split(u'\n')) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            wrapped << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            wrapped << QString();
    }
    QStringList shown;
    for (qsizetype i = 0; i < wrapped.size() && i < fittingLines; ++i) {
        QString line = wrapped[i];
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        shown << line;
    }
    cut_ = wrapped.size() > fittingLines;
    if (cut_) {
        // The last line that fits carries as much of the rest as it can.
        const QString rest = wrapped.mid(fittingLines - 1).join(u' ');
        shown.back() = metrics.elidedText(rest.simplified() + QStringLiteral(" …"), Qt::ElideRight, width);
    }
    for (QString &line : shown) {
        // Rounding inside the layout may leave a line a pixel too wide.
        if (metrics.horizontalAdvance(line) > width) {
            line = metrics.elidedText(line, Qt::ElideRight, width);
            cut_ = true;
        }
    }
    setText(shown.join(u'\n'));
    setToolTip(cut_ ? QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(full_.toHtmlEscaped()) : QString());
}
