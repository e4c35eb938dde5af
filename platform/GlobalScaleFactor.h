// Qt's own scale factor for every window, set once the application object exists.
//
// QT_SCALE_FACTOR sets it too, but only before the application object exists, and the screen it
// is chosen for can be measured only through such an object: one more application object, made
// for the measurement alone, connects to the display server once more, an eighth of a scaled
// start's time to its first frame.
#pragma once

namespace GlobalScaleFactor {

// Draws every window made from now on at this factor, exactly as QT_SCALE_FACTOR would; the
// screens are measured in its units from then on. Called before any window exists.
void set(double factor);

} // namespace GlobalScaleFactor
