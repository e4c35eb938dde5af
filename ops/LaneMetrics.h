// The lane as the fleet sees it: whether each link works, how many reads and outcomes there were,
// when the last outcome was, and which build serves which turnstile. Written in Prometheus' text
// format for node_exporter's textfile collector, and summed up in one line for the service
// manager's status.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Clock;
class QTimer;

enum class Link
{
    Database,
    IoModule,
    Scanner,
    CardReader
};

enum class ReadKind
{
    Ticket,
    Card
};

enum class OutcomeKind
{
    Granted,
    Refused,
    Failed
};

class LaneMetrics : public QObject
{
public:
    struct Build
    {
        QString version;
        QString turnstile;
    };

    // The file is rewritten at every change (outside a pass) and every refresh interval, so its
    // age tells a scraper the kiosk still runs; an empty path writes nothing.
    static constexpr int RefreshMilliseconds = 10000;

    LaneMetrics(Build build, QString filePath, std::shared_ptr<Clock> clock,
                int refreshMilliseconds = RefreshMilliseconds);

    // The file named by KELVORA_METRICS_FILE; empty when it is not set.
    static QString fileFromEnvironment();

    void linkChanged(Link link, bool up);
    void readTaken(ReadKind kind);
    void outcome(OutcomeKind kind);

    // A guest waits at the gate from the read to the end of its outcome: what changes meanwhile is
    // written once the pass has ended, so the file's write never holds the arm or the photo. The
    // refresh waits for the end of the pass too.
    void passStarted();
    void passEnded();
    // Writes the changes a write has not taken yet (at the end of the run).
    void writePending();

    // The file's contents as they would be written now.
    QString exposition() const;
    // "database up, I/O module down, scanner up, card reader not checked yet"
    QString statusText() const;

    // Told the new status text whenever it changes (for the service manager's STATUS=).
    std::function<void(const QString& status)> onStatusChanged;

    // Writes the file now; a temporary file in the same folder is renamed over it, so a scraper
    // never reads half a file.
    void write();

private:
    enum class LinkState
    {
        NotChecked,
        Up,
        Down
    };

    static constexpr int LinkCount = 4;

    QString linkLines() const;
    QString counterLines() const;
    // Writes a change at once, or after the pass that is running.
    void changed();
    void reportWriteResult(bool ok, const QString& error);

    Build m_build;
    QString m_filePath;
    std::shared_ptr<Clock> m_clock;
    QTimer* m_refresh = nullptr;
    std::array<LinkState, LinkCount> m_links{};
    std::array<std::uint64_t, 2> m_reads{};
    std::array<std::uint64_t, 3> m_outcomes{};
    std::int64_t m_startedMilliseconds;
    std::int64_t m_lastOutcomeMilliseconds = 0;
    bool m_passRunning = false;
    bool m_changePending = false; // a change the file does not show yet
    bool m_lastWriteFailed = false;
};
