// The lane keeps its promises under any sequence of events. RapidCheck makes sequences of what
// happens at a site (tickets and batches of them, cards, empty and repeated reads, timers falling
// due, service buttons, the database answering in every way, the I/O module, the scanner and the
// card reader going and coming back, events arriving inside a running read), each event meeting
// the state the last one left, and checks the site's promises after every one (LaneSite.h). A
// sequence that breaks one is shrunk to a short one; those it found are kept below as cases.
//
// ctest runs a few hundred sequences from a fixed seed. A long run from a random seed, from the
// source folder:
//   export QT_QPA_PLATFORM=offscreen KELVORA_BINARY_DIR=$PWD/build
//   RC_PARAMS="max_success=20000 max_size=100" build/tests/passcheck/test_lane_property
#include "tests/passcheck/LaneSite.h"

#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <memory>
#include <numeric>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// Few values, so that the same guest comes back often.
const QStringList Tickets = {
    QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"),
    QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), QStringLiteral("not-a-ticket"),
    QString(), // a carriage return alone
};
// The order matters: TicketWhileTyping draws from the first two entries and splits the number it
// gets, so those two must not be empty.
const QStringList Cards = {
    QStringLiteral("04A2B3C4D5E6F7"), QStringLiteral("0455AA11"),
    QString(), // Enter on an empty box, or no card on the reader
};
// SetDatabase draws an index below two, so a further text here is not used until that count grows.
const QStringList Refusals = {QStringLiteral("Bilet kullanılmış"),
                              QStringLiteral("Bu turnike için geçersiz")};

// A carriage return printed as it is would overwrite the line of a reported sequence, so it is
// spelled out. The quotes keep an empty read visible as "".
std::string shown(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\r', QStringLiteral("\\r"));
    return '"' + escaped.toStdString() + '"';
}

// Two codes, the second empty, come out as ["not-a-ticket", ""].
std::string shown(const QStringList& texts)
{
    std::string list;
    for (const QString& text : texts)
        list += (list.empty() ? "" : ", ") + shown(text);
    return '[' + list + ']';
}

// One of `count` choices, each as likely as the others at every size (rc::gen::inRange keeps
// to the small numbers while the sequences are short).
int oneOf(qsizetype count)
{
    // The choices are 0 to count - 1, so the result can index a list of that size directly. The
    // count must be at least one, as there is nothing to pick from an empty vector. The draw works
    // only while RapidCheck is generating, which is why the kept cases pass their values in.
    std::vector<int> choices(static_cast<size_t>(count));
    std::iota(choices.begin(), choices.end(), 0);
    return *rc::gen::elementOf(choices);
}

QString ticket()
{
    // Two of the four entries are no valid ticket, so about half of the codes drawn are malformed
    // or empty.
    return Tickets[oneOf(Tickets.size())];
}
QString card()
{
    return Cards[oneOf(Cards.size())];
}

// The beginning of a valid ticket, as a scanner cut off mid-code leaves it.
QString ticketBeginning()
{
    // oneOf(35) gives 0 to 34, so 1 to 35 characters are kept. A valid ticket has 36, so the
    // beginning is neither empty nor complete. Only the first two entries of Tickets are long
    // enough for this.
    return Tickets[oneOf(2)].left(1 + oneOf(35));
}

QStringList ticketBatch()
{
    // The weights add up to ten: six batches in ten hold one code, two hold two, and one each
    // holds three or four.
    const int count = *rc::gen::weightedElement<int>({{6, 1}, {2, 2}, {1, 3}, {1, 4}});
    QStringList codes;
    for (int i = 0; i < count; ++i)
        codes << ticket();
    return codes;
}

LaneTimer anyTimer()
{
    // The weights add up to 13, so the clock and the database check come once in 13 draws each,
    // and the timers closer to a read come more often.
    return *rc::gen::weightedElement<LaneTimer>({{3, LaneTimer::Idle},
                                                 {3, LaneTimer::Return},
                                                 {1, LaneTimer::Clock},
                                                 {3, LaneTimer::CardReader},
                                                 {2, LaneTimer::DeviceSearch},
                                                 {1, LaneTimer::DatabaseCheck}});
}

