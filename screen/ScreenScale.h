// The factor at which the kiosk draws its designed layout on the screen (KELVORA_SCALE). Qt
// scales the whole window by its own factor, which must be set before the application object
// exists; the screen, though, can be measured only through such an object.
#pragma once

#include <QSize>
#include <QString>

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

// Sets Qt's own scale factor as KELVORA_SCALE asks, measuring the primary screen with a
// short-lived application object; true when it did. Changes nothing when the variable is unset
// or empty; a bad value is reported on standard error and the kiosk starts unscaled.
bool applyScaleSetting(int argc, char** argv);
