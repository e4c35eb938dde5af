// The factor at which the kiosk draws its designed layout on the screen (KELVORA_SCALE). Qt
// scales the whole window by its own factor; the screen it is chosen for can be measured only
// once the application object exists, and the factor is set then, before any window is made.
#pragma once

#include <QSize>
#include <QString>
#include <optional>

// The window's designed client area, in pixels at 96 dpi: every element is placed in it.
inline constexpr QSize DesignSize(644, 474);

// What a value of KELVORA_SCALE asks for.
struct ScaleRequest
{
    bool fitScreen = false; // the largest factor at which the design fits the screen
    double factor = 1.0;    // else this factor
};

// Reads a value of KELVORA_SCALE: "fit" (in any letter case) or a number from 0.5 to 10 with a
// decimal point. Throws KioskError with a message for site staff for any other value.
ScaleRequest readScaleRequest(const QString& value);

// The largest factor at which the designed window fits a screen of that many pixels.
double fitFactor(QSize screenPixels);

// The factor to draw at instead of this one, so that a window that fills the screen is not a
// pixel short of it: the factor itself where the window covers the screen, else one close below
// it (within a hundredth) at which the window measures exactly the screen's pixels; the factor
// itself where none does.
double wholePixelFactor(QSize screenPixels, double factor);

// What KELVORA_SCALE asks for, read before the application object exists; none when the variable
// is unset or empty, or holds a bad value, which is reported on standard error (the kiosk then
// starts unscaled).
std::optional<ScaleRequest> scaleRequestFromEnvironment();

// Sets Qt's own scale factor as asked, measuring the primary screen; true when it did. Called
// once the application object exists and before any window does.
bool applyScale(const ScaleRequest& request);