// What the generator knows of the lane, so that it makes events that change something.
struct LaneModel
{
    // No command changes this one: the property draws it once and builds the site with the same
    // value. The other fields are changed by apply() and must start as a new LaneSite does, or the
    // preconditions would judge events against a state the lane is not in.
    bool keyboardReader = true;
    bool scannerPresent = true;
    bool readerPresent = true;
    IoModule ioModule = IoModule::Working;
    DatabaseAnswer answer = DatabaseAnswer::Refuse;
};

// One thing that happens at the lane; the site's promises are checked after each.
struct LaneStep : rc::state::Command<LaneModel, LaneSite>
{
    // This is final so that no event can skip the check. A derived step supplies act() alone, and
    // the first broken promise ends the sequence with all the broken ones in its message.
    void run(const LaneModel&, LaneSite& lane) const final
    {
        act(lane);
        const QStringList broken = lane.brokenPromises();
        if (!broken.isEmpty())
            RC_FAIL(broken.join(QStringLiteral("; ")).toStdString());
    }
    // The kept cases call this directly, without run(). It must draw nothing at random: a sequence
    // is replayed while it is shrunk, so whatever varies is drawn in the constructor that takes
    // the model and stored in the step.
    virtual void act(LaneSite& lane) const = 0;
};

using Steps = std::vector<std::shared_ptr<const LaneStep>>;

// Codes are ended by a carriage return, and the tail has none. The batch {T2, T1, ""} is sent as
// T2, return, T1, return, return, so the empty code is a return alone.
struct ScanCodes : LaneStep
{
    explicit ScanCodes(const LaneModel&) : codes(ticketBatch())
    {
        // One scan in three breaks off in the middle of a further code, whose beginning then meets
        // whatever event comes next.
        if (oneOf(3) == 0)
            tail = ticketBeginning();
    }
    ScanCodes(QStringList codes, QString tail = QString())
        : codes(std::move(codes)), tail(std::move(tail))
    {
    }
    void act(LaneSite& lane) const override { lane.scan(codes.join(u'\r') + u'\r' + tail); }
    void show(std::ostream& os) const override
    {
        os << "scan " << shown(codes);
        if (!tail.isEmpty())
            os << " then " << shown(tail);
    }

    QStringList codes;
    QString tail;
};

// The constructor checks the precondition itself, so a card that does not suit the lane's reader
// is given up as soon as it is drawn. RapidCheck asks again while shrinking, when earlier commands
// may have been removed.
struct TypeCard : LaneStep
{
    explicit TypeCard(const LaneModel& model) : number(card()) { checkPreconditions(model); }
    explicit TypeCard(QString number) : number(std::move(number)) {}
    void checkPreconditions(const LaneModel& model) const override { RC_PRE(model.keyboardReader); }
    void act(LaneSite& lane) const override
    {
        // For an empty number no key is typed and Enter arrives alone.
        lane.typeKeys(number);
        lane.pressEnter();
    }
    void show(std::ostream& os) const override { os << "type card " << shown(number); }

    QString number;
};

// A card laid on the USB reader (or taken away), and the reader's next poll.
struct UsbCard : LaneStep
{
    explicit UsbCard(const LaneModel& model) : number(card()) { checkPreconditions(model); }
    explicit UsbCard(QString number) : number(std::move(number)) {}
    void checkPreconditions(const LaneModel& model) const override
    {
        RC_PRE(!model.keyboardReader);
    }
    void act(LaneSite& lane) const override
    {
        // The card is put in place before the poll, so that this poll is the one that meets it. An
        // empty number stands for a reader with no card.
        lane.placeCard(number);
        lane.timerFallsDue(LaneTimer::CardReader);
    }
    void show(std::ostream& os) const override { os << "USB reader holds " << shown(number); }

