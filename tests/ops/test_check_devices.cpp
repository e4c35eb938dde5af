// The commissioning check's lines for the two vendor libraries, through the recording stand-ins in
// the executable's folder: what it says for each library the site may have, and that it asks the
// card reader's library which reader it chose instead of choosing one itself.
#include "ops/DeviceChecks.h"
#include "tests/support/KioskFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class DeviceCheckTest : public KioskFixture
{
protected:
    void SetUp() override { qputenv("KELVORA_USB14M_LOG", usbLog().toLocal8Bit()); }

    void TearDown() override
    {
        for (const char* name :
             {"KELVORA_USB14M_LOG", "KELVORA_USB14M_OPEN", "KELVORA_USB14M_READER"})
            qunsetenv(name);
    }

    QString usbLog() const { return m_dir.path() + QStringLiteral("/usb14m.log"); }
    QStringList usbCalls() const { return readFile(usbLog()).split(u'\n', Qt::SkipEmptyParts); }

    // An executable's folder of its own for each case: a library stays loaded once loaded, so
    // each build is loaded from a path of its own. `built` names a file under the build tree
    // ("tests/fakes/mxio/full/MXIO.so"), or nothing for a folder without the library.
    QString laneWith(const QString& built)
    {
        const QString folder = m_dir.path() + QStringLiteral("/lane%1/").arg(++m_lanes);
        QDir().mkpath(folder);
        if (!built.isEmpty()) {
            EXPECT_TRUE(
                QFile::link(buildDir() + u'/' + built, folder + QFileInfo(built).fileName()));
        }
        return folder;
    }

private:
    int m_lanes = 0;
};

TEST_F(DeviceCheckTest, TheCardReaderLineNamesTheReaderTheLibraryChose)
{
    const struct
    {
        const char* name;
        const char* build; // the recording library's build, or nullptr for none
        const char* port;
        const char* opens; // KELVORA_USB14M_OPEN
        const char* line;
        QStringList calls;
    } cases[] = {
        {"the library chooses",
         "full",
         "ACR122",
         "1",
         "OK   Config.ini [KartOkuyucu] Port: \"ACR122\" picks the reader \"ACS ACR122U PICC "
         "Interface 00 00\"",
         {QStringLiteral("USB14M_CommOpen ACR122"), QStringLiteral("USB14M_ChosenReader")}},
        {"a library that cannot name it",
         "nochosen",
         "ACR122",
         "1",
         "OK   Config.ini [KartOkuyucu] Port: \"ACR122\" opens a reader; USB14MLib.so cannot "
         "name it (it has no USB14M_ChosenReader)",
         {QStringLiteral("USB14M_CommOpen ACR122")}},
        {"no reader opens",
         "full",
         "ACR122",
         "0",
         "FAIL Config.ini [KartOkuyucu] Port: USB14MLib.so opens no reader for \"ACR122\": no "
         "reader's name contains it, or pcscd does not run (`pcsc_scan` lists the readers)",
         {QStringLiteral("USB14M_CommOpen ACR122")}},
        {"an empty port",
         "full",
         "",
         "1",
         "FAIL Config.ini [KartOkuyucu] Port: empty; the kiosk opens no reader without it",
         {}},
        {"no open",
         "noopen",
         "ACR122",
         "1",
         "FAIL Config.ini [KartOkuyucu] Port: {app}USB14MLib.so cannot be loaded or lacks "
         "USB14M_CommOpen",
         {}},
        {"no library",
         nullptr,
         "ACR122",
         "1",
         "FAIL Config.ini [KartOkuyucu] Port: {app}USB14MLib.so cannot be loaded or lacks "
         "USB14M_CommOpen",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(usbLog());
        const QString lane = laneWith(c.build ? QStringLiteral("tests/fakes/usb14m/%1/USB14MLib.so")
                                                    .arg(QString::fromLatin1(c.build))
                                              : QString());
        qputenv("KELVORA_USB14M_OPEN", c.opens);
        qputenv("KELVORA_USB14M_READER", "ACS ACR122U PICC Interface 00 00");

        const CheckLine line =
            DeviceChecks::cardReader(lane, QString::fromUtf8(c.port), QStringLiteral("0"));

        EXPECT_EQ(line.text(), QString::fromUtf8(c.line).replace(QStringLiteral("{app}"), lane));
        EXPECT_EQ(usbCalls(), c.calls);
    }
}

TEST_F(DeviceCheckTest, AKeyboardReaderLeavesTheLibraryAlone)
{
    const QString lane = laneWith(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));

    EXPECT_EQ(DeviceChecks::cardReader(lane, QStringLiteral("ACR122"), QStringLiteral("1")).text(),
              QStringLiteral("OK   Config.ini [KartOkuyucu] Port: not used: with "
                             "KeyboardEmulation=1 the card reader types into the kiosk's window"));
    EXPECT_EQ(usbCalls(), QStringList());
}

TEST_F(DeviceCheckTest, TheIoModuleLineForEachLibrary)
{
    const struct
    {
        const char* build;
        const char* line;
    } cases[] = {
        {"full", "OK   I/O module: 10.1.2.3:5020 answered a read of its outputs"},
        {"noconnect", "FAIL I/O module: {app}MXIO.so lacks one of MXEIO_Init, MXEIO_Connect and "
                      "MXEIO_CheckConnection"},
        {"nocheck", "FAIL I/O module: {app}MXIO.so lacks one of MXEIO_Init, MXEIO_Connect and "
                    "MXEIO_CheckConnection"},
        {nullptr, "FAIL I/O module: {app}MXIO.so cannot be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build ? c.build : "no library");
        const QString lane = laneWith(
            c.build
                ? QStringLiteral("tests/fakes/mxio/%1/MXIO.so").arg(QString::fromLatin1(c.build))
                : QString());

        EXPECT_EQ(DeviceChecks::ioModule(lane, QStringLiteral("10.1.2.3"), 5020, 1500).text(),
                  QString::fromUtf8(c.line).replace(QStringLiteral("{app}"), lane));
    }
}

} // namespace
