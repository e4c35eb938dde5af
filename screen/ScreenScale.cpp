// Chooses the kiosk's scale factor from KELVORA_SCALE and the primary screen, before the first
// window exists.
#include "screen/ScreenScale.h"

#include "platform/GlobalScaleFactor.h"
#include "platform/KioskError.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const double SmallestFactor = 0.5;
const double LargestFactor = 10.0;
// How far below the asked factor wholePixelFactor looks: a hundredth, less than a design pixel's
// difference anywhere on the design.
const double FactorSpan = 0.01;

// Qt measures a screen side of that many pixels as qRound(pixels / factor) units, and gives the
// window that fills it qRound(units * factor) pixels: 1200 pixels at 2.532 are 474 units, and a
// window of 474 units 1199 pixels.
bool comesOutShort(int pixels, double factor)
{
    return qRound(qRound(pixels * (1 / factor)) * factor) < pixels;
}

// The factors at which a side of that many pixels is measured as that many units and a window
// of those units is that many pixels again: from first up to last, both rounded as Qt rounds.
struct FactorRange
{
    double first;
    double last;
};

FactorRange exactFactors(int pixels, int units)
{
    return {std::max((pixels - 0.5) / units, pixels / (units + 0.5)),
            std::min((pixels + 0.5) / units, pixels / (units - 0.5))};
}

// The numbers of units a side of that many pixels may be measured as at factors from lowest up
// to factor.
std::vector<int> unitsBetween(int pixels, double lowest, double factor)
{
    std::vector<int> units;
    for (int count = std::max(1, qRound(pixels / factor) - 1); count <= pixels / lowest + 1;
         ++count)
        units.push_back(count);
    return units;
}

void reportUnscaledStart(const QString& reason)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(reason + QStringLiteral(" Starting unscaled.")));
}

} // namespace

ScaleRequest readScaleRequest(const QString& value)
{
    if (value.trimmed().compare(QStringLiteral("fit"), Qt::CaseInsensitive) == 0)
        return ScaleRequest{true, 1.0};
    bool number = false;
    const double factor = value.toDouble(&number);
    if (!number || !(factor >= SmallestFactor && factor <= LargestFactor)) {
        throw KioskError(QStringLiteral("KELVORA_SCALE=\"%1\" is neither \"fit\" nor a number "
                                        "from 0.5 to 10 such as 1.5.")
                             .arg(value));
    }
    return ScaleRequest{false, factor};
}

double fitFactor(QSize screenPixels)
{
    return std::min(double(screenPixels.width()) / DesignSize.width(),
                    double(screenPixels.height()) / DesignSize.height());
}

// A window a pixel too large is cut to the screen (MaximisedWindow), but one a pixel short leaves
// a line of the display's own background at the screen's edge. Of the factors at which both sides
// are exact, the middle of the highest range found, away from its edges where a rounding could
// tip the other way.
double wholePixelFactor(QSize screenPixels, double factor)
{
    if (!comesOutShort(screenPixels.width(), factor) &&
        !comesOutShort(screenPixels.height(), factor))
        return factor;
    const double lowest = factor * (1 - FactorSpan);
    std::optional<double> best;
    for (int across : unitsBetween(screenPixels.width(), lowest, factor)) {
        for (int down : unitsBetween(screenPixels.height(), lowest, factor)) {
            const FactorRange width = exactFactors(screenPixels.width(), across);
            const FactorRange height = exactFactors(screenPixels.height(), down);
            const double first = std::max({width.first, height.first, lowest});
            const double last = std::min({width.last, height.last, factor});
            if (first < last && (!best || (first + last) / 2 > *best))
                best = (first + last) / 2;
        }
    }
    return best.value_or(factor);
}

std::optional<ScaleRequest> scaleRequestFromEnvironment()
{
    const QString setting = qEnvironmentVariable("KELVORA_SCALE");
    if (setting.isEmpty())
        return std::nullopt;
    try {
        const ScaleRequest request = readScaleRequest(setting);
        // The screen is measured without a scale factor of Qt's from elsewhere, which this one
        // replaces.
        qunsetenv("QT_SCALE_FACTOR");
        return request;
    } catch (const KioskError& error) {
        reportUnscaledStart(error.message());
        return std::nullopt;
    }
}

bool applyScale(const ScaleRequest& request)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The factor by which the platform already scales (a desktop's font resolution, for one).
    const double platformFactor = screen ? screen->devicePixelRatio() : 1.0;
    const QSize pixels = screen ? screen->geometry().size() * platformFactor : QSize();
    if (pixels.isEmpty()) {
        reportUnscaledStart(QStringLiteral("KELVORA_SCALE: no screen to fit."));
        return false;
    }
    const double factor =
        wholePixelFactor(pixels, request.fitScreen ? fitFactor(pixels) : request.factor);
    GlobalScaleFactor::set(factor / platformFactor);
    return true;
}
