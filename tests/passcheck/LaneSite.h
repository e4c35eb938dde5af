// One lane as a site lives it, in-process: the kiosk window with the recording I/O library, the
// fake database and scanner port, and (for a USB reader) the recording card-reader library. The
// site acts on it as guests, staff and failing devices do; beside it a plain model keeps what
// the site is promised, and brokenPromises() compares the two.
#pragma once

#include "tests/support/KioskFixture.h"

#include <array>
#include <functional>
#include <optional>

// How the database answers from now on.
enum class DatabaseAnswer
{
    Grant,            // a well-formed grant without a photo row
    GrantWithPhoto,   // a grant whose guest has a stored photo
    GrantBrokenPhoto, // a grant whose guest's photo file is no picture
    GrantPhotoQueryFails,
    GrantSlowly, // a grant that comes some twenty seconds late
    Refuse,
    Malformed, // an answer that lacks a declared column
    ProcedureError,
    LinkLost, // the link found dead when the request is sent
    Away,     // no connect succeeds
};

struct DatabaseMode
{
    DatabaseAnswer answer = DatabaseAnswer::Refuse;
    int lightCode = 1;
    QString message = QStringLiteral("Bilet kullanılmış");
};

// The window timers a test lets fall due, in the order of this list.
enum class LaneTimer
{
    Idle,
    Return,
    Clock,
    CardReader,
    DeviceSearch,
    DatabaseCheck,
};
constexpr int LaneTimerCount = 6;

// The I/O module as the writes find it.
enum class IoModule
{
    Working,
    Unreachable,
    RefusingWrites, // it answers, but takes no write
};

enum class ServiceButton
{
    Connect,
    Red,
    Green,
    Blue,
    Open,
    AllOff,
    Apply, // "Uygula" with a channel and a state
};

class LaneSite : public KioskFixture
{
public:
    explicit LaneSite(bool keyboardReader);
    ~LaneSite() override;
    void TestBody() override {}

    bool keyboardReader() const { return m_keyboardReader; }

    // What arrives at the scanner's port as one batch; lost while the scanner is away.
    void scan(const QString& bytes);
    // A keyboard-emulating reader types these keys into the card box; Enter ends the number.
    void typeKeys(const QString& keys);
    void pressEnter();
    // A card laid on the USB reader, or taken away (empty).
    void placeCard(const QString& number);
    // The timer's tick, when it runs.
    void timerFallsDue(LaneTimer timer);
    // Ticks of the idle countdown until it has ended, if it runs.
    void idleCountdownRunsOut();
    void press(ServiceButton button, int channel = 0, bool on = true);

    void setDatabase(const DatabaseMode& mode);
    void setIoModule(IoModule state);
    void setScanner(bool present);
    // A USB reader pulled out, or plugged in again, each time under a name of its own (another
    // USB port), as the configured piece of the name still matches.
    void setCardReader(bool present);

    // Runs `arrival` in the next step of the event loop, inside a running read; if no read steps
    // the loop by the time finishArrival() is called, it arrives then, after the read.
    void arriveInsideTheNextStep(std::function<void()> arrival);
    void finishArrival();

    // The value the reader that was read last gave last.
    void repeatLastRead();

    // Each promise the lane does not keep, in words; empty when it keeps them all.
    QStringList brokenPromises();

private:
    enum class Outcome
    {
        None,
        Granted,
        Refused,
        Failed,
    };

    // What the site is promised, kept without looking at the kiosk's own state.
    struct Promised
    {
        QStringList requests; // what the database is asked, in arrival order
        int reads = 0;
        int grants = 0;
        int refusals = 0;
        int failures = 0;
        int armReleases = 0;
        bool attractShown = true;
        bool welcomeShown = false; // a grant's welcome, until the return timer or another read
        Outcome lastOutcome = Outcome::None;
        std::optional<QString> errorLine; // a text that must stand on the error line
        QString lastCard;                 // the card a repeat of which asks nothing
        QString heldCode;                 // the scanner's incomplete code
    };

    void ticketArrives(const QString& value);
    void cardArrives(const QString& value);
    void readHandled(bool card, const QString& value);
    void readFailed(bool card, const QString& message);

    SqlAnswer answer(const DatasetCall& call);
    void noteRequest();
    void readModuleLog();
    QStringList requestsAsked() const;
    QStringList journalLines(const QString& part) const;
    int metric(const QString& line) const;
    QTimer* timer(LaneTimer which) const;

    bool m_keyboardReader;
    Promised m_promised;
    DatabaseMode m_database;
    IoModule m_ioModule = IoModule::Working;
    qsizetype m_journalWhenReachable = 0; // the journal's length when the module last answered
    bool m_scannerPresent = true;
    bool m_readerPresent = true;
    bool m_readerChosen = true; // chosen by its name since it was last plugged in
    int m_readerReturns = 0;
    QString m_cardOnReader;
    QString m_typed;    // keys typed since the last Enter
    QString m_lastCard; // the number typed before the last Enter
    bool m_lastReadWasCard = false;
    QString m_lastTicket;
    std::function<void()> m_arrival;

    std::array<bool, 3> m_lights{}; // the module's lights as its writes left them
    int m_armReleases = 0;
    qsizetype m_moduleLogLines = 0;
    QStringList m_brokenMeanwhile; // promises found broken while the kiosk ran
    QtMessageHandler m_previousHandler = nullptr;
};
