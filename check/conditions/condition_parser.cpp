/*
 * Parses one condition string by recursive descent over a single cursor into the text, filling a
 * Condition with its value, operator and operand, then checking that the three fit together.
 * Parser reads strictly left to right: parse() calls value(), conditionOperator() and operand() in
 * that order, each advancing pos_, with blanks skipped between them. Any error throws ParseError
 * at the 0-based position where it was found. parseCondition() refuses over-long text before
 * parsing, and catches the error to turn it into a 1-based column and a message.
 */
#include "check/conditions/condition_parser.h"

#include "check/conditions/bounded_regex.h"
#include "check/conditions/condition_messages.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

namespace M = ConditionMessages;

// Thrown inside the parser only; parseCondition() turns it into its result.
struct ParseError
{
    // Offset of the offending character, counted from 0; parseCondition() adds 1 to report a
    // column.
    qsizetype position; // from 0
    QString what;
};

// RFC 9110 section 5.6.2: a field name is a token.
bool isTokenChar(QChar c)
{
    // Anything outside printable ASCII is refused first, so isLetterOrNumber() below admits only
    // ASCII letters and digits.
    if (c.unicode() > 0x7E || c.unicode() <= 0x20)
        return false;
    return c.isLetterOrNumber() || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

class Parser
{
public:
    explicit Parser(const QString &text)
        : text_(text)
    {
    }

    Condition parse()
    {
        skipBlanks();
        if (atEnd())
            fail(pos_, M::empty());
        Condition condition;
        const qsizetype first = pos_;
        condition.value = value();
        skipBlanks();
        const qsizetype opAt = pos_;
        QString opText;
        condition.op = conditionOperator(opText);
        skipBlanks();
        const qsizetype operandAt = pos_;
        // Checked here so that "[STATUS] ==" reports the missing operand at the text's end.
        if (atEnd())
            fail(pos_, M::expectedOperand());
        condition.operand = operand(condition.op);
        skipBlanks();
        if (!atEnd())
            fail(pos_, M::extraText());
        // Runs only once the whole text is read, so a syntax error anywhere wins over a mismatch
        // of kinds.
        check(condition, opText, opAt, operandAt);
        // Keeps the user's spelling and inner spacing: "  [STATUS]  ==  200  " is stored as
        // "[STATUS]  ==  200".
        condition.text = text_.mid(first).trimmed();
        return condition;
    }

private:
    [[noreturn]] static void fail(qsizetype position, QString what) { throw ParseError{position, std::move(what)}; }

    bool atEnd() const { return pos_ >= text_.size(); }
    // At the end this returns a null QChar, which equals none of the characters the parser
    // compares with, so callers need not test atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    void skipBlanks()
    {
        while (!atEnd() && text_[pos_].isSpace())
            ++pos_;
    }
    // Compares in place without moving pos_, in any letter case, so "LEN(" and "Any(" match too.
    bool startsWith(QLatin1String word) const
    {
        return QStringView(text_).mid(pos_).startsWith(word, Qt::CaseInsensitive);
    }

    ConditionValue value()
    {
        // Blanks are allowed inside the parentheses, as in "len( [BODY].items )"; both errors
        // point at the "l" of len(.
        if (startsWith(QLatin1String("len("))) {
            const qsizetype at = pos_;
            pos_ += 4;
            skipBlanks();
            ConditionValue inner = placeholder();
            if (inner.subject != ConditionSubject::Body)
                fail(at, M::lengthOnlyOfBody());
            skipBlanks();
            if (peek() != QLatin1Char(')'))
                fail(at, M::unclosedLength());
            ++pos_;
            // The subject stays Body; only the length flag marks that the length of what the path
            // finds is wanted.
            inner.length = true;
            return inner;
        }
        return placeholder();
    }

    ConditionValue placeholder()
    {
        if (peek() != QLatin1Char('['))
            fail(pos_, M::expectedValue());
        const qsizetype open = pos_;
        // The first "]" after the "[" ends the name, so a name cannot hold "]" itself.
        const qsizetype close = text_.indexOf(QLatin1Char(']'), open);
        if (close < 0)
            fail(open, M::unclosedValue());
        const QString name = text_.mid(open + 1, close - open - 1);
        pos_ = close + 1;
        ConditionValue result;
        static const std::array<std::pair<QLatin1String, ConditionSubject>, 5> plain{{
            {QLatin1String("STATUS"), ConditionSubject::Status},
            {QLatin1String("RESPONSE_TIME"), ConditionSubject::ResponseTime},
            {QLatin1String("BODY"), ConditionSubject::Body},
            {QLatin1String("CERTIFICATE_EXPIRATION"), ConditionSubject::CertificateExpiration},
            {QLatin1String("CONNECTED"), ConditionSubject::Connected},
        }};
        bool known = false;
        for (const auto &[word, subject] : plain) {
            if (name.compare(word, Qt::CaseInsensitive) == 0) {
                result.subject = subject;
                known = true;
            }
        }
        // Tried only when no plain name matched; mid(7) drops "HEADER:" and the blanks around the
        // name, so "[header: Content-Type ]" names "Content-Type".
        if (!known && name.startsWith(QLatin1String("HEADER:"), Qt::CaseInsensitive)) {
            result.subject = ConditionSubject::Header;
            result.header = name.mid(7).trimmed();
            if (result.header.isEmpty())
                fail(open, M::headerWithoutName());
            for (const QChar c : std::as_const(result.header)) {
                if (!isTokenChar(c))
                    fail(open, M::badHeaderName());
            }
            known = true;
        }
        if (!known)
            fail(open, M::unknownValue(QLatin1Char('[') + name + QLatin1Char(']')));
        // A path must follow the "]" with no blank between: in "[BODY] .a" the "." is left for
        // conditionOperator(), which fails.
        if (peek() == QLatin1Char('.') || peek() == QLatin1Char('[')) {
            if (result.subject != ConditionSubject::Body)
                fail(pos_, M::pathOnlyAfterBody());
            result.path = path();
        }
        return result;
    }

    JsonPath path()
    {
        JsonPath steps;
        while (peek() == QLatin1Char('.') || peek() == QLatin1Char('[')) {
            const qsizetype at = pos_;
            // Tested before each step, so a path holds at most kMaxJsonPathSteps steps and the
            // error points at the first step too many.
            if (std::ssize(steps) == kMaxJsonPathSteps)
                fail(at, M::pathTooLong(kMaxJsonPathSteps));
            if (text_[pos_++] == QLatin1Char('.')) {
                const qsizetype start = pos_;
                // A member name runs to a blank or one of . [ ] ) — the ")" lets "len([BODY].a)"
                // end the name before its parenthesis. There is no quoting, so names cannot hold
                // these characters.
                while (!atEnd() && !text_[pos_].isSpace() && !QStringView(u".[])").contains(text_[pos_]))
                    ++pos_;
                if (pos_ == start)
                    fail(at, M::emptyPathStep());
                steps.emplace_back(text_.mid(start, pos_ - start));
            } else {
                const qsizetype start = pos_;
                // isDigit() alone also accepts digits of other scripts; the < 0x80 test keeps
                // ASCII 0-9 only.
                while (!atEnd() && text_[pos_].isDigit() && text_[pos_].unicode() < 0x80)
                    ++pos_;
                // Empty brackets, a sign, a missing "]" or more than 9 digits fail; 9 digits keep
                // the index below 10^9. "[0012]" reads as index 12.
                if (pos_ == start || peek() != QLatin1Char(']') || pos_ - start > 9)
                    fail(at, M::badIndex());
                steps.emplace_back(text_.mid(start, pos_ - start).toLongLong());
                ++pos_;
            }
        }
        return steps;
    }

    ConditionOperator conditionOperator(QString &opText)
    {
        // The longest spelling that stands there wins, so "<=" is not read as "<".
        const ConditionOperatorSpelling *found = nullptr;
        for (const ConditionOperatorSpelling &candidate : conditionOperatorSpellings) {
            const QLatin1String spelling(candidate.text.data(), static_cast<qsizetype>(candidate.text.size()));
            // A candidate is taken only when strictly longer than the one found, so of two
            // spellings of equal length the earlier in the table stays.
            if (!startsWith(spelling) || (found && found->text.size() >= candidate.text.size()))
                continue;
            const qsizetype after = pos_ + spelling.size();
            // A word operator stands apart: "containsX" is none.
            const bool word = spelling.back() >= 'a' && spelling.back() <= 'z';
            // A word operator at the very end is accepted here; parse() then fails with
            // expectedOperand().
            if (word && after < text_.size() && !text_[after].isSpace())
                continue;
            // "==" is not "=" twice, and "<>" or "=<" are no operators.
            if (!word && after < text_.size() && QStringView(u"=<>!").contains(text_[after]))
                continue;
            found = &candidate;
        }
        if (!found)
            fail(pos_, M::expectedOperator());
        // opText is the table's spelling whatever case was typed, so messages quote the operator
        // in one form.
        opText = QString::fromLatin1(found->text.data(), static_cast<qsizetype>(found->text.size()));
        pos_ += opText.size();
        return found->op;
    }

    ConditionOperand operand(ConditionOperator op)
    {
        // any( is recognized after every operator, so a pattern that begins with "any(" is read as
        // a list, which check() then refuses.
        if (startsWith(QLatin1String("any(")))
            return anyOf();
        // A pattern is the one operand read as it stands.
        const bool pattern = op == ConditionOperator::Matches || op == ConditionOperator::NotMatches;
        // With no stops a bare operand runs to the next blank, so "200)" keeps its ")".
        return scalar(u"", pattern);
    }

    ConditionOperand anyOf()
    {
        const qsizetype open = pos_;
        pos_ += 4;
        ConditionOperand result;
        result.kind = OperandKind::Any;
        while (true) {
            skipBlanks();
            if (atEnd())
                fail(open, M::unclosedAny());
            // Catches "any()", "any(,1)" and "any(1,,2)", pointing at the "," or ")" where an item
            // was wanted.
            if (peek() == QLatin1Char(',') || peek() == QLatin1Char(')'))
                fail(pos_, M::emptyAnyItem());
            // Tested before reading, so the error points at the first item past kMaxAnyItems.
            if (std::ssize(result.items) == kMaxAnyItems)
                fail(pos_, M::tooManyAnyItems(kMaxAnyItems));
            result.items.push_back(scalar(u",)", false));
            skipBlanks();
            if (atEnd())
                fail(open, M::unclosedAny());
            // After an item and its blanks only "," or ")" may come: "any(1 2)" fails with
            // extraText() at the "2".
            const QChar next = text_[pos_++];
            if (next == QLatin1Char(')'))
                return result;
            if (next != QLatin1Char(','))
                fail(pos_ - 1, M::extraText());
        }
    }

    // A quoted text, or a bare run up to a blank or one of `stops`.
    ConditionOperand scalar(QStringView stops, bool pattern)
    {
        ConditionOperand result;
        // A quoted operand is always Text, so "\"200\"" is compared as text, never as a number,
        // boolean or range.
        if (peek() == QLatin1Char('"')) {
            const qsizetype open = pos_++;
            QString text;
            while (true) {
                if (atEnd())
                    fail(open, M::unclosedQuote());
                const QChar c = text_[pos_++];
                if (c == QLatin1Char('"'))
                    break;
                // The backslash is dropped only before a quote; "\d" keeps both characters.
                if (c == QLatin1Char('\\') && peek() == QLatin1Char('"')) {
                    text += QLatin1Char('"');
                    ++pos_;
                    continue;
                }
                text += c;
            }
            result.kind = OperandKind::Text;
            result.text = text;
            return result;
        }
        const qsizetype start = pos_;
        while (!atEnd() && !text_[pos_].isSpace() && !stops.contains(text_[pos_]))
            ++pos_;
        result.text = text_.mid(start, pos_ - start);
        result.kind = OperandKind::Text;
        // A pattern stays Text, so "1-9" or "true" after matches is a pattern and not a range or a
        // boolean.
        if (pattern)
            return result;
        // Tried in this order: boolean, number, range; anything else stays Text, and text is kept
        // for every kind.
        if (result.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || result.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            result.kind = OperandKind::Boolean;
            result.boolean = result.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (const std::optional<double> number = numberOf(result.text)) {
            result.kind = OperandKind::Number;
            result.number = *number;
        } else if (const qsizetype dash = result.text.indexOf(QLatin1Char('-'), 1); dash > 0) {
            const std::optional<double> low = numberOf(result.text.left(dash));
            const std::optional<double> high = numberOf(result.text.mid(dash + 1));
            if (low && high) {
                // Equal ends pass, so "5-5" is a range of one value.
                if (*low > *high)
                    fail(start, M::backwardRange());
                result.kind = OperandKind::Range;
                result.low = *low;
                result.high = *high;
            }
        }
        return result;
    }

    // A decimal number as typed: an optional minus, digits, and an optional
    // fraction. Nothing else (no exponent, hex, "inf" or "nan").
    static std::optional<double> numberOf(QStringView text)
    {
        qsizetype i = 0;
        if (i < text.size() && text[i] == QLatin1Char('-'))
            ++i;
        const qsizetype digits = i;
        while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        if (i == digits)
            return std::nullopt;
        if (i < text.size() && text[i] == QLatin1Char('.')) {
            const qsizetype fraction = ++i;
            while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
                ++i;
            if (i == fraction)
                return std::nullopt;
        }
        if (i != text.size())
            return std::nullopt;
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }

    // What the parts say together: a number compared as a number, a pattern
    // that compiles.
    void check(const Condition &condition, const QString &opText, qsizetype opAt, qsizetype operandAt)
    {
        const ConditionOperand &operand = condition.operand;
        switch (condition.op) {
        case ConditionOperator::Less:
        case ConditionOperator::LessOrEqual:
        case ConditionOperator::Greater:
        case ConditionOperator::GreaterOrEqual:
            // A range or any(...) is refused here; ordering needs a single number.
            if (operand.kind != OperandKind::Number)
                fail(operandAt, M::needsNumber(opText));
            break;
        case ConditionOperator::Contains:
        case ConditionOperator::NotContains:
            // Number and Boolean operands pass, as their typed text is kept: "[BODY] contains 200"
            // looks for the text 200.
            if (operand.kind == OperandKind::Any || operand.kind == OperandKind::Range)
                fail(operandAt, M::needsText(opText));
            break;
        case ConditionOperator::Matches:
        case ConditionOperator::NotMatches: {
            if (operand.kind == OperandKind::Any)
                fail(operandAt, M::needsText(opText));
            // Compiled only to validate; an invalid pattern is reported at its own error offset
            // within the operand.
            const BoundedRegex regex(operand.text);
            if (!regex.valid()) {
                // The pattern's own offset does not count the opening quote.
                const qsizetype quote = text_[operandAt] == QLatin1Char('"') ? 1 : 0;
                fail(operandAt + quote + regex.errorOffset(), M::badPattern(regex.errorText()));
            }
            break;
        }
        case ConditionOperator::Equal:
        case ConditionOperator::NotEqual:
            break;
        }
        // Errors from the switch above come first: "[CONNECTED] < true" reports needsNumber,
        // "[CONNECTED] < 1" reports connectedIsTrueOrFalse at the operator.
        if (condition.value.subject == ConditionSubject::Connected) {
            if ((condition.op != ConditionOperator::Equal && condition.op != ConditionOperator::NotEqual)
                || operand.kind != OperandKind::Boolean)
                fail(opAt, M::connectedIsTrueOrFalse());
        } else if (isNumericValue(condition.value)
                   && (condition.op == ConditionOperator::Equal || condition.op == ConditionOperator::NotEqual)) {
            // For == and != on a value that isNumericValue() accepts, the operand must be a
            // number, a range, or any() of numbers only: "any(200, 204)" passes, while
            // "any(200-299)" fails, since its item is a Range.
            bool numbers = operand.kind == OperandKind::Number || operand.kind == OperandKind::Range;
            if (operand.kind == OperandKind::Any) {
                numbers = true;
                for (const ConditionOperand &item : operand.items)
                    numbers = numbers && item.kind == OperandKind::Number;
            }
            if (!numbers)
                fail(operandAt, M::valueIsNumber());
        }
    }

    // Held by reference: the Parser must not outlive the string it was given, as in
    // parseCondition(), where it lives for one expression.
    const QString &text_;
    qsizetype pos_ = 0;
};

} // namespace

ConditionParse parseCondition(const QString &text)
{
    ConditionParse result;
    // Refused before parsing; the column is the first character past the limit, 2001 for a limit
    // of 2000.
    if (text.size() > kMaxConditionLength) {
        result.column = kMaxConditionLength + 1;
        result.error = M::atColumn(result.column, M::tooLong(kMaxConditionLength));
        return result;
    }
    try {
        result.condition = Parser(text).parse();
    } catch (const ParseError &e) {
        // The 0-based position becomes a 1-based column.
        result.column = e.position + 1;
        result.error = M::atColumn(result.column, e.what);
    }
    return result;
}

} // namespace corvane
