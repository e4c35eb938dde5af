// What the kiosk tells the site about its lane: one journal line for each thing it did, and the
// same events counted in the lane's metrics. The handlers call it in one line each.
#pragma once

#include "ops/LaneMetrics.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class Clock;
struct CheckLine;

class LaneReport
{
public:
    LaneReport();
    ~LaneReport();

    // The run starts once the turnstile's number is known: the metrics file is written from here
    // on (an empty path writes none).
    void started(const LaneMetrics::Build& build, bool testMode, const QString& metricsFile,
                 std::shared_ptr<Clock> clock);
    void turnstileNumberMissing(const QString& configFile);
    void ended();

    // A value the kiosk read but cannot use as it stands; a check that passed says nothing.
    void settingChecked(const CheckLine& check, const QString& file);

    void read(ReadKind kind, const QString& value);
    // The answer's own words: no guest's name or birth date is ever passed in.
    void answered(bool granted, const QString& messageId, const QString& message,
                  const QString& lightCode);
    // The request for the last read ended in an error instead of an answer.
    void requestFailed(const QString& error);
    // The last read was granted, but its guest's photo could not be shown.
    void photoNotShown(const QString& error);

    // failure: empty when the module took the write.
    void outputWritten(int channel, bool on, const QString& failure);
    // A person at the service controls switched the gate by hand.
    void serviceButton(const QString& button, const QString& action);

    // Each link's change is journalled once, with the reason the system gave; the same state
    // reported again says nothing.
    void linkUp(Link link, const QString& detail = QString());
    void linkDown(Link link, const QString& reason);

    void errorShown(const QString& text);

    // Told the metrics' status line whenever it changes (for the service manager).
    std::function<void(const QString& status)> onStatusChanged;

    // Null until the run started.
    const LaneMetrics* metrics() const { return m_metrics.get(); }

private:
    void linkChanged(Link link, bool up, const QString& text);

    std::unique_ptr<LaneMetrics> m_metrics;
    std::array<std::optional<bool>, 4> m_links;
    ReadKind m_lastRead = ReadKind::Ticket;
};