    QString number;
};

// It has no precondition, so it can also come first in a sequence, before anything was read. The
// default argument lets step() build it without a model.
struct RepeatRead : LaneStep
{
    explicit RepeatRead(const LaneModel& = {}) {}
    void act(LaneSite& lane) const override { lane.repeatLastRead(); }
    void show(std::ostream& os) const override { os << "the last read again"; }
};

// Indexed by the value of LaneTimer, so the order must follow that enum. A timer added there needs
// its name here, or show() reads past the end.
const char* const TimerNames[] = {"idle countdown",   "return timer",  "clock",
                                  "card reader poll", "device search", "database check"};

struct TimerDue : LaneStep
{
    explicit TimerDue(const LaneModel&) : timer(anyTimer()) {}
    explicit TimerDue(LaneTimer timer) : timer(timer) {}
    void act(LaneSite& lane) const override { lane.timerFallsDue(timer); }
    void show(std::ostream& os) const override
    {
        os << TimerNames[static_cast<int>(timer)] << " falls due";
    }

    LaneTimer timer;
};

// TimerDue with LaneTimer::Idle makes the timer fall due once. This brings the countdown to its
// end in one event, which would otherwise take a run of draws that seldom line up.
struct IdleCountdownEnds : LaneStep
{
    explicit IdleCountdownEnds(const LaneModel& = {}) {}
    void act(LaneSite& lane) const override { lane.idleCountdownRunsOut(); }
    void show(std::ostream& os) const override { os << "the idle countdown runs out"; }
};

// Indexed by the value of ServiceButton, in the same order. Apply stands last, which the draw in
// ScanWithArrival relies on.
const char* const ButtonNames[] = {"Bağlan",  "Kırmızı (1)", "Yeşil (0)", "Mavi (2)",
                                   "Kolu Aç", "Tümü İptal",  "Uygula"};

// The weights add up to nine and Apply has three of them, because it alone has variants worth
// trying: four outputs, each on or off. Channel and state are drawn for the other buttons too, but
// show() leaves them out.
struct PressButton : LaneStep
{
    explicit PressButton(const LaneModel&)
        : button(*rc::gen::weightedElement<ServiceButton>({{1, ServiceButton::Connect},
                                                           {1, ServiceButton::Red},
                                                           {1, ServiceButton::Green},
                                                           {1, ServiceButton::Blue},
                                                           {1, ServiceButton::Open},
                                                           {1, ServiceButton::AllOff},
                                                           {3, ServiceButton::Apply}})),
          channel(oneOf(4)), on(*rc::gen::arbitrary<bool>())
    {
    }
    PressButton(ServiceButton button, int channel = 0, bool on = true)
        : button(button), channel(channel), on(on)
    {
    }
    void act(LaneSite& lane) const override { lane.press(button, channel, on); }
    void show(std::ostream& os) const override
    {
        os << "press \"" << ButtonNames[static_cast<int>(button)] << '"';
        if (button == ServiceButton::Apply)
            os << " for output " << channel << (on ? " on" : " off");
    }

    ServiceButton button;
    int channel;
    bool on;
};

// Indexed by the value of DatabaseAnswer. SetDatabase draws one of ten and casts it, so the enum,
// this list and that count have to change together.
const char* const AnswerNames[] = {"grants",
                                   "grants with a photo",
                                   "grants, photo file broken",
                                   "grants, photo query fails",
                                   "grants slowly",
                                   "refuses",
                                   "answers malformed",
                                   "fails in the procedure",
                                   "loses the link at send",
                                   "is away"};

