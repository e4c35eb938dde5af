/*
 * Acts on a kiosk window through its scanner port, keys, buttons, timers and environment
 * variables, and keeps a model of what must follow. An act that promises something updates
 * m_promised before it hands the event to the kiosk, because the kiosk handles it inside that call
 * and a further arrival may run from there. During a read the fake database calls back into
 * answer(), which plays the current mode and checks that requests do not overlap. brokenPromises()
 * then holds the model against the module's log, the recorded database calls, the journal, the
 * metrics and the widgets. Journal and environment belong to the whole process, so two sites alive
 * at once would mix their evidence.
 */
#include "tests/passcheck/LaneSite.h"

#include "tests/support/KioskProbe.h"

#include "ops/Journal.h"
#include "platform/KioskError.h"
#include "platform/SerialPort.h"
#include "platform/SqlConnection.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// Used twice: as the failure the fake connection reports and as the text the error line must show.
// The comparison is exact, so both sides have to share one constant.
const QString AwayMessage =
    QStringLiteral("Bağlantı başarısız oldu. [FreeTDS]Unable to connect: Adaptive Server is "
                   "unavailable or does not exist");
const QString ProcedureMessage =
    QStringLiteral("Could not find stored procedure 'SP_PORTAL_TOUR_READPASS'.");
const QString LinkLostMessage = QStringLiteral("Bağlantı başarısız oldu. Unexpected EOF from the "
                                               "server");
// No fake throws this text. The answer merely lacks the column, and the code that reads it has to
// arrive at exactly these words.
const QString MalformedMessage = QStringLiteral("Q: Field 'LIGHTCODE' not found");
// Thrown by the photo query but never expected on the error line, since a grant leaves that line
// unpromised.
const QString PhotoQueryMessage = QStringLiteral("Sunucu yanıt vermedi");
const QString StoredPhotoUid = QStringLiteral("{5D2A3B1C-7E8F-4A9B-8C7D-6E5F4A3B2C1D}");
const QString BrokenPhotoUid = QStringLiteral("{0B1C2D3E-4F5A-4B6C-8D7E-9F0A1B2C3D4E}");
const QString Welcome = QStringLiteral("GEÇEBİLİRSİNİZ");

// At file scope because a Qt message handler is a plain function and carries no pointer to a site.
QStringList journal;

void captureJournal(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The category may be null, hence the first test. Messages from other categories are dropped,
    // so the substring counts taken later see the kiosk's own lines alone.
    if (context.category && QByteArray(context.category).startsWith("kelvora."))
        journal << QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
}

// The ticket texts the scanner delivers as a GUID without braces; anything else is no ticket.
bool isTicketText(const QString& text)
{
    // Matches 36 characters in groups of 8-4-4-4-12. A GUID already in braces does not match and
    // counts as no ticket.
    static const QRegularExpression guid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return guid.match(text).hasMatch();
}

// Trouble with the photo does not turn a grant into a failure: the pass is decided by the first
// answer, before the photo is asked for.
bool grants(DatabaseAnswer answer)
{
    switch (answer) {
    case DatabaseAnswer::Grant:
    case DatabaseAnswer::GrantWithPhoto:
    case DatabaseAnswer::GrantBrokenPhoto:
    case DatabaseAnswer::GrantPhotoQueryFails:
    case DatabaseAnswer::GrantSlowly:
        return true;
    default:
        return false;
    }
}

// Kept apart from the log path variables because setIoModule() clears this whole list on a change,
// and the log must go on through it.
const char* const ModuleVariables[] = {"KELVORA_MXIO_WRITES", "KELVORA_MXIO_STATUS",
                                       "KELVORA_MXIO_HANDLE"};
const char* const ReaderVariables[] = {"KELVORA_USB14M_OPEN", "KELVORA_USB14M_CONNECTED",
                                       "KELVORA_USB14M_CARD", "KELVORA_USB14M_READER"};

} // namespace

