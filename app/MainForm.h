// The kiosk's one window. It owns every component under its component name; its handlers are
// defined in the folder of their subsystem (app, screen, turnstile, passcheck, readers). Those
// folders include this header as the window's declaration, the one header of app/ they may
// include, so it includes nothing else of app/ (tests/includes checks both).
#pragma once

#include "ops/LaneReport.h"
#include "platform/FolderIndex.h"
#include "platform/Platform.h"
#include "site/OutcomeSounds.h"
#include "site/SiteSettings.h"
#include "turnstile/Output.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct Setting;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class CardReaderLibrary;
class IniFile;
class IoModuleLibrary;
class KioskLabel;
class PictureBox;
class SoundPlayer;
class SqlDataset;
class StatusLabel;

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
    // What FormCreate read; nothing else writes it.
    const SiteSettings& settings() const { return m_settings; }
    void PrepareConnection();
    void dbBeforeConnect();
    bool isTestMode() const;

    // --- screen: elements, layers, timers ---
    void ShowError(const QString& text);
    void hideError();
    // Replaces the text of a hidden error line without showing it; a shown line keeps its text.
    void setErrorText(const QString& text);
    // Shows a device's failure on the error line unless the line already shows a text.
    void showErrorIfFree(const QString& text);
    // The idle count starts again from the top; restarting the countdown also switches its
    // timer on.
    void resetIdleCount();
    void restartIdleCountdown();
    // Switches the countdown on from the count it holds; a countdown that runs goes on as it was.
    void startIdleCountdown();
    void stopIdleCountdown();
    // The return to the attract screen comes 2 s after its first arming: arming it again while
    // it runs changes nothing.
    void armReturnTimer();
    void stopReturnTimer();
    bool attractShown() const;
    // A read takes the attract screen down, and the last refusal's closed picture with it.
    void hideAttractScreen();
    void tmrIdleTimer();
    void tmrImageTimer();
    void tmrSaatTimer();
    // Moves an element to the top of its layer: a control (edit box, button, the trace list, the
    // check box) to the top of all; a picture or styled label to the top of the pictures, which
    // stay beneath every control; a plain label to the top of the surface.
    void bringToFront(QWidget* element);
    // Paints at once what changed on screen since the last paint, and only that: the thread is
    // about to block, and nothing paints while it is blocked.
    void paintChanges();
    void arrangeAttractScreen();
    void showServiceControls();
    bool serviceMode() const;
    // A trace line is the time followed by the text; an untimed one is the text as it came (a
    // scanned frame).
    void addTraceLine(const QString& text);
    void addUntimedTraceLine(const QString& line);
    void dockAtTop(QWidget* widget);
    // Where the designed layout lies in the window: all of it, or the centred design.
    QRect stage() const { return m_stage; }
    // Places an element at its designed place and size, moved or stretched by its anchors as
    // far as the window has grown, whether or not the window was resized before.
    void placeAtDesign(QWidget* widget, const QRect& designGeometry);

    // --- turnstile: the I/O module link and the service buttons ---
    void loadTurnstileLibrary();
    void releaseTurnstileLibrary();
    void ConnectTurnstile();
    void CheckTurnstileConnection();
    // Each tells whether the module took the write.
    bool WriteOutput(int channel, bool on);
    bool WriteOutput(Output output, bool on);
    // The three lights off and the error line hidden; the arm is left as it is. Tells whether the
    // module took all three writes.
    bool allLightsOff();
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
    // The sounds of a grant and a refusal, when the site turned them on; playing one never waits.
    void startOutcomeSounds();
    void playOutcomeSound(OutcomeSound sound);
    // Starts the idle check of the database link.
    void watchDatabaseLink();
    void tmrDbLinkTimer();
    // The idle check's interval, and the longest it grows to while connects keep failing.
    static constexpr int DbLinkCheckMs = 30000;
    static constexpr int DbLinkCheckLongestMs = 300000;

    // --- readers: the barcode port and the card readers ---
    void buildSerialPort();
    void openBarcodePort();
    void ComPortAfterOpen();
    void ComPortException(const QString& ComportMessage);
    void ComPortError();
    void ComPortRxChar(int Count);
    void openCardReader();
    // Whether the card reader takes cards: a keyboard reader from the start on, a USB reader once
    // its port opened.
    bool cardReaderOpen() const;
    void startDeviceSearch();
    void tmrKartOkuyucuTimer();
    void tmrDeviceSearchTimer();
    void FocusCardEdit();
    void PollCardReader();
    void txtKartIdKeyUp(int Key);
    // The key code txtKartIdKeyUp takes for Enter, whichever of the two Enter keys was released.
    static constexpr int EnterKey = 13;

    // The boundary every event's handler runs behind (timer ticks, the serial port's events, the
    // card edit's key release, clicks, each read of the read queue, window creation and first
    // showing): an error of any type that no handler caught is journalled and shown in a message
    // box captioned with the application title, and the program goes on with the next event.
    // Returns that error's message.
    std::optional<QString> runGuarded(const std::function<void()>& handler);

    // --- components, by their names ---
    // The timers are not among them: each is private to its folder, below, and other folders
    // start, stop or ask through the verbs and queries above.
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
    QImage img2Yerli;   // decoded when a grant first shows a badge (badgePicture)
    QImage img2Yabanci; // likewise

    std::unique_ptr<SqlConnection> db;
    std::unique_ptr<SqlDataset> Q;
    std::unique_ptr<SqlDataset> qResim;
    std::unique_ptr<SqlDataset> qLinkCheck;
    std::unique_ptr<SerialPort> ComPort;

    Platform platform;
    // What the kiosk does, for the journal and the lane's metrics.
    LaneReport laneReport;

