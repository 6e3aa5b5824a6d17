#include "mail/mail_charset.h"

#include <cerrno>
#include <iconv.h>

namespace corvane {

MailCharset mailCharsetFor(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        if (locale.territory() == QLocale::China)
            return {"GB2312", EncodedWordMode::B};
        return {"Big5", EncodedWordMode::B};
    case QLocale::Japanese:
        return {"ISO-2022-JP", EncodedWordMode::B};
    case QLocale::Korean:
        return {"EUC-KR", EncodedWordMode::B};
    default:
        return {"ISO-8859-1", EncodedWordMode::Q};
    }
}

MailCharset utf8Like(const MailCharset &charset)
{
    return {"UTF-8", charset.mode};
}

namespace {

// One iconv conversion, start to end; nothing on any failure.
std::optional<QByteArray> runIconv(const QByteArray &input, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as (iconv_t)-1; there is no other way to ask.
    if (cd == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
        return std::nullopt;

    QByteArray out(input.size() * 4 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    size_t used = 0;
    bool ok = true;
    // The second pass (null input) writes a stateful set's return to ASCII.
    for (bool flushing = false;;) {
        char *outPtr = out.data() + used;
        size_t outLeft = static_cast<size_t>(out.size()) - used;
        const size_t rc
            = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft) : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = static_cast<size_t>(outPtr - out.data());
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false; // EILSEQ or EINVAL: a character the set cannot hold
            break;
        }
        if (flushing)
            break;
        flushing = true;
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(used));
    return out;
}

} // namespace

std::optional<QByteArray> convertToCharset(const QString &text, const QByteArray &charset)
{
    if (charset == "UTF-8")
        return text.toUtf8();
    return runIconv(text.toUtf8(), charset.constData(), "UTF-8");
}

std::optional<QString> convertFromCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const auto utf8 = runIconv(bytes, "UTF-8", charset.constData());
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

QString widenHalfWidthKatakana(const QString &text)
{
    const auto isHalfWidthKana = [](QChar c) { return c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F; };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!isHalfWidthKana(text[i])) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isHalfWidthKana(text[end]))
            ++end;
        // Compatibility composition maps each to its full-width form and
        // joins a voiced or semi-voiced mark to the letter before it.
        out += text.mid(i, end - i).normalized(QString::NormalizationForm_KC);
        i = end;
    }
    return out;
}

} // namespace corvane