LaneSite::LaneSite(bool keyboardReader) : m_keyboardReader(keyboardReader)
{
    // The environment outlives a site, so a state left by an earlier test would otherwise decide
    // how this one begins.
    for (const char* name : ModuleVariables)
        qunsetenv(name);
    for (const char* name : ReaderVariables)
        qunsetenv(name);
    // Both logs lie in this site's own directory, so readModuleLog() counts no writes of another
    // site. The paths are set before start() brings the kiosk up.
    qputenv("KELVORA_MXIO_LOG", (m_dir.path() + QStringLiteral("/mxio.log")).toLocal8Bit());
    qputenv("KELVORA_USB14M_LOG", (m_dir.path() + QStringLiteral("/usb14m.log")).toLocal8Bit());
    installLibrary(QStringLiteral("tests/fakes/mxio/full/MXIO.so"));
    if (!keyboardReader)
        installLibrary(QStringLiteral("tests/fakes/usb14m/full/USB14MLib.so"));
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=%1\r\nPort=COM7\r\n"
                               "[BarkodOkuyucu]\r\nPort=COM4\r\n[Turnike]\r\nID=7\r\n"
                               "[Genel]\r\nAdminMode=1\r\n")
                    .arg(keyboardReader ? 1 : 0));
    const QString photos = m_dir.path() + QStringLiteral("/photos/");
    QDir().mkpath(photos);
    // Characters 1 to 36 of the 38 are the UID without its braces, giving
    // "0B1C2D3E-4F5A-4B6C-8D7E-9F0A1B2C3D4E.jpg". The file exists but holds plain text, so it can
    // be opened and not decoded.
    QFile broken(photos + BrokenPhotoUid.mid(1, 36) + QStringLiteral(".jpg"));
    broken.open(QIODevice::WriteOnly);
    broken.write("not a picture");
    broken.close();
    writeDatabaseIni(QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=2\r\n"
                                    "Resim Dizini=") +
                     photos + QStringLiteral("\r\n"));

    // Cleared before the handler goes in and start() runs, so the journal holds this site's lines
    // from its first one on.
    journal.clear();
    m_previousHandler = qInstallMessageHandler(captureJournal);
    start();
    // Both hooks capture this site. They are set after start(), so what start() itself asks does
    // not pass through answer().
    test.database->answer = [this](const DatasetCall& call) { return answer(call); };
    test.eventStep->onStep = [this] { finishArrival(); };
}

LaneSite::~LaneSite()
{
    // The window is inherited and would otherwise outlive this class's members, which the hooks
    // still use. It also goes before the handler is restored, so what it logs while closing stays
    // in the journal.
    window.reset();
    qInstallMessageHandler(m_previousHandler);
    for (const char* name : ModuleVariables)
        qunsetenv(name);
    for (const char* name : ReaderVariables)
        qunsetenv(name);
    qunsetenv("KELVORA_MXIO_LOG");
    qunsetenv("KELVORA_USB14M_LOG");
}

void LaneSite::scan(const QString& bytes)
{
    // With the port closed the bytes are lost, and the model must not remember them either.
    if (!test.serialPort->isOpen())
        return;
    // Every complete code of the batch is a read; what follows the last carriage return waits
    // for the rest of its code.
    if (bytes.contains(u'\r')) {
        // With "12" held, the batch "34\r56\r7" splits into "34", "56" and "7". The first becomes
        // "1234", the last is taken off as the new held code, and 1234 and 56 arrive as reads. A
        // batch ending in a carriage return leaves an empty last piece, so nothing is held.
        QStringList codes = bytes.split(u'\r');
        codes.first().prepend(m_promised.heldCode);
        m_promised.heldCode = codes.takeLast();
        for (const QString& code : codes)
            ticketArrives(code);
    } else {
        m_promised.heldCode = bytes;
    }
    // Comes after the model's update: a read that arrives while this one is handled must be noted
    // behind it, or the order of requests would not match.
    test.serialPort->receive(bytes.toLatin1());
}

void LaneSite::typeKeys(const QString& keys)
{
    m_typed += keys;
    QTest::keyClicks(window->txtKartId, keys);
}

void LaneSite::pressEnter()
{
    // Copied and cleared before the key is sent, so keys typed from inside the handling start a
    // new number.
    const QString number = m_typed;
    m_typed.clear();
    m_lastCard = number;
    cardArrives(number);
    // Sends the release of Enter without a press before it; the handling runs inside this call.
    QTest::keyRelease(window->txtKartId, Qt::Key_Return);
}

