// Sends what the window has painted to the display server now, without handling any event.
//
// A repaint draws into Qt's backing store and hands the frame to the window system, but Qt's
// Wayland client only queues that hand-over (the buffer's attach, damage and commit) in the
// display connection; the queue goes out when the event loop next turns. A pass that repaints and
// then blocks (a database call, an output write, a hold) would keep the guest looking at the
// frame before it, so the window flushes the connection after each paint (see TfMain::event).
#pragma once

struct wl_display;

class DisplayFlush
{
public:
    virtual ~DisplayFlush() = default;
    virtual void flush() = 0;
};

// Qt's display connection: under Wayland the client's queued requests are written to the
// compositor's socket (wl_display_flush: nothing is read, no event is handled); X11 (Xvfb,
// Xwayland) flushes its own after each paint, and the offscreen platform has no display.
class QtDisplayFlush : public DisplayFlush
{
public:
    void flush() override;

private:
    bool m_looked = false;
    wl_display* m_display = nullptr; // the Wayland connection, once looked up; none elsewhere
};
