// The kiosk's one window. It owns every component under its component name; its handlers are
// defined in the folder of their subsystem (app, screen, turnstile, passcheck, readers).
#pragma once

#include "ops/LaneReport.h"
#include "platform/Platform.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class IniFile;
class KioskLabel;
class PictureBox;
class StatusLabel;
class VendorLibrary;

class TfMain : public QWidget
{
public:
    explicit TfMain(Platform platform, QWidget* parent = nullptr);
    ~TfMain() override;

    // Shows the window as the platform asks (centred, or maximised) and runs FormShow once.
    void showKiosk();
    // Keeps the designed layout at its own size, centred in a larger window with the window's
    // background around it, instead of spreading the spare space through the anchors: a screen
    // scaled by a factor keeps the design's proportions.
    void centreDesignedLayout();

    // --- app: start-up, settings, connection set-up ---
    void FormCreate();
    void FormShow();
    void FormDestroy();
    QString ReadParam(const QString& ASection, const QString& AIdent, const QString& ADefault);
    bool ReadParam(const QString& ASection, const QString& AIdent, bool ADefault);
    QString ReadParam2(const QString& ASection, const QString& AIdent, const QString& ADefault);
    static QString EnDeCrypt(const QString& Value);
    void PrepareConnection();
    void dbBeforeConnect();
    bool isTestMode() const;

    // --- screen: elements, layers, timers ---
    void ShowError(const QString& text);
    void tmrIdleTimer();
    void tmrImageTimer();
    void tmrSaatTimer();
    void arrangeAttractScreen();
    void showServiceControls();
    void addTraceLine(const QString& text);
    void dockAtTop(QWidget* widget);
    // Where the designed layout lies in the window: all of it, or the centred design.
    QRect stage() const { return m_stage; }
    // Places an element at its designed place and size, moved or stretched by its anchors as
    // far as the window has grown, whether or not the window was resized before.
    void placeAtDesign(QWidget* widget, const QRect& designGeometry);
    static void switchOn(QTimer* timer);

    // --- turnstile: the I/O module link and the service buttons ---
    void loadTurnstileLibrary();
    void ConnectTurnstile();
    void CheckTurnstileConnection();
    void WriteOutput(int channel, bool on);
    QString ioPeer() const;
    QString ioFailure(int32_t result) const;
    void btnCancelClick();
    void btnConnectClick();
    void btnRedClick();
    void btnGreenClick();
    void btnBlueClick();
    void btnUygulaClick();

    // --- passcheck: the read-pass request, the outcome, the photo and badges ---
    void ProcessBarcode(const QString& Value);
    void ProcessCard(const QString& Value);
    void QBeforeOpen();
    void QAfterOpen();
    void qResimBeforeOpen();
    bool ShowPhoto();
    void ShowMarketBadge();
    void ShowTicketTypeImage();
    void btnResimClick();
    void tmrDbLinkTimer();

    // --- readers: the barcode port and the card readers ---
    void buildSerialPort();
    void openBarcodePort();
    void ComPortAfterOpen();
    void ComPortException(const QString& ComportMessage);
    void ComPortError();
    void ComPortRxChar(int Count);
    void openCardReader();
    void tmrKartOkuyucuTimer();
    void tmrDeviceSearchTimer();
    void FocusCardEdit();
    void PollCardReader();
    void txtKartIdKeyUp(int Key);

    // Runs an event handler; an error that no handler caught is shown in a message box captioned
    // with the application title, and the program goes on with the next event.
    void runGuarded(const std::function<void()>& handler);

    // --- components, by their names ---
    QWidget* surface = nullptr; // the bottom layer: plain labels and pictures
    PictureBox* imgSlider = nullptr;
    KioskLabel* cxLabel2 = nullptr;
    KioskLabel* Label1 = nullptr;
    KioskLabel* lblErrInfo = nullptr;
    PictureBox* imgClosed = nullptr;
    PictureBox* dbResim = nullptr;
    PictureBox* imgYerliYabanci = nullptr;
    PictureBox* imgTicketType = nullptr;
    QLineEdit* dbeSKTarihi = nullptr;
    QLineEdit* txtKartId = nullptr;
    KioskLabel* lblTunikeID = nullptr;
    KioskLabel* lblSaat = nullptr;
    StatusLabel* lblDllInfo = nullptr;
    StatusLabel* lblBarkodInfo = nullptr;
    StatusLabel* lblCardReaderInfo = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnRed = nullptr;
    QPushButton* btnGreen = nullptr;
    QPushButton* btnBlue = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;
    QLineEdit* Edit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* btnUygula = nullptr;
    QPushButton* btnResim = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QImage imcLogo;
    QImage img2Yerli;
    QImage img2Yabanci;

    QTimer* tmrIdle = nullptr;
    QTimer* tmrImage = nullptr;
    QTimer* tmrSaat = nullptr;
    QTimer* tmrKartOkuyucu = nullptr;
    QTimer* tmrDeviceSearch = nullptr; // looks again for the devices that are not open
    QTimer* tmrDbLink = nullptr;       // the database link's idle check

    std::unique_ptr<SqlConnection> db;
    std::unique_ptr<SqlDataset> Q;
    std::unique_ptr<SqlDataset> qResim;
    std::unique_ptr<SqlDataset> qLinkCheck;
    std::unique_ptr<SerialPort> ComPort;
    std::unique_ptr<VendorLibrary> TurnikeLibHandle;
    std::unique_ptr<VendorLibrary> OkuyucuLibHandle;

    // --- state ---
    QString AppDir;
    QString PhotoDir;
    int32_t IoHandle = 0;
    int32_t FSay = 0;
    QString FBarkodReadTmp;
    QString FOkunanBarkod;
    QString FOkunanKartNo;
    bool FKartOkuyucuKeyboardEmulation = false;
    QString FKartOkuyuPort;
    QString FBarkodOkuyucuPort;
    QString FTurnikeIp;
    QString FTurnikePort;
    QString FTurnikeTimeOut;
    QString FTurnikeId;
    QString FKartBeklemeSn;
    QString FSKTarihiKonum;

    Platform platform;
    // What the kiosk does, for the journal and the lane's metrics.
    LaneReport laneReport;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildScreen();
    void buildTimers();
    void buildDatasets();
    void connectHandlers();
    void anchorElements();
    QRect stageFor(QSize windowSize) const;
    void layOutStage(const QRect& stage);
    void hideAttractElements();
    void repeatedValue(const QString& Value);
    void runReadPass(const std::function<void()>& request);
    void runLinkCheck();
    void grantPass();
    void refusePass();
    void switchLight();
    int holdSeconds() const;
    void openCardReaderPort();
    void holdScreen(qint64 milliseconds);
    QString configIniPath() const;
    QString databaseIniPath() const;
    void reportUnusableSettings();

    bool m_shown = false;
    bool m_centredStage = false;
    QRect m_stage; // where the elements were last laid out
    bool m_searchingBarcodePort = false;
    struct Anchor
    {
        QWidget* widget;
        Qt::Edges edges;
    };
    QList<Anchor> m_anchors;
};

// The caption of every message box of the program.
extern const QString ApplicationTitle;