void LaneSite::placeCard(const QString& number)
{
    // Laying a card down is not yet a read. The card is taken up at the next CardReader tick, so
    // one laid and removed between two ticks leaves no trace in the model.
    m_cardOnReader = number;
    if (number.isEmpty())
        qunsetenv("KELVORA_USB14M_CARD");
    else
        qputenv("KELVORA_USB14M_CARD", number.toLatin1());
}

QTimer* LaneSite::timer(LaneTimer which) const
{
    switch (which) {
    case LaneTimer::Idle:
        return KioskProbe::tmrIdle(*window);
    case LaneTimer::Return:
        return KioskProbe::tmrImage(*window);
    case LaneTimer::Clock:
        return KioskProbe::tmrSaat(*window);
    case LaneTimer::CardReader:
        return KioskProbe::tmrKartOkuyucu(*window);
    case LaneTimer::DeviceSearch:
        return KioskProbe::tmrDeviceSearch(*window);
    case LaneTimer::DatabaseCheck:
        return KioskProbe::tmrDbLink(*window);
    }
    // Reached only by a value outside the enum, as the switch names all six timers. Leaving out a
    // default lets the compiler warn when a new one is not handled.
    return nullptr;
}

void LaneSite::timerFallsDue(LaneTimer which)
{
    QTimer* ticking = timer(which);
    // A stopped timer cannot tick, so neither the kiosk nor the model may change.
    if (!ticking->isActive())
        return;
    switch (which) {
    case LaneTimer::Idle:
        // The countdown's end hides the error line before it switches the lights off.
        if (KioskProbe::FSay(*window) == 0)
            m_promised.errorLine.reset();
        break;
    case LaneTimer::Return:
        m_promised.attractShown = true;
        m_promised.welcomeShown = false;
        break;
    case LaneTimer::CardReader:
        // An empty reader is passed on as an empty card, which lets the same card count as new
        // when it is laid down again. A reader that is back but not yet chosen by the search gives
        // nothing.
        if (!m_keyboardReader && m_readerPresent && m_readerChosen) {
            m_lastReadWasCard = true;
            cardArrives(m_cardOnReader);
        }
        break;
    case LaneTimer::DeviceSearch:
        // This tick is expected to open the port again, and half a code from before the break must
        // not be joined to the first one after it.
        if (!test.serialPort->isOpen() && m_scannerPresent)
            m_promised.heldCode.clear();
        // The search chooses a reader that is there by its name.
        m_readerChosen = m_readerChosen || m_readerPresent;
        break;
    default:
        break;
    }
    // The signal is private to QTimer, so it is raised by name. Handlers in this thread run before
    // the call returns, and the timer stays active unless one of them stops it.
    QMetaObject::invokeMethod(ticking, "timeout");
}

void LaneSite::idleCountdownRunsOut()
{
    // Ends as soon as the timer stops. The limit of 17 ticks keeps a countdown that never ends
    // from hanging the test.
    for (int tick = 0; tick <= 16 && KioskProbe::tmrIdle(*window)->isActive(); ++tick)
        timerFallsDue(LaneTimer::Idle);
}

void LaneSite::press(ServiceButton button, int channel, bool on)
{
    // Must stay in the order of ServiceButton, because the click below uses the enum's value as
    // the index: Connect is 0 and Apply is 6.
    QPushButton* buttons[] = {window->btnConnect, window->btnRed,  window->btnGreen,
                              window->btnBlue,    window->btnOpen, window->btnCancel,
                              window->btnUygula};
    switch (button) {
    case ServiceButton::Blue:
    case ServiceButton::Open:
        ++m_promised.armReleases;
        break;
    case ServiceButton::AllOff:
        m_promised.errorLine.reset();
        break;
    case ServiceButton::Apply:
        // The channel and state are read from these fields on the click, so they are filled first.
        // Switching the arm's channel off promises no release.
        window->Edit1->setText(QString::number(channel));
        window->CheckBox1->setChecked(on);
        if (channel == static_cast<int>(Output::Arm) && on)
            ++m_promised.armReleases;
        break;
    default:
        break;
    }
    buttons[static_cast<int>(button)]->click();
}

void LaneSite::setDatabase(const DatabaseMode& mode)
{
    m_database = mode;
    const bool away = mode.answer == DatabaseAnswer::Away;
    // Any mode other than Away clears the failure, so connects succeed again. An open link is
    // dropped as well, since the next read would otherwise go through on it without connecting.
    test.database->connectFailure = away ? AwayMessage : QString();
    if (away)
        test.connection->dropLink();
}

