/*
 * Keeps the lane's link states, read and outcome counts in memory and renders them as Prometheus
 * text for a file and as one status line for a callback. Link changes, reads, outcomes and the
 * refresh timer all go through changed(), which writes at once or, while a pass runs, sets a flag
 * that passEnded() turns into a single write. A write renders the complete contents from memory,
 * so it depends on no earlier write having succeeded. Times come from the clock handed in, and an
 * empty path switches off the file but not the counting or the status line.
 */
#include "ops/LaneMetrics.h"

#include "ops/Journal.h"
#include "platform/Clock.h"

#include <QTemporaryFile>
#include <QTimer>
#include <filesystem>

namespace {

// Indexed by the value of Link, as LinkNames and m_links are: a new link needs its entry at the
// same place in these arrays and a larger LinkCount. Prometheus tells series apart by their
// labels, so a changed word here starts a new series.
const char* const LinkLabels[] = {"database", "io_module", "scanner", "card_reader"};
const char* const LinkNames[] = {"database", "I/O module", "scanner", "card reader"};
// Follows the order of ReadKind, as OutcomeLabels follows OutcomeKind; the counters' array sizes
// in the header must match too.
const char* const ReadLabels[] = {"ticket", "card"};
const char* const OutcomeLabels[] = {"granted", "refused", "failed"};
// node_exporter reads the file as a user of its own.
const QFileDevice::Permissions ReadableByAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A label value may hold anything the settings file holds; the text format wants backslash,
// double quote and line feed escaped.
QString labelValue(const QString& text)
{
    QString result;
    // One walk over the text, so a backslash added by one escape is never escaped again by
    // another. The three characters a"b become a\"b.
    for (QChar c : text) {
        if (c == u'\\')
            result += QStringLiteral("\\\\");
        else if (c == u'"')
            result += QStringLiteral("\\\"");
        else if (c == u'\n')
            result += QStringLiteral("\\n");
        else
            result += c;
    }
    return result;
}

QString seconds(std::int64_t milliseconds)
{
    // Fixed notation with three decimals keeps the milliseconds: 1700000000123 gives
    // 1700000000.123. QString::number's default of six significant digits would give 1.7e+09.
    return QString::number(static_cast<double>(milliseconds) / 1000.0, 'f', 3);
}

QString family(const char* name, const char* type, const char* help)
{
    // The name fills %1 in both lines. The help text goes in unescaped, so it must hold no line
    // feed or backslash.
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
        .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
}

} // namespace

// The start time is read through m_clock, so m_clock must stay declared before
// m_startedMilliseconds in the class: members are initialised in the order of declaration. The
// clock must not be null.
LaneMetrics::LaneMetrics(Build build, QString filePath, std::shared_ptr<Clock> clock,
                         int refreshMilliseconds)
    : m_build(std::move(build)), m_filePath(std::move(filePath)), m_clock(std::move(clock)),
      m_startedMilliseconds(m_clock->now().toMSecsSinceEpoch())
{
    if (m_filePath.isEmpty())
        return;
    m_refresh = new QTimer(this);
    m_refresh->setInterval(refreshMilliseconds);
    // The write time changes at each refresh; a refresh that the ticket's one step of the event
    // loop runs inside a pass waits for its end as any change does.
    connect(m_refresh, &QTimer::timeout, this, [this] { changed(); });
    m_refresh->start();
    // The first file appears at once instead of after the first interval, with the links at 0 as
    // none has been reported yet.
    write();
}

QString LaneMetrics::fileFromEnvironment()
{
    return qEnvironmentVariable("KELVORA_METRICS_FILE");
}

void LaneMetrics::linkChanged(Link link, bool up)
{
    const LinkState state = up ? LinkState::Up : LinkState::Down;
    LinkState& current = m_links[static_cast<size_t>(link)];
    // The start state is NotChecked, so a first report of "down" passes as a change: the gauge
    // stays 0, but the status text goes from "not checked yet" to "down".
    if (current == state)
        return;
    current = state;
    changed();
    // Not held back by a running pass, unlike the file: the callback hears of the link at once.
    if (onStatusChanged)
        onStatusChanged(statusText());
}

void LaneMetrics::readTaken(ReadKind kind)
{
    ++m_reads[static_cast<size_t>(kind)];
    changed();
}

void LaneMetrics::outcome(OutcomeKind kind)
{
    ++m_outcomes[static_cast<size_t>(kind)];
    // Set before changed(), so a write made there already carries the new time along with the new
    // count.
    m_lastOutcomeMilliseconds = m_clock->now().toMSecsSinceEpoch();
    changed();
}

void LaneMetrics::passStarted()
{
    m_passRunning = true;
}

void LaneMetrics::passEnded()
{
    m_passRunning = false;
    writePending();
}

void LaneMetrics::writePending()
{
    // However many changes a pass brought, they cost one write here; with none, the file is left
    // alone. It does not look at m_passRunning, so a call at the end of the run writes even in the
    // middle of a pass.
    if (m_changePending)
        write();
}

void LaneMetrics::changed()
{
    if (m_passRunning)
        m_changePending = true;
    else
        write();
}

