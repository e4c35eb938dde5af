/*
 * Turns the lane's events into journal lines and passes links, reads and outcomes on to
 * LaneMetrics, which exists from started() on; before that, events are journalled but not counted.
 * The last state of each link is kept here as well, so links reported before the start can be
 * handed over to the metrics. read() opens a pass there and passEnded() must follow, or the
 * metrics file stays unwritten until the run ends. Between serviceButtonPressed() and
 * serviceButtonDone(), failures are also gathered for the button's own line.
 */
#include "ops/LaneReport.h"

#include "ops/CheckLine.h"
#include "ops/Journal.h"
#include "platform/Clock.h"

namespace {

// Q_DECLARE_LOGGING_CATEGORY declares functions, so the table holds their addresses and the
// logging macros make the call. It is indexed by the value of Link, like LinkNames and m_links,
// and must keep that order.
const QLoggingCategory& (*const LinkCategories[])() = {lcDatabase, lcIo, lcScanner, lcCard};
const char* const LinkNames[] = {"database", "I/O module", "scanner", "card reader"};
const char* const OutputNames[] = {"green light", "red light", "blue light", "arm"};

QString readName(ReadKind kind)
{
    return kind == ReadKind::Ticket ? QStringLiteral("ticket") : QStringLiteral("card");
}

QString outputName(int channel)
{
    const QString number = QStringLiteral("output %1").arg(channel);
    // Keeps the index inside OutputNames: channel 3 gives "output 3 (arm)", channel 7 just "output
    // 7".
    if (channel < 0 || channel > 3)
        return number;
    return number + QStringLiteral(" (%1)").arg(QLatin1String(OutputNames[channel]));
}

} // namespace

LaneReport::LaneReport() = default;
LaneReport::~LaneReport() = default;

void LaneReport::started(const LaneMetrics::Build& build, bool testMode, const QString& metricsFile,
                         std::shared_ptr<Clock> clock)
{
    qCInfo(lcService).noquote() << QStringLiteral("start: version %1, turnstile %2, test mode %3")
                                       .arg(build.version, build.turnstile,
                                            testMode ? QStringLiteral("yes")
                                                     : QStringLiteral("no"));
    m_metrics = std::make_unique<LaneMetrics>(build, metricsFile, std::move(clock));
    // Set before the links are handed over below, so their status texts reach the listener. The
    // outer callback is looked up at each call and may therefore be set after started().
    m_metrics->onStatusChanged = [this](const QString& status) {
        if (onStatusChanged)
            onStatusChanged(status);
    };
    // A link that has not been reported holds no value and is skipped, so it stays "not checked
    // yet" in the metrics instead of becoming "down".
    for (size_t link = 0; link < m_links.size(); ++link) {
        if (m_links[link])
            m_metrics->linkChanged(static_cast<Link>(link), *m_links[link]);
    }
}

void LaneReport::turnstileNumberMissing(const QString& configFile)
{
    qCCritical(lcService).noquote()
        << QStringLiteral("start refused: [Turnike] ID is missing in %1").arg(configFile);
}

void LaneReport::startRefused(const QString& settingsError)
{
    qCCritical(lcService).noquote()
        << QStringLiteral("start refused: reading the settings failed (%1), so the turnstile's "
                          "number is unknown; the kiosk writes its settings back at every start")
               .arg(settingsError);
}

void LaneReport::ended()
{
    qCInfo(lcService).noquote() << QStringLiteral("end");
    // Takes along what a pass still running has held back.
    if (m_metrics)
        m_metrics->writePending();
}

void LaneReport::settingChecked(const CheckLine& check, const QString& file)
{
    if (check.ok)
        return;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("%1: %2; file %3").arg(check.subject, check.detail, file);
}

void LaneReport::read(ReadKind kind, const QString& value)
{
    // Kept because requestFailed() and photoNotShown() are not told the kind of read. Set ahead of
    // the check for metrics, so their lines are right before the start too.
    m_lastRead = kind;
    qCInfo(lcPass).noquote() << QStringLiteral("%1 read: %2").arg(readName(kind), value);
    if (!m_metrics)
        return;
    // Must come before readTaken(): the other way round, the count would be written to the file at
    // once, while the guest waits.
    m_metrics->passStarted();
    m_metrics->readTaken(kind);
}

void LaneReport::passEnded()
{
    if (m_metrics)
        m_metrics->passEnded();
}

void LaneReport::answered(bool granted, const QString& messageId, const QString& message,
                          const QString& lightCode)
{
    // One arg() call for the four values, so a percent sign and digit inside the message are
    // printed and not filled in.
    qCInfo(lcPass).noquote() << QStringLiteral("%1: MESSAGEID %2, MESSAGE \"%3\", light code %4")
                                    .arg(granted ? QStringLiteral("granted")
                                                 : QStringLiteral("refused"),
                                         messageId, message, lightCode);
    // Counts the outcome but leaves the pass open; the file is written at passEnded().
    if (m_metrics)
        m_metrics->outcome(granted ? OutcomeKind::Granted : OutcomeKind::Refused);
}

void LaneReport::requestFailed(const QString& error)
{
    qCWarning(lcPass).noquote()
        << QStringLiteral("%1 request failed: %2").arg(readName(m_lastRead), error);
    if (m_metrics)
        m_metrics->outcome(OutcomeKind::Failed);
}