void LaneSite::setIoModule(IoModule state)
{
    readModuleLog(); // the writes so far met the module as it was
    // Marks where the journal stood when the module came back. With 40 lines by then,
    // brokenPromises() searches from index 40 and leaves the earlier, justified complaints alone.
    if (m_ioModule == IoModule::Unreachable && state != IoModule::Unreachable)
        m_journalWhenReachable = journal.size();
    m_ioModule = state;
    for (const char* name : ModuleVariables)
        qunsetenv(name);
    if (state == IoModule::RefusingWrites) {
        qputenv("KELVORA_MXIO_WRITES", "4");
    } else if (state == IoModule::Unreachable) {
        qputenv("KELVORA_MXIO_WRITES", "3");
        qputenv("KELVORA_MXIO_STATUS", "1");
        qputenv("KELVORA_MXIO_HANDLE", "0");
    }
}

void LaneSite::setScanner(bool present)
{
    m_scannerPresent = present;
    // Set before the port vanishes, so an attempt to reopen it in answer to the loss already
    // fails. A returning scanner is not opened here; that is left to the device search.
    test.serialPort->failOpen = !present;
    if (!present && test.serialPort->isOpen())
        test.serialPort->vanish();
}

void LaneSite::setCardReader(bool present)
{
    // Without this, a second call with the same state would give the reader a new name and make
    // the model wait for another search.
    if (present == m_readerPresent)
        return;
    m_readerPresent = present;
    m_readerChosen = false;
    const QByteArray value = present ? "1" : "0";
    qputenv("KELVORA_USB14M_OPEN", value);
    qputenv("KELVORA_USB14M_CONNECTED", value);
    // The counter rises before use: the first return is "reader 1", the next "reader 2".
    if (present)
        qputenv("KELVORA_USB14M_READER", "reader " + QByteArray::number(++m_readerReturns));
}

void LaneSite::arriveInsideTheNextStep(std::function<void()> arrival)
{
    // Replaces an arrival that has not run yet; one is kept at a time.
    m_arrival = std::move(arrival);
}

void LaneSite::finishArrival()
{
    if (!m_arrival)
        return;
    // Taken out and cleared before it runs. An arrival can itself step the event loop, which calls
    // back here, and would otherwise run twice; it may also set the next arrival. A moved-from
    // function is not sure to be empty, hence the explicit null.
    const std::function<void()> arrival = std::move(m_arrival);
    m_arrival = nullptr;
    arrival();
}

void LaneSite::repeatLastRead()
{
    // Before any read this sends a lone carriage return, an empty code. A repeated ticket is
    // promised a new request, a repeated card none unless its last read failed.
    if (!m_lastReadWasCard) {
        scan(m_lastTicket + u'\r');
    } else if (m_keyboardReader) {
        typeKeys(m_lastCard);
        pressEnter();
    } else {
        timerFallsDue(LaneTimer::CardReader);
    }
}

// --- the model: what each read is promised ---

void LaneSite::ticketArrives(const QString& value)
{
    m_lastReadWasCard = false;
    m_lastTicket = value;
    // A ticket is forgotten when its read ends: the same ticket again is a new read, and an
    // empty code asks nothing.
    if (!value.isEmpty())
        readHandled(false, value);
}

void LaneSite::cardArrives(const QString& value)
{
    m_lastReadWasCard = true;
    // Card A, A gives one read; A, empty, A gives two, because the empty value replaces the
    // remembered card.
    if (value == m_promised.lastCard)
        return; // the same card again asks nothing
    // Must precede readHandled(), which forgets the card again when the read fails.
    m_promised.lastCard = value;
    m_promised.attractShown = false; // also for a card taken away
    if (!value.isEmpty())
        readHandled(true, value);
}

