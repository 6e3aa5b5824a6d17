// The "Send e-mail to:" text read into recipients, as tables of inputs.
#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"
#include "mail/recipient_list.h"

#include <gtest/gtest.h>

using corvane::MailAddress;
using corvane::parseRecipientList;

namespace {

struct RecipientCase
{
    const char *text;
    QList<MailAddress> expected;
};

void PrintTo(const RecipientCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

} // namespace

void PrintTo(const MailAddress &a, std::ostream *os)
{
    *os << '{' << a.name.toStdString() << " <" << a.address.toStdString() << ">}";
}

namespace {

class RecipientListTest : public testing::TestWithParam<RecipientCase>
{
};

TEST_P(RecipientListTest, ReadsRecipientsInOrder)
{
    EXPECT_EQ(parseRecipientList(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

MailAddress addr(const char *address, const char *name = "")
{
    return {QString::fromUtf8(name), QString::fromUtf8(address)};
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecipientListTest,
    testing::Values(
        RecipientCase{"", {}}, RecipientCase{"   \t ", {}}, RecipientCase{"a@example.org", {addr("a@example.org")}},
        RecipientCase{"  a@example.org  ", {addr("a@example.org")}},
        RecipientCase{"a@example.org,b@example.org", {addr("a@example.org"), addr("b@example.org")}},
        RecipientCase{" a@example.org ; b@example.org ", {addr("a@example.org"), addr("b@example.org")}},
        RecipientCase{"a@x.org, b@x.org; c@x.org", {addr("a@x.org"), addr("b@x.org"), addr("c@x.org")}},
        // Blank entries and trailing separators give nothing.
        RecipientCase{"a@x.org,, ,b@x.org,", {addr("a@x.org"), addr("b@x.org")}}, RecipientCase{";;", {}},
        // Display names, quoted or not, with blanks around them removed.
        RecipientCase{"John Smith <john@x.org>", {addr("john@x.org", "John Smith")}},
        RecipientCase{"  \"Smith, John\"  <john@x.org>", {addr("john@x.org", "Smith, John")}},
        RecipientCase{"\"Smith; John\" <john@x.org>; b@x.org", {addr("john@x.org", "Smith; John"), addr("b@x.org")}},
        RecipientCase{"\" padded \" <p@x.org>", {addr("p@x.org", " padded ")}},
        RecipientCase{"\"say \\\"hi\\\"\" <q@x.org>", {addr("q@x.org", "say \"hi\"")}},
        RecipientCase{"<only@x.org>", {addr("only@x.org")}},
        // A backslash outside quotes protects a separator too.
        RecipientCase{"Smith\\, John <j@x.org>", {addr("j@x.org", "Smith, John")}},
        // Comments go from both the name and the address.
        RecipientCase{"a@x.org (office)", {addr("a@x.org")}},
        RecipientCase{"John (work, main) <j@x.org>, b@x.org", {addr("j@x.org", "John"), addr("b@x.org")}},
        RecipientCase{"<j(nested (deep) comment)@x.org>", {addr("j@x.org")}},
        // Blanks around dots inside angle brackets go.
        RecipientCase{"<john . smith@x . org>", {addr("john.smith@x.org")}},
        // A group: its name goes, its list ends at the ";".
        RecipientCase{"Team: a@x.org, b@x.org; c@x.org", {addr("a@x.org"), addr("b@x.org"), addr("c@x.org")}},
        RecipientCase{"Undisclosed recipients:;", {}},
        // Text after the closing ">" other than an "@" is ignored.
        RecipientCase{"<a@x.org> trailing", {addr("a@x.org")}},
        // An entry with no name and no address is kept only when a ";" ends it.
        RecipientCase{"(just a comment), a@x.org", {addr("a@x.org")}},
        RecipientCase{"(just a comment); a@x.org", {addr(""), addr("a@x.org")}},
        // Non-ASCII names and an unclosed bracket.
        RecipientCase{"Jörg Müller <jm@x.org>", {addr("jm@x.org", "Jörg Müller")}},
        RecipientCase{"Open <a@x.org", {addr("a@x.org", "Open")}},
        RecipientCase{"trailing backslash\\", {addr("trailing backslash")}}));

TEST(RecipientListErrors, AtSignAfterClosingBracketIsOutsideAddress)
{
    for (const char *text : {"<a@x.org>@y", "Name <a@x.org> x@y", "b@x.org, <a@x.org>@"}) {
        try {
            parseRecipientList(QString::fromUtf8(text));
            ADD_FAILURE() << "no error for " << text;
        } catch (const MailError &e) {
            EXPECT_STREQ(e.what(), "@ Outside address") << text;
            EXPECT_EQ(e.code(), corvane::MailFailureKind::OutsideAddress) << text;
        }
    }
}

TEST(RecipientListErrors, AtSignInCommentOrQuotesAfterBracketIsFine)
{
    EXPECT_EQ(parseRecipientList(QStringLiteral("<a@x.org> (me@home)")), QList<MailAddress>{addr("a@x.org")});
    EXPECT_EQ(parseRecipientList(QStringLiteral("<a@x.org> \"x@y\"")), QList<MailAddress>{addr("a@x.org")});
}

} // namespace
