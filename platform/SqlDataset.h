// A dataset on a SqlConnection: a command with named, typed parameters (":NAME" markers), and the
// first row of its answer read by field name. The reading rules are the ones the kiosk relies on:
// NULL or no row reads as 0 or empty text; date-times read as regional text; GUIDs read as
// braced upper-case text.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class SqlConnection;

enum class ParamType
{
    DateTime,
    SmallInt,
    Guid,
    AnsiString
};
enum class FieldType
{
    Boolean,
    Word,    // unsigned 16 bits
    Integer, // signed 32 bits
    Text,
    DateTime,
    Bytes,
    Guid
};

struct SqlParameter
{
    QString name;
    ParamType type;
    int size = 0;
    QVariant value; // null QVariant: SQL NULL
};

// The first row of an answer: column name (as the server sent it) to value; null QVariant for NULL.
struct SqlAnswer
{
    QStringList columns;
    QList<QMetaType> columnTypes; // one per column when the driver reports them, else empty
    std::optional<QVariantMap> firstRow;
};

class SqlDataset
{
public:
    SqlDataset(QString name, SqlConnection& connection);
    virtual ~SqlDataset() = default;

    const QString& name() const { return m_name; }

    void setCommandText(const QString& text) { m_commandText = text; }
    const QString& commandText() const { return m_commandText; }

    void addParameter(const QString& name, ParamType type, int size = 0);
    // A null QVariant sets the parameter to NULL.
    void setParameter(const QString& name, const QVariant& value);
    QVariant parameter(const QString& name) const;
    bool parameterIsNull(const QString& name) const;

    void addField(const QString& name, FieldType type);

    // At most this long for the whole statement, a cancel that the server never acknowledges
    // included. Without a limit the connection's command time-out applies to the answer.
    void setTimeLimit(int seconds) { m_timeLimitSeconds = seconds; }

    // Does nothing when already open. Otherwise runs beforeOpen, connects when needed, runs the
    // command, checks the declared fields, then runs afterOpen. Throws KioskError.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    bool hasRow() const { return m_open && m_answer.firstRow.has_value(); }

    int fieldInt(const QString& name) const;
    QString fieldText(const QString& name) const;
    QString fieldDateText(const QString& name) const; // the date part only, for a date box
    QByteArray fieldBytes(const QString& name) const;
    bool fieldIsNull(const QString& name) const;

    std::function<void()> beforeOpen;
    std::function<void()> afterOpen;
    // Runs whenever the current row changes (open, close), like a data source feeding bound
    // controls.
    std::function<void()> dataChanged;

protected:
    // Runs the statement (":NAME" markers already replaced by "?") with the parameters in marker
    // order and returns the first row of the first result set. Throws KioskError. Each value
    // already has its declared type: QDateTime, short, the braced GUID text or a QString, and a
    // NULL is a null QVariant of that type.
    virtual SqlAnswer run(const QString& statement, const QList<SqlParameter>& parameters) = 0;

    SqlConnection& connection() { return m_connection; }
    std::optional<int> timeLimitSeconds() const { return m_timeLimitSeconds; }

private:
    struct Field
    {
        QString name;
        FieldType type;
    };

    qsizetype parameterIndex(const QString& name) const;
    const Field& findField(const QString& name) const;
    QVariant fieldValue(const QString& name) const;
    void checkFields(const SqlAnswer& answer) const;
    void notifyDataChanged();

    QString m_name;
    SqlConnection& m_connection;
    QString m_commandText;
    QList<SqlParameter> m_parameters;
    QList<Field> m_fields;
    bool m_open = false;
    SqlAnswer m_answer;
    std::optional<int> m_timeLimitSeconds;
};

// Splits a command text with ":NAME" markers into the statement with "?" markers and the names in
// the order they stand. Quoted text ('...') is left alone.
struct BoundStatement
{
    QString statement;
    QStringList markerNames;
};
BoundStatement bindMarkers(const QString& commandText);