void LaneSite::readHandled(bool card, const QString& value)
{
    Promised& p = m_promised;
    // Each path below adds to exactly one of grants, refusals and failures, so their sum stays
    // equal to reads.
    ++p.reads;
    p.attractShown = false;
    p.welcomeShown = false;
    // The link is made before the ticket's text is looked at.
    if (m_database.answer == DatabaseAnswer::Away) {
        readFailed(card, AwayMessage);
        return;
    }
    if (!card && !isTicketText(value)) {
        readFailed(card, QStringLiteral("'{%1}' is not a valid GUID value").arg(value));
        return;
    }
    // Noted before the outcome is known, since a malformed, refused or lost request has still been
    // asked. The wording must equal that of requestsAsked(), so the ticket is put in braces and
    // upper case.
    p.requests << (card ? QStringLiteral("card ") + value
                        : QStringLiteral("ticket {%1}").arg(value.toUpper()));
    if (grants(m_database.answer)) {
        ++p.grants;
        // Promised whatever state the I/O module is in, because readModuleLog() counts the
        // attempted write.
        ++p.armReleases;
        p.lastOutcome = Outcome::Granted;
        p.welcomeShown = true;
        p.errorLine.reset(); // a photo or output problem may stand there
        return;
    }
    switch (m_database.answer) {
    case DatabaseAnswer::Refuse:
        ++p.refusals;
        p.lastOutcome = Outcome::Refused;
        p.errorLine = m_database.message;
        return;
    case DatabaseAnswer::Malformed:
        readFailed(card, MalformedMessage);
        return;
    case DatabaseAnswer::ProcedureError:
        readFailed(card, ProcedureMessage);
        return;
    // Only LinkLost gets here: the grants, Away and the cases above have been dealt with.
    default:
        readFailed(card, LinkLostMessage);
        return;
    }
}

void LaneSite::readFailed(bool card, const QString& message)
{
    ++m_promised.failures;
    m_promised.lastOutcome = Outcome::Failed;
    m_promised.errorLine = message;
    if (card)
        m_promised.lastCard.clear(); // the guest's next tap is asked for
}

// --- the database as the mode says ---

SqlAnswer LaneSite::answer(const DatasetCall& call)
{
    // Link checks and photo queries return before noteRequest(), as neither is a pass request and
    // both may come at other moments.
    if (call.dataset == QLatin1String("qLinkCheck"))
        return FakeDatabase::noRow({});
    if (call.dataset == QLatin1String("qResim")) {
        switch (m_database.answer) {
        // Both photo answers carry no picture bytes, just a UID. The constructor wrote a file for
        // the broken one alone.
        case DatabaseAnswer::GrantWithPhoto:
            return FakeDatabase::photoAnswer(QByteArray(), StoredPhotoUid);
        case DatabaseAnswer::GrantBrokenPhoto:
            return FakeDatabase::photoAnswer(QByteArray(), BrokenPhotoUid);
        case DatabaseAnswer::GrantPhotoQueryFails:
            throw KioskError(PhotoQueryMessage);
        default:
            return FakeDatabase::noRow(
                {QStringLiteral("ID"), QStringLiteral("PHOTO"), QStringLiteral("UID")});
        }
    }
    // Called before the answer is made, while the read that asks is still open.
    noteRequest();
    switch (m_database.answer) {
    case DatabaseAnswer::Refuse:
        return FakeDatabase::readPassAnswer({{QStringLiteral("MESSAGEID"), 2},
                                             {QStringLiteral("MESSAGE"), m_database.message},
                                             {QStringLiteral("LIGHTCODE"), m_database.lightCode}});
    case DatabaseAnswer::Malformed: {
        SqlAnswer answer = FakeDatabase::readPassAnswer(
            {{QStringLiteral("MESSAGEID"), 1}, {QStringLiteral("LIGHTCODE"), 0}});
        // Starts from a complete answer and takes the column itself away, so a lookup by name
        // finds nothing rather than an empty value.
        answer.columns.removeAll(QStringLiteral("LIGHTCODE"));
        return answer;
    }
    case DatabaseAnswer::ProcedureError:
        throw KioskError(ProcedureMessage);
    case DatabaseAnswer::LinkLost:
        throw KioskError(LinkLostMessage, KioskError::Kind::ConnectionLost);
    case DatabaseAnswer::GrantSlowly:
        // Moves the fake clock on by 20 seconds instead of waiting, then gives the ordinary grant
        // below.
        test.clock->time = test.clock->time.addSecs(20);
        break;
    default:
        break;
    }
    return FakeDatabase::readPassAnswer({{QStringLiteral("MESSAGEID"), 1},
                                         {QStringLiteral("GUESTNAME"), QStringLiteral("Ayşe")},
                                         {QStringLiteral("GUESTSURNAME"), QStringLiteral("Kaya")},
                                         {QStringLiteral("LIGHTCODE"), m_database.lightCode},
                                         {QStringLiteral("MARKETID"), 1}});
}