void LaneReport::photoNotShown(const QString& error)
{
    qCWarning(lcPass).noquote()
        << QStringLiteral("%1 photo not shown: %2").arg(readName(m_lastRead), error);
}

void LaneReport::outputWritten(int channel, bool on, const QString& failure)
{
    const QString output =
        outputName(channel) + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
    if (failure.isEmpty()) {
        qCInfo(lcIo).noquote() << output + QStringLiteral(": done");
        return;
    }
    qCWarning(lcIo).noquote() << output + QStringLiteral(": failed, ") + failure;
    // Puts the failure on the service button's line as well, if one is being worked on; a write
    // that succeeded adds nothing there.
    noteServiceFailure(output + QStringLiteral(": ") + failure);
}

void LaneReport::serviceButtonPressed(const QString& button, const QString& action)
{
    // Nothing is journalled yet: the line needs the failures, which are known at
    // serviceButtonDone().
    m_serviceButton = ServiceButton{button, action, {}};
}

void LaneReport::serviceButtonDone()
{
    if (!m_serviceButton)
        return;
    const ServiceButton done = *m_serviceButton;
    m_serviceButton.reset();
    // With one failed output the result reads "failed, output 3 (arm) on: " and the reason;
    // several failures are joined by semicolons.
    const QString result = done.failures.isEmpty() ? QStringLiteral("done")
                                                   : QStringLiteral("failed, ") +
                                                         done.failures.join(QStringLiteral("; "));
    // A warning even when all went well, so a journal filtered to warnings still shows that the
    // gate was switched by hand.
    qCWarning(lcService).noquote()
        << QStringLiteral("service button \"%1\" (%2): %3").arg(done.button, done.action, result);
}

void LaneReport::noteServiceFailure(const QString& failure)
{
    // With no button in progress the failure is dropped here; the callers journal it themselves
    // where it is due.
    if (m_serviceButton)
        m_serviceButton->failures += failure;
}

void LaneReport::linkUp(Link link, const QString& detail)
{
    linkChanged(link, true, detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
}

void LaneReport::linkDown(Link link, const QString& reason)
{
    // Noted before linkChanged() filters out repeats: if the link was already down when the button
    // was pressed, the journal gets no new link line, but the button's line still names the
    // reason.
    noteServiceFailure(QStringLiteral("%1 link down: %2")
                           .arg(QLatin1String(LinkNames[static_cast<size_t>(link)]), reason));
    linkChanged(link, false, QStringLiteral(": ") + reason);
}

void LaneReport::linkChanged(Link link, bool up, const QString& text)
{
    const auto index = static_cast<size_t>(link);
    // An optional without a value equals neither true nor false, so the first report is journalled
    // whichever way it goes; after that only a change gets through.
    if (m_links[index] == up)
        return;
    m_links[index] = up;
    const QString line = QStringLiteral("%1 link %2%3")
                             .arg(QLatin1String(LinkNames[index]),
                                  up ? QStringLiteral("up") : QStringLiteral("down"), text);
    if (up)
        qCInfo(LinkCategories[index]).noquote() << line;
    else
        qCWarning(LinkCategories[index]).noquote() << line;
    // Before the start the state is held in m_links alone, and started() passes it on.
    if (m_metrics)
        m_metrics->linkChanged(link, up);
}

void LaneReport::errorShown(const QString& text)
{
    qCWarning(lcService).noquote() << QStringLiteral("error line: %1").arg(text);
}

void LaneReport::errorBoxShown(const QString& text)
{
    qCCritical(lcService).noquote() << QStringLiteral("error shown in a message box: %1").arg(text);
    // An error in a box counts as a failure of the service button in progress; errorShown() adds
    // nothing to it.
    noteServiceFailure(text);
}

void LaneReport::deviceError(Link link, const QString& reason)
{
    // Leaves m_links and the metrics untouched: the link keeps the state it had.
    qCWarning(LinkCategories[static_cast<size_t>(link)]).noquote()
        << QStringLiteral("%1 error: %2")
               .arg(QLatin1String(LinkNames[static_cast<size_t>(link)]), reason);
}

void LaneReport::cardPollFailed(const QString& error)
{
    qCWarning(lcCard).noquote() << QStringLiteral("card reader poll failed: %1").arg(error);
}

void LaneReport::soundOn(const QStringList& sounds)
{
    qCInfo(lcSound).noquote() << QStringLiteral("sound on: ") + sounds.join(QStringLiteral(", "));
}

void LaneReport::soundFileUnusable(const QString& problem)
{
    qCWarning(lcSound).noquote()
        << QStringLiteral("sound file cannot be played: %1; the built-in sound plays instead")
               .arg(problem);
}

void LaneReport::soundPlayed(const QString& failure)
{
    const bool failing = !failure.isEmpty();
    // Compares failing or not, never the text, so a different reason during the same failure stays
    // silent. The flag starts as false: a first sound that plays says nothing, and "plays again"
    // can only follow a failure.
    if (failing == m_soundFailing)
        return;
    m_soundFailing = failing;
    if (failing)
        qCWarning(lcSound).noquote()
            << QStringLiteral("sound card unusable: %1; guests hear nothing until it plays again")
                   .arg(failure);
    else
        qCInfo(lcSound).noquote() << QStringLiteral("sound card plays again");
}
