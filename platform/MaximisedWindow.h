// A maximised window in the display server's own pixels.
//
// Qt keeps a window's geometry in whole units of its scale factor and hands the display server the
// units times the factor, rounded: at the factor of 2.278 a screen 1920 pixels wide is 843 units,
// and a window of 843 units 1921 pixels, one more than the screen. Under X11 such a window is
// given the screen's pixels themselves; Qt paints it as before and the pixel beyond the screen is
// cut. Under Wayland the compositor gives a maximised window its size itself.
#pragma once

class QWindow;

namespace MaximisedWindow {

// Gives a shown window exactly the pixels of its screen's available area, where the display
// server takes a client's word for its size (X11).
void coverScreen(QWindow& window);

} // namespace MaximisedWindow