protected:
    // After each paint of the window the frame goes to the display at once (DisplayFlush).
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach the private state through this one named breach (tests/support/KioskProbe.h).
    friend struct KioskProbe;

    // --- app ---
    void connectHandlers();
    // A window timer, off until started, whose every tick runs its handler behind the boundary.
    QTimer* newWindowTimer(const QString& name, int interval, void (TfMain::*tick)());
    // A timer that is already on keeps its interval running; only one that is off starts afresh.
    static void switchOn(QTimer* timer);
    QString configIniPath() const;
    QString databaseIniPath() const;
    // A setting of the table (site/SettingsTable.h) through the reader of its file.
    QString readSetting(const Setting& setting);
    bool readFlag(const Setting& setting);
    void reportUnusableSettings();
    void readSoundSetting();

    SiteSettings m_settings;
    bool m_shown = false;
    std::optional<QString> m_creationError; // what ended FormCreate early

    // --- screen ---
    void buildScreen();
    const QImage& badgePicture(bool foreign);
    void stackControlsOnTop();
    void buildTimers();
    void anchorElements();
    QRect stageFor(QSize windowSize) const;
    void layOutStage(const QRect& stage);

    QTimer* tmrIdle = nullptr;
    QTimer* tmrImage = nullptr;
    QTimer* tmrSaat = nullptr;
    int32_t FSay = 0; // the idle countdown's seconds left
    bool m_centredStage = false;
    QRect m_stage; // where the elements were last laid out
    struct Anchor
    {
        QWidget* widget;
        Qt::Edges edges;
    };
    QList<Anchor> m_anchors;

    // --- turnstile ---
    QString ioPeer() const;
    QString ioFailure(int32_t result) const;

    std::unique_ptr<IoModuleLibrary> TurnikeLibHandle;
    int32_t IoHandle = 0;

    // --- passcheck ---
    void buildDatasets();
    void repeatedValue(const QString& Value);
    bool runReadPass(const std::function<void()>& request);
    void rebuildDatabaseLink();
    void photoNotShown(const QString& error);
    void runLinkCheck();
    void waitLongerForTheNextCheck();
    void grantPass();
    void refusePass();
    void switchLight(bool granted);
    int lightFor(bool granted) const;
    void holdScreen(qint64 milliseconds);

    QTimer* tmrDbLink = nullptr;                // the database link's idle check
    QString FOkunanBarkod;                      // the last ticket text handled
    QString FOkunanKartNo;                      // the last card number handled
    std::unique_ptr<SoundPlayer> m_soundPlayer; // null while the sound is off
    std::array<PcmSound, 2> m_outcomeSounds;    // by OutcomeSound
    // The photo folder holds a file for each guest of the season: listed only when it changed.
    FolderIndex m_photoFolder;

    // --- readers ---
    struct WaitingRead
    {
        ReadKind kind;
        QString value;
    };
    void buildReaderTimers();
    void openCardReaderPort();
    bool cardReaderConnected() const;
    // Hands the values a reader delivered at once to their reads, one after the other; while
    // another read runs, they wait behind it.
    void takeReads(ReadKind kind, const QStringList& values);
    void handleRead(const WaitingRead& read);

    QTimer* tmrKartOkuyucu = nullptr;
    QTimer* tmrDeviceSearch = nullptr; // looks again for the devices that are not open
    std::unique_ptr<CardReaderLibrary> OkuyucuLibHandle;
    std::deque<WaitingRead> m_waitingReads; // reads that arrived while another ran, in order
    bool m_readRunning = false;
    QString FBarkodReadTmp; // what the scanner sent after its last carriage return
    bool m_searchingBarcodePort = false;
};

// The caption of every message box of the program.
extern const QString ApplicationTitle;
