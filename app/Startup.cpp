// How the kiosk comes up and goes down: window creation reads the settings, the first showing
// starts the devices in a fixed order, destruction releases the I/O library.
#include "app/MainForm.h"
#include "app/SettingDefaults.h"

#include "platform/MessageDialog.h"
#include "screen/KioskLabel.h"

#include "KelvoraVersion.h"

#include <QDir>
#include <QFileInfo>

QString defaultTurnstileAddress()
{
    return QStringLiteral("192.168.1.100");
}

QString defaultPhotoFolder()
{
#ifdef _WIN32
    return QStringLiteral("\\\\fotosrv\\Fotograflar\\");
#else
    return QStringLiteral("/srv/fotograflar/");
#endif
}

void TfMain::FormCreate()
{
    m_settings.AppDir = QFileInfo(platform.executablePath).absolutePath() + u'/';
    QDir().mkpath(m_settings.AppDir + QStringLiteral("BiletTipiResim"));

    m_settings.FKartOkuyuPort =
        ReadParam(QStringLiteral("KartOkuyucu"), QStringLiteral("Port"), QStringLiteral("COM3"));
    m_settings.FKartOkuyucuKeyboardEmulation =
        ReadParam(QStringLiteral("KartOkuyucu"), QStringLiteral("KeyboardEmulation"), false);
    m_settings.FBarkodOkuyucuPort =
        ReadParam(QStringLiteral("BarkodOkuyucu"), QStringLiteral("Port"), QStringLiteral("COM1"));
    m_settings.FTurnikeIp =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("IP"), defaultTurnstileAddress());
    m_settings.FTurnikePort =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("Port"), QStringLiteral("502"));
    m_settings.FTurnikeTimeOut =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("TimeOut"), QStringLiteral("5000"));
    m_settings.FTurnikeId = ReadParam(QStringLiteral("Turnike"), QStringLiteral("ID"), QString());
    m_settings.FKartBeklemeSn =
        ReadParam2(QStringLiteral("Turnike"),
                   QStringLiteral("Kartli Gecis Resim Blekleme Suresi(sn)"), QStringLiteral("2"));
    m_settings.PhotoDir =
        ReadParam2(QStringLiteral("Turnike"), QStringLiteral("Resim Dizini"), defaultPhotoFolder());
    m_settings.FSKTarihiKonum = ReadParam2(
        QStringLiteral("Turnike"),
        QStringLiteral("SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"), QStringLiteral("1"));

    lblTunikeID->setText(QStringLiteral("Tamsolo #") + m_settings.FTurnikeId);
    reportUnusableSettings();
}

void TfMain::FormShow()
{
    PrepareConnection();
    resetIdleCount();
    if (settings().FTurnikeId.isEmpty()) {
        laneReport.turnstileNumberMissing(configIniPath());
        platform.messageDialog->show(this, ApplicationTitle,
                                     QStringLiteral("Lütfen Turkine Id tanımını yapın."));
        // The program ends on the next turn of the event loop, as the application was asked to.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    laneReport.started({QStringLiteral(KELVORA_VERSION), settings().FTurnikeId}, isTestMode(),
                       LaneMetrics::fileFromEnvironment(), platform.clock);
    arrangeAttractScreen();
    loadTurnstileLibrary();
    openCardReader();
    openBarcodePort();
    switchOn(tmrDeviceSearch);
    QFont prompt = cxLabel2->font();
    prompt.setPointSize(24);
    cxLabel2->setFont(prompt);
    if (ReadParam(QStringLiteral("Genel"), QStringLiteral("AdminMode"), false))
        showServiceControls();
    ConnectTurnstile();
}

void TfMain::FormDestroy()
{
    laneReport.ended();
    releaseTurnstileLibrary();
}