struct SetDatabase : LaneStep
{
    explicit SetDatabase(const LaneModel& model)
    {
        // The cast has no check of its own: the drawn number, 0 to 9, must be a value of the enum.
        mode.answer = static_cast<DatabaseAnswer>(oneOf(10));
        mode.lightCode = oneOf(4);
        mode.message = Refusals[oneOf(2)];
        checkPreconditions(model);
    }
    explicit SetDatabase(DatabaseMode mode) : mode(std::move(mode)) {}
    void checkPreconditions(const LaneModel& model) const override
    {
        // Only the kind of answer is compared. Going from one refusal to another with a different
        // message or light code is therefore rejected, and needs another answer in between.
        RC_PRE(mode.answer != model.answer);
    }
    void apply(LaneModel& model) const override { model.answer = mode.answer; }
    void act(LaneSite& lane) const override { lane.setDatabase(mode); }
    void show(std::ostream& os) const override
    {
        os << "the database " << AnswerNames[static_cast<int>(mode.answer)] << ", light code "
           << mode.lightCode;
        if (mode.answer == DatabaseAnswer::Refuse)
            os << ", " << shown(mode.message);
    }

    DatabaseMode mode;
};

// Indexed by the value of IoModule, and SetIoModule draws one of three to match.
const char* const IoModuleStates[] = {"works", "cannot be reached", "refuses every write"};

struct SetIoModule : LaneStep
{
    // One of the three states is the current one, so about a third of the draws are rejected by
    // the check.
    explicit SetIoModule(const LaneModel& model) : state(static_cast<IoModule>(oneOf(3)))
    {
        checkPreconditions(model);
    }
    explicit SetIoModule(IoModule state) : state(state) {}
    void checkPreconditions(const LaneModel& model) const override
    {
        RC_PRE(state != model.ioModule);
    }
    void apply(LaneModel& model) const override { model.ioModule = state; }
    void act(LaneSite& lane) const override { lane.setIoModule(state); }
    void show(std::ostream& os) const override
    {
        os << "the I/O module " << IoModuleStates[static_cast<int>(state)];
    }

    IoModule state;
};

// A scanner that comes back is found by the next device search, a few seconds later.
struct SetScanner : LaneStep
{
    // The opposite of the current state satisfies the precondition by itself, so unlike the other
    // device steps this one does not check it here. The check below still matters when shrinking
    // removes an earlier SetScanner.
    explicit SetScanner(const LaneModel& model) : present(!model.scannerPresent) {}
    explicit SetScanner(bool present) : present(present) {}
    void checkPreconditions(const LaneModel& model) const override
    {
        RC_PRE(present != model.scannerPresent);
    }
    void apply(LaneModel& model) const override { model.scannerPresent = present; }
    void act(LaneSite& lane) const override
    {
        lane.setScanner(present);
        // The search is made to fall due only on the way back. When the scanner goes away, the
        // lane has to cope without that help until some later event.
        if (present)
            lane.timerFallsDue(LaneTimer::DeviceSearch);
    }
    void show(std::ostream& os) const override
    {
        os << "the scanner " << (present ? "comes back, and the search runs" : "goes away");
    }

    bool present;
};

struct SetCardReader : LaneStep
{
    // Being the opposite of the current state is not enough here: with a keyboard reader there is
    // no USB reader to take away, so the check is needed.
    explicit SetCardReader(const LaneModel& model) : present(!model.readerPresent)
    {
        checkPreconditions(model);
    }
    explicit SetCardReader(bool present) : present(present) {}
    void checkPreconditions(const LaneModel& model) const override
    {
        RC_PRE(!model.keyboardReader && present != model.readerPresent);
    }
    void apply(LaneModel& model) const override { model.readerPresent = present; }
    void act(LaneSite& lane) const override
    {
        lane.setCardReader(present);
        if (present)
            lane.timerFallsDue(LaneTimer::DeviceSearch);
    }
    void show(std::ostream& os) const override
    {
        os << "the card reader "
           << (present ? "comes back under another name, and the search runs" : "goes away");
    }

    bool present;
};

// What arrives while a ticket's read steps the event loop.
enum class Arrival
{
    // Of the first two, only the one that suits the lane's reader can happen. The other two suit
    // both kinds.
    KeyboardCard,
    UsbCard,
    TimerTick,
    ButtonPress,
};

