// A started kiosk with the recording I/O library and a fake database, and one timeline of what
// it did at the turnstile: every library call, every pause and every trace line, in order.
#pragma once

#include "tests/support/KioskFixture.h"

#include "platform/SqlDataset.h"

#include <QFile>
#include <QPlainTextEdit>

// The recording library and note() append to the same file, so a test compares one ordered list
// instead of merging several logs.
class PassFixture : public KioskFixture
{
protected:
    // The variable, the library and both settings files are in place before start(). The pause and
    // trace hooks follow it, and the file is removed last, so a test begins with an empty timeline
    // and not with what starting up recorded.
    void SetUp() override
    {
        qputenv("KELVORA_MXIO_LOG", timelineFile().toLocal8Bit());
        installLibrary(QStringLiteral("tests/fakes/mxio/full/MXIO.so"));
        writeConfig(config());
        writeDatabaseIni(databaseSettings());
        start();
        test.pause->onPause = [this](int ms) { note(QStringLiteral("pause %1").arg(ms)); };
        // The first eight characters of a trace line are cut, so expected lists need not match
        // them. The rest brings its own space: a line that ends in " - before" after the cut is
        // noted as "trace - before".
        QObject::connect(window->Memo1, &QPlainTextEdit::textChanged, window.get(),
                         [this] { note(QStringLiteral("trace") + memoLines().last().mid(8)); });
        QFile::remove(timelineFile());
    }

    // The environment belongs to the whole process, so without this a later test could still be
    // pointed at this fixture's file.
    void TearDown() override { qunsetenv("KELVORA_MXIO_LOG"); }

    // SetUp() calls this and databaseSettings() before start(), so a derived fixture overrides
    // them to start the kiosk with other settings.
    virtual QString config() const
    {
        return QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n");
    }
    virtual QString databaseSettings() const
    {
        // The 2 is in seconds and shows up in the timeline as "pause 2000".
        return QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=2\r\n"
                              "Resim Dizini=") +
               photoDir() + QStringLiteral("\r\n");
    }

    QString photoDir() const { return m_dir.path() + QStringLiteral("/photos/"); }
    QString timelineFile() const { return m_dir.path() + QStringLiteral("/timeline.log"); }

    void note(const QString& line)
    {
        // The file is opened and closed for each line, so the line is written out before the
        // library can append its next one, which keeps the order true.
        QFile file(timelineFile());
        file.open(QIODevice::Append);
        file.write(line.toUtf8() + '\n');
    }

    QStringList timeline() const
    {
        // The last line ends in a newline too, which would otherwise give an empty last entry.
        return readFile(timelineFile()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList writes() const { return timeline().filter(QStringLiteral("DO_Writes")); }

    // Answers every read-pass request with this row, and photo queries with photoRow.
    void answer(const QVariantMap& row, const std::optional<SqlAnswer>& photoRow = std::nullopt)
    {
        // Both rows are captured by copy, since the answer is called long after answer() has
        // returned.
        test.database->answer = [row, photoRow](const DatasetCall& call) {
            if (call.dataset == QLatin1String("Q"))
                return FakeDatabase::readPassAnswer(row);
            if (photoRow)
                return *photoRow;
            // Without a photoRow the query succeeds with its columns but no row, which is not the
            // same as a failed query.
            return FakeDatabase::noRow(
                {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
        };
    }

    std::vector<DatasetCall> callsOf(const QString& dataset) const
    {
        std::vector<DatasetCall> found;
        for (const DatasetCall& call : test.database->calls) {
            if (call.dataset == dataset)
                found.push_back(call);
        }
        return found;
    }
};

// Entries of extra replace those of the same name: passing LIGHTCODE 2 changes the light and
// leaves the rest of the grant as it is.
inline QVariantMap grantRow(const QVariantMap& extra = {})
{
    QVariantMap row{{QStringLiteral("MESSAGEID"), 1},
                    {QStringLiteral("GUESTNAME"), QStringLiteral("Ayşe")},
                    {QStringLiteral("GUESTSURNAME"), QStringLiteral("Çağlayan")},
                    {QStringLiteral("BIRTHDATE"), QDateTime(QDate(1990, 4, 23), QTime(0, 0))},
                    {QStringLiteral("VALIDTO"), QDateTime(QDate(2026, 12, 31), QTime(0, 0))},
                    {QStringLiteral("LIGHTCODE"), 0},
                    {QStringLiteral("MARKETID"), 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// A grant with a photo row, hold time 2 and light code 0, as the timeline records it.
inline QStringList grantWithPhotoAndGreenLight()
{
    return {
        QStringLiteral("trace - before"),
        QStringLiteral("trace - after"),
        QStringLiteral("MXEIO_CheckConnection 1 5000 0"),
        QStringLiteral("DO_Writes 1 1 0 1 0"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 1 1 0"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 2 1 0"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 3 1 0"),
        QStringLiteral("trace - before tunike open"),
        QStringLiteral("pause 15"),
        QStringLiteral("DO_Writes 1 1 3 1 3"),
        QStringLiteral("trace - after tunike open"),
        QStringLiteral("pause 2000"),
        QStringLiteral("pause 1000"),
        QStringLiteral("trace - before light"),
        QStringLiteral("DO_Writes 1 1 0 1 3"),
        QStringLiteral("trace - after light"),
    };
}

// MESSAGEID is 2 here and 1 in grantRow(), and the guest's columns are absent altogether, not
// empty.
inline QVariantMap refusalRow(const QString& message, int lightCode)
{
    return {{QStringLiteral("MESSAGEID"), 2},
            {QStringLiteral("MESSAGE"), message},
            {QStringLiteral("LIGHTCODE"), lightCode}};
}
