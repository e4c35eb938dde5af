/*
 * Connections and datasets here do no I/O: they log what they are asked in one FakeDatabase and
 * take their outcome from its fields. A connect logs its string, runs the hook, then fails or
 * opens. A run logs its call, then a prepared failure wins over the answer function, which wins
 * over the built-in answers. Because logging comes first, failed attempts are in the logs too.
 */
#include "tests/support/FakeDatabase.h"

#include "platform/KioskError.h"

namespace {

const char* const ReadPassColumns[] = {
    "SUCCESS",     "MESSAGEID", "MESSAGE",  "GUESTTYPE", "GUESTNAME",  "GUESTSURNAME",
    "PRODUCTNAME", "VALIDFROM", "VALIDTO",  "FOTOURL",   "PNRNO",      "ISLOCAL",
    "LIGHTCODE",   "BIRTHDATE", "GUESTUID", "MARKETID",  "TTYPEIMGURL"};

} // namespace

QVariant DatasetCall::parameter(const QString& name) const
{
    for (const SqlParameter& p : parameters) {
        if (p.name == name)
            return p.value;
    }
    // A marker text instead of an invalid value, so a test can tell a parameter that was not bound
    // from one bound to NULL.
    return QStringLiteral("<not bound>");
}

SqlAnswer FakeDatabase::readPassAnswer(const QVariantMap& values)
{
    SqlAnswer answer;
    QVariantMap row;
    for (const char* column : ReadPassColumns) {
        const QString name = QString::fromLatin1(column);
        answer.columns << name;
        // A column missing from values gets an invalid QVariant, standing for NULL; a key that is
        // not one of the columns is dropped.
        row.insert(name, values.value(name));
    }
    answer.firstRow = row;
    return answer;
}

SqlAnswer FakeDatabase::noRow(const QStringList& columns)
{
    SqlAnswer answer;
    answer.columns = columns;
    return answer;
}

SqlAnswer FakeDatabase::photoAnswer(const QByteArray& photo, const QString& uid)
{
    SqlAnswer answer;
    answer.columns =
        QStringList{QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")};
    answer.firstRow =
        QVariantMap{{QStringLiteral("ID"), 1},
                    {QStringLiteral("PHOTO"), photo.isNull() ? QVariant() : QVariant(photo)},
                    {QStringLiteral("UID"), uid}};
    return answer;
}

void FakeConnection::openLink()
{
    m_database.connectionStrings << connectionString();
    // Runs before the failure check, so the hook can still set connectFailure for this same
    // attempt.
    if (m_database.onConnect)
        m_database.onConnect();
    if (!m_database.connectFailure.isEmpty())
        throw KioskError(m_database.connectFailure);
    m_open = true;
}

std::unique_ptr<SqlDataset> FakeConnection::newDataset(const QString& name)
{
    return std::make_unique<FakeDataset>(name, *this, m_database);
}

void FakeConnection::closeLink()
{
    m_open = false;
    ++m_database.disconnects;
}

SqlAnswer FakeDataset::run(const QString& statement, const QList<SqlParameter>& parameters)
{
    DatasetCall call{name(), statement, parameters, timeLimitSeconds()};
    m_database.calls.push_back(call);
    if (!m_database.failNextRun.isEmpty()) {
        // Copied before the fields are cleared; the clearing makes the failure strike once.
        const KioskError failure(m_database.failNextRun, m_database.failNextRunKind);
        m_database.failNextRun.clear();
        m_database.failNextRunKind = KioskError::Kind::General;
        throw failure;
    }
    if (m_database.answer)
        return m_database.answer(call);
    if (name() == QLatin1String("Q"))
        return FakeDatabase::readPassAnswer({});
    return FakeDatabase::noRow(
        {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
}
