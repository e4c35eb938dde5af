// What the kiosk tells the site about its lane: one journal line for each thing it did, and the
// same events counted in the lane's metrics. The handlers call it in one line each.
#pragma once

#include "ops/LaneMetrics.h"

#include <QString>
#include <QStringList>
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
    // The start ended because reading the settings failed (the turnstile's number is then never
    // read): the error says where.
    void startRefused(const QString& settingsError);
    void ended();

    // A value the kiosk read but cannot use as it stands; a check that passed says nothing.
    void settingChecked(const CheckLine& check, const QString& file);

    // A read starts a pass; the pass ends when its request has been answered or has failed and
    // all its outcome's work is done: only then do its counts go to the metrics file.
    void read(ReadKind kind, const QString& value);
    void passEnded();
    // The answer's own words: no guest's name or birth date is ever passed in.
    void answered(bool granted, const QString& messageId, const QString& message,
                  const QString& lightCode);
    // The request for the last read ended in an error instead of an answer.
    void requestFailed(const QString& error);
    // The last read was granted, but its guest's photo could not be shown.
    void photoNotShown(const QString& error);

    // failure: empty when the module took the write.
    void outputWritten(int channel, bool on, const QString& failure);
    // A person at the service controls switched the gate by hand: journalled once the button's
    // work is done, with what failed on the way (an output, the link, an error in a box).
    void serviceButtonPressed(const QString& button, const QString& action);
    void serviceButtonDone();

    // Each link's change is journalled once, with the reason the system gave; the same state
    // reported again says nothing.
    void linkUp(Link link, const QString& detail = QString());
    void linkDown(Link link, const QString& reason);

    void errorShown(const QString& text);
    // An error that no handler caught, shown in a message box.
    void errorBoxShown(const QString& text);
    // A device reported an error but stays open.
    void deviceError(Link link, const QString& reason);
    // A poll of the card reader ended in an error; the next poll starts afresh.
    void cardPollFailed(const QString& error);

    // The sound is on: each of its two files, with where it came from (the site's or built in).
    void soundOn(const QStringList& sounds);
    // A site's sound file that cannot be played: the problem names the file.
    void soundFileUnusable(const QString& problem);
    // How a sound went to the card (failure empty: it did). A failing card is journalled once,
    // and once more when it plays again.
    void soundPlayed(const QString& failure);

    // Told the metrics' status line whenever it changes (for the service manager).
    std::function<void(const QString& status)> onStatusChanged;

    // Null until the run started.
    const LaneMetrics* metrics() const { return m_metrics.get(); }

private:
    void linkChanged(Link link, bool up, const QString& text);
    void noteServiceFailure(const QString& failure);

    std::unique_ptr<LaneMetrics> m_metrics;
    std::array<std::optional<bool>, 4> m_links;
    ReadKind m_lastRead = ReadKind::Ticket;
    struct ServiceButton
    {
        QString button;
        QString action;
        QStringList failures;
    };
    std::optional<ServiceButton> m_serviceButton; // while its work runs
    bool m_soundFailing = false;
};