// Number, timer and button are all drawn, whatever the arrival, but arrive() and show() use only
// the one that belongs to it. The button is one of the first six, so Apply, which would need an
// output and a state, does not arrive this way.
struct ScanWithArrival : LaneStep
{
    explicit ScanWithArrival(const LaneModel& model)
        : codes(ticketBatch()), number(card()), timer(anyTimer()),
          button(static_cast<ServiceButton>(oneOf(6)))
    {
        arrival = *rc::gen::element(model.keyboardReader ? Arrival::KeyboardCard : Arrival::UsbCard,
                                    Arrival::TimerTick, Arrival::ButtonPress);
    }
    ScanWithArrival(QStringList codes, Arrival arrival, QString number = QString(),
                    LaneTimer timer = LaneTimer::Idle, ServiceButton button = ServiceButton::Red)
        : codes(std::move(codes)), arrival(arrival), number(std::move(number)), timer(timer),
          button(button)
    {
    }
    void checkPreconditions(const LaneModel& model) const override
    {
        // This names the arrival that is impossible: a USB card on a lane with a keyboard reader,
        // a typed card on one without. Timer ticks and buttons pass in both cases.
        RC_PRE(arrival != (model.keyboardReader ? Arrival::UsbCard : Arrival::KeyboardCard));
    }
    void act(LaneSite& lane) const override
    {
        // The arrival is set up before the scan because the read steps the event loop while scan()
        // is still running. The callback refers to this step and to the lane, so finishArrival()
        // settles it before act() returns.
        lane.arriveInsideTheNextStep([this, &lane] { arrive(lane); });
        lane.scan(codes.join(u'\r') + u'\r');
        lane.finishArrival();
    }
    // These are the actions of TypeCard, UsbCard, TimerDue and PressButton, but in the middle of a
    // read. The promises are checked only once the whole scan is over.
    void arrive(LaneSite& lane) const
    {
        switch (arrival) {
        case Arrival::KeyboardCard:
            lane.typeKeys(number);
            lane.pressEnter();
            return;
        case Arrival::UsbCard:
            lane.placeCard(number);
            lane.timerFallsDue(LaneTimer::CardReader);
            return;
        case Arrival::TimerTick:
            lane.timerFallsDue(timer);
            return;
        case Arrival::ButtonPress:
            lane.press(button);
            return;
        }
    }
    void show(std::ostream& os) const override
    {
        os << "scan " << shown(codes) << ", and inside its read ";
        switch (arrival) {
        case Arrival::KeyboardCard:
            os << "card " << shown(number) << " is typed";
            return;
        case Arrival::UsbCard:
            os << "the USB reader holds " << shown(number);
            return;
        case Arrival::TimerTick:
            os << TimerNames[static_cast<int>(timer)] << " falls due";
            return;
        case Arrival::ButtonPress:
            os << "\"" << ButtonNames[static_cast<int>(button)] << "\" is pressed";
            return;
        }
    }

    QStringList codes;
    Arrival arrival = Arrival::TimerTick;
    QString number;
    LaneTimer timer = LaneTimer::Idle;
    ServiceButton button = ServiceButton::Red;
};