// A request runs alone: the read it belongs to is the only one begun and not ended, and no
// return timer armed by an earlier outcome runs to cut this one short.
void LaneSite::noteRequest()
{
    // Three reads begun and two ended leave one, the read that is asking. A second read started
    // inside it would make the difference two.
    const qsizetype begun = journalLines(QStringLiteral(" read: ")).size();
    const qsizetype ended = journalLines(QStringLiteral("kelvora.pass: granted:")).size() +
                            journalLines(QStringLiteral("kelvora.pass: refused:")).size() +
                            journalLines(QStringLiteral(" request failed: ")).size();
    // Kept for the next brokenPromises(), since the overlap can no longer be seen once the reads
    // have ended.
    if (begun - ended != 1)
        m_brokenMeanwhile
            << QStringLiteral("a request started while %1 reads were handled").arg(begun - ended);
    if (KioskProbe::tmrImage(*window)->isActive())
        m_brokenMeanwhile << QStringLiteral("the return timer ran during a request");
}

// --- what the lane did ---

void LaneSite::readModuleLog()
{
    // The whole file is read each time, and m_moduleLogLines skips the lines already counted.
    // Empty lines are left out on both sides, so the index stays in step.
    const QStringList lines =
        readFile(m_dir.path() + QStringLiteral("/mxio.log")).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = m_moduleLogLines; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u' ');
        if (fields.size() != 6 || fields[0] != QLatin1String("DO_Writes"))
            continue;
        const int channel = fields[3].toInt();
        const bool on = fields[5] == QLatin1String("3");
        // Counted in any module state, whereas the lights below change only when the module works.
        // This is why setIoModule() reads the log before it changes the state.
        if (channel == static_cast<int>(Output::Arm) && on)
            ++m_armReleases;
        if (m_ioModule == IoModule::Working && channel >= 0 && channel < 3)
            m_lights[static_cast<size_t>(channel)] = on;
    }
    m_moduleLogLines = lines.size();
}

QStringList LaneSite::requestsAsked() const
{
    QStringList asked;
    for (const DatasetCall& call : test.database->calls) {
        if (call.dataset != QLatin1String("Q"))
            continue;
        // A null ticket parameter marks a card request.
        const QVariant ticket = call.parameter(QStringLiteral("TICKETID"));
        asked << (ticket.isNull() ? QStringLiteral("card ") +
                                        call.parameter(QStringLiteral("CARDID")).toString()
                                  : QStringLiteral("ticket ") + ticket.toString());
    }
    return asked;
}

QStringList LaneSite::journalLines(const QString& part) const
{
    return journal.filter(part);
}

int LaneSite::metric(const QString& name) const
{
    const QStringList lines = window->laneReport.metrics()->exposition().split(u'\n');
    for (const QString& line : lines) {
        // The added space keeps a name from matching a longer one that begins the same way. A line
        // ending in {kind="refused"} 3 gives 3.
        if (line.startsWith(name + u' '))
            return line.mid(name.size() + 1).toInt();
    }
    // Differs from any promised outcome count, so a missing metric is reported even where zero was
    // promised.
    return -1;
}

