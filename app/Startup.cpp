// How the kiosk comes up and goes down: window creation reads the settings, the first showing
// starts the devices in a fixed order, destruction releases the I/O library.
#include "app/MainForm.h"
#include "site/SettingsTable.h"

#include "platform/MessageDialog.h"
#include "screen/KioskLabel.h"

#include "KelvoraVersion.h"

#include <QDir>
#include <QFileInfo>

void TfMain::FormCreate()
{
    // Set before any setting is read, and with its trailing slash, because databaseIniPath()
    // appends the file name directly: /opt/k/kiosk gives /opt/k/ and then /opt/k/Database.ini.
    m_settings.AppDir = QFileInfo(platform.executablePath).absolutePath() + u'/';
    QDir().mkpath(m_settings.AppDir + QStringLiteral("BiletTipiResim"));

    // An error that escapes one of these reads ends FormCreate at the constructor's runGuarded,
    // which keeps its message in m_creationError. Whatever was not yet read stays at its initial
    // value.
    m_settings.FKartOkuyuPort = readSetting(Settings::cardReaderPort());
    m_settings.FKartOkuyucuKeyboardEmulation = readFlag(Settings::keyboardEmulation());
    m_settings.FBarkodOkuyucuPort = readSetting(Settings::scannerPort());
    m_settings.FTurnikeIp = readSetting(Settings::ioAddress());
    m_settings.FTurnikePort = readSetting(Settings::ioPort());
    m_settings.FTurnikeTimeOut = readSetting(Settings::ioTimeout());
    m_settings.FTurnikeId = readSetting(Settings::turnstileId());
    m_settings.FKartBeklemeSn = readSetting(Settings::holdSeconds());
    m_settings.PhotoDir = readSetting(Settings::photoFolder());
    m_settings.FSKTarihiKonum = readSetting(Settings::datePosition());

    lblTunikeID->setText(QStringLiteral("Tamsolo #") + m_settings.FTurnikeId);
    reportUnusableSettings();
}

void TfMain::FormShow()
{
    PrepareConnection();
    resetIdleCount();
    if (settings().FTurnikeId.isEmpty()) {
        // An empty number has two causes: FormCreate ended before reading it, or the setting
        // itself is empty. The journal is told which.
        if (m_creationError)
            laneReport.startRefused(*m_creationError);
        else
            laneReport.turnstileNumberMissing(configIniPath());
        // The box runs its own event loop, so the close is queued only after it returns; queued
        // earlier, it would be delivered while the message is still up.
        platform.messageDialog->show(this, ApplicationTitle,
                                     QStringLiteral("Lütfen Turkine Id tanımını yapın."));
        // The program ends on the next turn of the event loop, as the application was asked to.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    laneReport.started({QStringLiteral(KELVORA_VERSION), settings().FTurnikeId}, isTestMode(),
                       LaneMetrics::fileFromEnvironment(), platform.clock);
    arrangeAttractScreen();
    watchDatabaseLink();
    loadTurnstileLibrary();
    openCardReader();
    openBarcodePort();
    startDeviceSearch();
    QFont prompt = cxLabel2->font();
    prompt.setPointSize(24);
    cxLabel2->setFont(prompt);
    // An error here is not caught locally as the sound's is: it ends FormShow, and as m_shown is
    // already set, no later showing connects the turnstile.
    m_settings.AdminMode = readFlag(Settings::adminMode());
    if (settings().AdminMode)
        showServiceControls();
    readSoundSetting();
    if (settings().SoundOn)
        startOutcomeSounds();
    ConnectTurnstile();
}

// Called from the destructor's body, so the members still exist, but outside runGuarded.
void TfMain::FormDestroy()
{
    laneReport.ended();
    releaseTurnstileLibrary();
}