// A keyboard reader types a card while a ticket is scanned: part before the scan, part while
// the ticket's read steps the event loop, the rest and Enter after it.
struct TicketWhileTyping : LaneStep
{
    explicit TicketWhileTyping(const LaneModel& model) : number(Cards[oneOf(2)]), code(ticket())
    {
        checkPreconditions(model);
        // At least one key is left over, since before is 0 to size - 1. During then takes from
        // none to all of the rest: with 14 characters and 12 typed before, it is 0, 1 or 2.
        before = oneOf(number.size());
        during = oneOf(number.size() - before + 1);
    }
    TicketWhileTyping(QString number, QString code, int before, int during)
        : number(std::move(number)), code(std::move(code)), before(before), during(during)
    {
    }
    void checkPreconditions(const LaneModel& model) const override { RC_PRE(model.keyboardReader); }
    void act(LaneSite& lane) const override
    {
        lane.typeKeys(number.left(before));
        // The three parts join up to the whole number. With 4 keys before and 3 during,
        // 04A2B3C4D5E6F7 is typed as 04A2, B3C and 4D5E6F7. If nothing is left for the last part,
        // only Enter follows the scan.
        lane.arriveInsideTheNextStep([this, &lane] { lane.typeKeys(number.mid(before, during)); });
        lane.scan(code + u'\r');
        lane.finishArrival();
        lane.typeKeys(number.mid(before + during));
        lane.pressEnter();
    }
    void show(std::ostream& os) const override
    {
        os << "card " << shown(number) << " typed around ticket " << shown(code) << " (" << before
           << " keys before, " << during << " inside its read)";
    }

    QString number;
    QString code;
    int before = 0;
    int during = 0;
};

// Each run gets a new site, so no state passes from one sequence to the next. Model and site are
// given the same kind of reader, which stays for the whole run and decides whether TypeCard or
// UsbCard can occur in it.
RC_GTEST_PROP(LaneProperty, KeepsItsPromisesUnderAnySequenceOfEvents, ())
{
    LaneModel model;
    model.keyboardReader = *rc::gen::arbitrary<bool>();
    LaneSite lane(model.keyboardReader);
    // A command listed more than once comes more often.
    rc::state::check(
        model, lane,
        rc::state::gen::execOneOfWithArgs<ScanCodes, ScanCodes, TypeCard, TypeCard, TypeCard,
                                          UsbCard, UsbCard, UsbCard, RepeatRead, TimerDue, TimerDue,
                                          IdleCountdownEnds, PressButton, SetDatabase, SetDatabase,
                                          SetDatabase, SetIoModule, SetScanner, SetCardReader,
                                          ScanWithArrival, TicketWhileTyping>());
}

// The steps are replayed without their preconditions, so keyboardReader has to suit them by hand:
// a case with UsbCard or SetCardReader needs false, one with TypeCard or TicketWhileTyping needs
// true.
struct Counterexample
{
    const char* name;
    bool keyboardReader;
    Steps steps;
};

// GoogleTest finds this by the argument's type and prints the name. Without it the parameter would
// be shown as raw bytes.
void PrintTo(const Counterexample& c, std::ostream* out)
{
    *out << c.name;
}

class LaneCounterexampleTest : public ::testing::TestWithParam<Counterexample>
{
};

// Sequences the property found, shrunk; each broke a promise before its mend.
TEST_P(LaneCounterexampleTest, KeepsItsPromises)
{
    const Counterexample& c = GetParam();
    LaneSite lane(c.keyboardReader);
    // The steps go through act() and not run(), because RC_FAIL belongs to a property. EXPECT_EQ
    // lets the sequence go on after a broken promise, and the trace tells which step each failure
    // followed.
    for (const auto& step : c.steps) {
        std::ostringstream description;
        step->show(description);
        SCOPED_TRACE(description.str());
        step->act(lane);
        EXPECT_EQ(lane.brokenPromises(), QStringList());
    }
}

// The arguments are deduced, which a bare braced list does not allow, so the cases below write out
// QStringList{...}. The result is a pointer to the base, so steps of different types fit in one
// list.
template <typename Step, typename... Arguments> std::shared_ptr<const LaneStep> step(Arguments... a)
{
    return std::make_shared<const Step>(a...);
}

// The message keeps its default, so this suits the answers in which no refusal text matters.
DatabaseMode answering(DatabaseAnswer answer, int lightCode = 1)
{
    DatabaseMode mode;
    mode.answer = answer;
    mode.lightCode = lightCode;
    return mode;
}

// Objects at this level are initialised from top to bottom within a file, so these must stay below
// Tickets and above the cases that copy them.
const QString T1 = Tickets[0];
const QString T2 = Tickets[1];
// The malformed entry, which is neither empty nor a valid ticket.
const QString NoTicket = Tickets[2];