QString LaneMetrics::linkLines() const
{
    QString text = family("kelvora_link_up", "gauge",
                          "Whether the link works (1) or not, or was not checked yet (0).");
    for (int i = 0; i < LinkCount; ++i) {
        // Down and not checked yet both give 0; only statusText() tells them apart.
        text += QStringLiteral("kelvora_link_up{link=\"%1\"} %2\n")
                    .arg(QLatin1String(LinkLabels[i]),
                         m_links[static_cast<size_t>(i)] == LinkState::Up ? QStringLiteral("1")
                                                                          : QStringLiteral("0"));
    }
    return text;
}

QString LaneMetrics::counterLines() const
{
    QString text = family("kelvora_reads_total", "counter", "Passes read, by reader.");
    // Kinds with a count of 0 are written too, so their series exist from the first file on. The
    // counts start again at 0 with the process, which Prometheus treats as a counter reset.
    for (size_t i = 0; i < m_reads.size(); ++i) {
        text += QStringLiteral("kelvora_reads_total{kind=\"%1\"} %2\n")
                    .arg(QLatin1String(ReadLabels[i]), QString::number(m_reads[i]));
    }
    text += family("kelvora_outcomes_total", "counter",
                   "Outcomes of the reads: granted, refused, or failed with an error.");
    for (size_t i = 0; i < m_outcomes.size(); ++i) {
        text += QStringLiteral("kelvora_outcomes_total{kind=\"%1\"} %2\n")
                    .arg(QLatin1String(OutcomeLabels[i]), QString::number(m_outcomes[i]));
    }
    return text;
}

QString LaneMetrics::exposition() const
{
    QString text = linkLines() + counterLines();
    text += family("kelvora_last_outcome_timestamp_seconds", "gauge",
                   "When the last outcome was shown, in seconds since the epoch (0: none yet).");
    text += QStringLiteral("kelvora_last_outcome_timestamp_seconds %1\n")
                .arg(seconds(m_lastOutcomeMilliseconds));
    text += family("kelvora_started_timestamp_seconds", "gauge",
                   "When this run of the kiosk started, in seconds since the epoch.");
    text += QStringLiteral("kelvora_started_timestamp_seconds %1\n")
                .arg(seconds(m_startedMilliseconds));
    text += family("kelvora_metrics_written_timestamp_seconds", "gauge",
                   "When the kiosk wrote this file, in seconds since the epoch.");
    // Taken when the text is built, so two calls can differ in this line although nothing else
    // changed.
    text += QStringLiteral("kelvora_metrics_written_timestamp_seconds %1\n")
                .arg(seconds(m_clock->now().toMSecsSinceEpoch()));
    text += family("kelvora_build_info", "gauge",
                   "The kiosk's version and turnstile number in its labels; always 1.");
    // Both labels go in through one arg() call: a version that happens to contain "%2" stays as it
    // is, where chained calls would put the turnstile into it.
    text += QStringLiteral("kelvora_build_info{version=\"%1\",turnstile=\"%2\"} 1\n")
                .arg(labelValue(m_build.version), labelValue(m_build.turnstile));
    return text;
}

QString LaneMetrics::statusText() const
{
    QStringList parts;
    for (int i = 0; i < LinkCount; ++i) {
        const LinkState state = m_links[static_cast<size_t>(i)];
        const QString word = state == LinkState::Up     ? QStringLiteral("up")
                             : state == LinkState::Down ? QStringLiteral("down")
                                                        : QStringLiteral("not checked yet");
        parts += QLatin1String(LinkNames[i]) + u' ' + word;
    }
    return parts.join(QStringLiteral(", "));
}

void LaneMetrics::write()
{
    // Cleared even if the write then fails, since the next change or refresh renders the full
    // state again.
    m_changePending = false;
    if (m_filePath.isEmpty())
        return;
    // A reader sees the old file or the new one, never half of one. Not synced to disk: the
    // file is rewritten within seconds anyway, and a sync would hold a guest's pass for the disk.
    QTemporaryFile file(m_filePath + QStringLiteral(".XXXXXX"));
    // The order matters: flush() moves the text out of Qt's buffer and the permissions are widened
    // from QTemporaryFile's owner-only ones, both before the rename, so the file is complete and
    // readable from the moment it has its final name. The chain stops at the first failure, and
    // leaving the function then removes the temporary file.
    if (!(file.open() && file.write(exposition().toUtf8()) >= 0 && file.flush() &&
          file.setPermissions(ReadableByAll))) {
        reportWriteResult(false, file.errorString());
        return;
    }
    std::error_code renameError;
    // QFile::rename() refuses a target that exists, while this one replaces it. The error_code
    // overload reports a failure without throwing.
    std::filesystem::rename(file.fileName().toStdU16String(), m_filePath.toStdU16String(),
                            renameError);
    file.setAutoRemove(bool(renameError)); // after the rename it is the metrics file
    reportWriteResult(!renameError, QString::fromStdString(renameError.message()));
}

// A folder that cannot be written would otherwise fill the journal with one line per refresh.
void LaneMetrics::reportWriteResult(bool ok, const QString& error)
{
    // Reports a change of result only. The flag starts as "not failed", so a first success is
    // silent; success, failure, failure, success gives two lines.
    if (ok == !m_lastWriteFailed)
        return;
    m_lastWriteFailed = !ok;
    if (ok)
        qCInfo(lcService).noquote() << "metrics file" << m_filePath << "written again";
    else
        qCWarning(lcService).noquote()
            << "metrics file" << m_filePath << "cannot be written:" << error;
}