QStringList LaneSite::brokenPromises()
{
    // Taken over and cleared, so each is reported once. The counters run over the site's whole
    // life, so a wrong count shows up again at later calls.
    QStringList broken = m_brokenMeanwhile;
    m_brokenMeanwhile.clear();
    const Promised& p = m_promised;
    readModuleLog();

    // 1. The arm: once per grant (and per release by hand), never on a failure.
    if (m_armReleases != p.armReleases)
        broken << QStringLiteral("the arm was released %1 times; promised %2")
                      .arg(m_armReleases)
                      .arg(p.armReleases);

    // 2. One request per read that is no repeat, in the order the reads arrived.
    const QStringList asked = requestsAsked();
    // Compares order as well as content: a doubled, missing or swapped request breaks it.
    if (asked != p.requests)
        broken << QStringLiteral("the database was asked for [%1]; promised [%2]")
                      .arg(asked.join(QStringLiteral(", ")), p.requests.join(QStringLiteral(", ")));

    // 3. No light on without the countdown that will switch it off.
    if ((m_lights[0] || m_lights[1] || m_lights[2]) && !KioskProbe::tmrIdle(*window)->isActive())
        broken << QStringLiteral("lights %1%2%3 are on and no countdown runs")
                      .arg(m_lights[0] ? QStringLiteral("green ") : QString(),
                           m_lights[1] ? QStringLiteral("red ") : QString(),
                           m_lights[2] ? QStringLiteral("blue") : QString());

    // A module that answers is not called unreachable.
    if (m_ioModule != IoModule::Unreachable) {
        // While the module stays reachable from the start, the mark is 0 and the whole journal is
        // searched.
        const QStringList shown = journal.mid(m_journalWhenReachable)
                                      .filter(QStringLiteral("error line: Turnikeye bağlanamadı"));
        if (!shown.isEmpty())
            broken << QStringLiteral("a module that answers was called unreachable: ") +
                          shown.last();
    }

    // 4. The screen shows the last outcome.
    const bool welcome = window->Label1->text().startsWith(Welcome);
    // Not the mirror of the next check: after the return timer a grant's welcome may stay in the
    // label or go.
    if (welcome && p.lastOutcome != Outcome::Granted)
        broken << QStringLiteral("a welcome stands after an outcome that was no grant");
    if (!welcome && p.welcomeShown)
        broken << QStringLiteral("the granted guest's welcome is gone: \"%1\"")
                      .arg(window->Label1->text());
    // Holds without a condition, so call this once a granted guest's photo has had its time.
    if (window->dbResim->isVisible())
        broken << QStringLiteral("the guest's photo stands after its hold");
    // An unset promise allows any text, visible or not.
    if (p.errorLine &&
        (!window->lblErrInfo->isVisible() || window->lblErrInfo->text() != *p.errorLine))
        broken << QStringLiteral("the error line shows \"%1\"%2; promised \"%3\"")
                      .arg(window->lblErrInfo->text(),
                           window->lblErrInfo->isVisible() ? QString() : QStringLiteral(" hidden"),
                           *p.errorLine);
    // Checked both ways, unlike the error line.
    if (window->imgSlider->isVisible() != p.attractShown)
        broken << (p.attractShown ? QStringLiteral("the attract screen did not come back")
                                  : QStringLiteral("the attract screen is up over an outcome"));

    // 5. One outcome line and one count per handled read.
    const auto count = [](const QStringList& lines) { return int(lines.size()); };
    // This array and the three after it share one order: reads, granted, refused, failed. The loop
    // compares them by index.
    const int journalled[] = {
        count(journalLines(QStringLiteral(" read: "))),
        count(journalLines(QStringLiteral("kelvora.pass: granted:"))),
        count(journalLines(QStringLiteral("kelvora.pass: refused:"))),
        count(journalLines(QStringLiteral(" request failed: "))),
    };
    const int counted[] = {
        metric(QStringLiteral("kelvora_reads_total{kind=\"ticket\"}")) +
            metric(QStringLiteral("kelvora_reads_total{kind=\"card\"}")),
        metric(QStringLiteral("kelvora_outcomes_total{kind=\"granted\"}")),
        metric(QStringLiteral("kelvora_outcomes_total{kind=\"refused\"}")),
        metric(QStringLiteral("kelvora_outcomes_total{kind=\"failed\"}")),
    };
    const int promised[] = {p.reads, p.grants, p.refusals, p.failures};
    const char* const names[] = {"reads", "granted", "refused", "failed"};
    for (int i = 0; i < 4; ++i) {
        if (journalled[i] != promised[i] || counted[i] != promised[i])
            broken << QStringLiteral("%1: journalled %2, counted %3; promised %4")
                          .arg(QLatin1String(names[i]))
                          .arg(journalled[i])
                          .arg(counted[i])
                          .arg(promised[i]);
    }

    // 6. No error leaves an event handler for the platform's report.
    if (!test.messages->texts.isEmpty()) {
        broken << QStringLiteral("an error left an event handler: ") +
                      test.messages->texts.join(QStringLiteral("; "));
        // Cleared so the next call reports only new ones.
        test.messages->texts.clear();
    }
    return broken;
}