// Each sequence as the property shrank it, named by the promise it broke before its mend.
const Counterexample counterexamples[] = {
    {"ACardDuringATicketsReadWaitsBehindTheWholeBatch",
     false,
     {step<ScanWithArrival>(QStringList{T1, T1}, Arrival::UsbCard, Cards[0])}},
    {"AReadArrivingInsideARunningReadWaitsItsTurn",
     false,
     {step<ScanWithArrival>(QStringList{T2, T2, NoTicket}, Arrival::UsbCard, QString())}},
    {"EveryCodeOfABatchIsRead", true, {step<ScanCodes>(QStringList{T2, T1, QString()})}},
    {"ACodeHalfReadBeforeTheScannerWentAwayIsDropped",
     true,
     {step<ScanCodes>(QStringList{T2}, QStringLiteral("6f9619ff-8b86-")), step<SetScanner>(false),
      step<SetScanner>(true), step<RepeatRead>()}},
    {"ACardTypedAroundATicketIsNotCut", true, {step<TicketWhileTyping>(Cards[0], T1, 12, 2)}},
    {"ACardWhoseRequestFailedIsAskedForAgain",
     true,
     {step<SetDatabase>(answering(DatabaseAnswer::Malformed, 2)), step<TypeCard>(Cards[0]),
      step<RepeatRead>()}},
    {"AFailedRequestAfterAnOutcomeLeavesTheCountdownRunning",
     false,
     {step<ScanWithArrival>(QStringList{T1, NoTicket, QString(), T2}, Arrival::UsbCard, Cards[1]),
      step<SetDatabase>(answering(DatabaseAnswer::ProcedureError, 3)),
      step<ScanCodes>(QStringList{T1})}},
    {"ARefusalKeepsItsMessageWhenItsLightIsNotTaken",
     true,
     {step<SetIoModule>(IoModule::RefusingWrites), step<ScanCodes>(QStringList{T1})}},
    {"AModuleThatRefusesAWriteIsNotCalledUnreachable",
     true,
     {step<SetIoModule>(IoModule::RefusingWrites), step<PressButton>(ServiceButton::Green)}},
    {"TheScannerGoingAwayLeavesTheRefusalStanding",
     false,
     {step<UsbCard>(Cards[0]), step<SetScanner>(false)}},
    {"TheScannerGoingAwayLeavesAFailedReadsMessageStanding",
     true,
     {step<ScanCodes>(QStringList{T1, QString(), NoTicket}), step<SetScanner>(false)}},
    {"AGrantWhosePhotoFileIsNoPictureIsAGrant",
     false,
     {step<SetDatabase>(answering(DatabaseAnswer::GrantBrokenPhoto, 3)),
      step<ScanWithArrival>(QStringList{QString()}, Arrival::UsbCard, Cards[0])}},
    {"AReaderBackUnderAnotherNameIsChosenAgain",
     false,
     {step<SetCardReader>(false), step<SetCardReader>(true), step<UsbCard>(Cards[1])}},
    {"ALightSwitchedOnByHandStartsTheCountdown",
     true,
     {step<PressButton>(ServiceButton::Apply, 0, true)}},
    {"ACountdownWhoseLightsStayedOnRunsAgain",
     false,
     {step<ScanWithArrival>(QStringList{T1, NoTicket, QString(), T2}, Arrival::UsbCard, Cards[1]),
      step<SetIoModule>(IoModule::RefusingWrites), step<IdleCountdownEnds>()}},
};

// One test is made for each case, so a failure names its sequence and a single case can be run by
// that name.
INSTANTIATE_TEST_SUITE_P(Found, LaneCounterexampleTest, ::testing::ValuesIn(counterexamples),
                         [](const ::testing::TestParamInfo<Counterexample>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so a new case needs a name of that form.
                             return std::string(info.param.name);
                         });

} // namespace
