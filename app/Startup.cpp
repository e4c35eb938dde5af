// How the kiosk comes up and goes down: window creation reads the settings, the first showing
// starts the devices in a fixed order, destruction releases the I/O library.
#include "app/MainForm.h"
#include "app/SettingDefaults.h"

#include "platform/MessageDialog.h"
#include "platform/VendorLibrary.h"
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
    AppDir = QFileInfo(platform.executablePath).absolutePath() + u'/';
    QDir().mkpath(AppDir + QStringLiteral("BiletTipiResim"));

    FKartOkuyuPort =
        ReadParam(QStringLiteral("KartOkuyucu"), QStringLiteral("Port"), QStringLiteral("COM3"));
    FKartOkuyucuKeyboardEmulation =
        ReadParam(QStringLiteral("KartOkuyucu"), QStringLiteral("KeyboardEmulation"), false);
    FBarkodOkuyucuPort =
        ReadParam(QStringLiteral("BarkodOkuyucu"), QStringLiteral("Port"), QStringLiteral("COM1"));
    FTurnikeIp =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("IP"), defaultTurnstileAddress());
    FTurnikePort =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("Port"), QStringLiteral("502"));
    FTurnikeTimeOut =
        ReadParam(QStringLiteral("Turnike"), QStringLiteral("TimeOut"), QStringLiteral("5000"));
    FTurnikeId = ReadParam(QStringLiteral("Turnike"), QStringLiteral("ID"), QString());
    FKartBeklemeSn =
        ReadParam2(QStringLiteral("Turnike"),
                   QStringLiteral("Kartli Gecis Resim Blekleme Suresi(sn)"), QStringLiteral("2"));
    PhotoDir =
        ReadParam2(QStringLiteral("Turnike"), QStringLiteral("Resim Dizini"), defaultPhotoFolder());
    FSKTarihiKonum = ReadParam2(QStringLiteral("Turnike"),
                                QStringLiteral("SKTarihi Konumu Resim Uzerinde(1), Aciklamada(2)"),
                                QStringLiteral("1"));

    lblTunikeID->setText(QStringLiteral("Tamsolo #") + FTurnikeId);
    reportUnusableSettings();
}

void TfMain::FormShow()
{
    PrepareConnection();
    FSay = 15;
    if (FTurnikeId.isEmpty()) {
        laneReport.turnstileNumberMissing(configIniPath());
        platform.messageDialog->show(this, ApplicationTitle,
                                     QStringLiteral("Lütfen Turkine Id tanımını yapın."));
        // The program ends on the next turn of the event loop, as the application was asked to.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    laneReport.started({QStringLiteral(KELVORA_VERSION), FTurnikeId}, isTestMode(),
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
    if (TurnikeLibHandle && TurnikeLibHandle->isLoaded())
        TurnikeLibHandle->release();
}
