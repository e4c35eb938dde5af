// How a statement reaches the ODBC driver: a call of one procedure with its arguments by name
// becomes the ODBC call, which the driver sends as one remote procedure call; anything else goes
// as written.
#include "platform/OdbcStatementText.h"

#include <gtest/gtest.h>

namespace {

struct StatementCase
{
    const char* statement;
    const char* forDriver;
};

TEST(OdbcStatementTextTest, OnlyAPlainProcedureCallBecomesTheOdbcCall)
{
    const StatementCase cases[] = {
        {"exec SP_PORTAL_TOUR_READPASS \r\n  @DATE = ?,\r\n\t@TURNSTILENO = ?,\r\n"
         "\t@TICKETID = ?,\r\n\t@CARDID  = ?  ",
         "{call SP_PORTAL_TOUR_READPASS(?,?,?,?)}"},
        {"EXECUTE dbo.[Read Pass] @A=?", "{call dbo.[Read Pass](?)}"},
        {"exec P @A = ?, @B = 5", "exec P @A = ?, @B = 5"},
        {"exec P @A = ?; drop table T", "exec P @A = ?; drop table T"},
        {"exec P ?, ?", "exec P ?, ?"},
        {"exec P", "exec P"},
        {"SELECT TOP 1 PRT.ID FROM T WHERE PRG.CARDNO = ?",
         "SELECT TOP 1 PRT.ID FROM T WHERE PRG.CARDNO = ?"},
        {"SELECT 1", "SELECT 1"},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(OdbcStatementText::forDriver(QString::fromLatin1(c.statement)),
                  QString::fromLatin1(c.forDriver));
    }
}

} // namespace
