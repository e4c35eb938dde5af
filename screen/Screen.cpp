// Screen states that start-up and the error paths set: the attract arrangement, the service
// controls, the error line and the trace list.
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/DisplayFlush.h"
#include "platform/RegionalFormat.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Far more than the error line's one line shows on any screen. A longer text (a database may send
// megabytes) is cut for the screen only, so the window never lays megabytes out at each paint;
// the journal gets all of it.
const qsizetype ErrorLineCharacters = 2000;

QString forTheErrorLine(const QString& text)
{
    return text.left(ErrorLineCharacters);
}

} // namespace

// A repaint() of any element comes here as the window's update request, handled at once: Qt paints
// the dirty elements and hands the frame to the window system. Under Wayland the hand-over only
// waits in the display connection until the event loop turns again, so a pass that repaints and
// then blocks would show its guest the frame before; the flush sends it now. The event loop's own
// paints are flushed as well, which the loop would do anyway before it sleeps.
bool TfMain::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest)
        platform.displayFlush->flush();
    return handled;
}

// An element shown since the event loop last turned asks for its paint in a posted event, which is
// delivered first. The update request is then what the event loop would send: Qt paints the
// changed places, and event() above sends the frame to the display.
void TfMain::paintChanges()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
}

void TfMain::ShowError(const QString& text)
{
    lblErrInfo->setText(forTheErrorLine(text));
    lblErrInfo->show();
    laneReport.errorShown(text);
}

void TfMain::hideError()
{
    lblErrInfo->clear();
    lblErrInfo->hide();
}

// A device's failure never replaces a text the error line shows: it may be a refused guest's
// reason. A hidden line takes the text without showing it, so the journal does not hear of it;
// the device's own status label and its link lines say what happened.
void TfMain::setErrorText(const QString& text)
{
    if (!lblErrInfo->isHidden())
        return;
    lblErrInfo->setText(forTheErrorLine(text));
}

void TfMain::showErrorIfFree(const QString& text)
{
    if (lblErrInfo->isHidden())
        ShowError(text);
}

void TfMain::arrangeAttractScreen()
{
    bringToFront(imgSlider);
    imgSlider->setGeometry(stage());
    for (QWidget* element : {static_cast<QWidget*>(cxLabel2), static_cast<QWidget*>(lblTunikeID),
                             static_cast<QWidget*>(Memo1), static_cast<QWidget*>(lblBarkodInfo),
                             static_cast<QWidget*>(lblCardReaderInfo)})
        bringToFront(element);
}

bool TfMain::attractShown() const
{
    return imgSlider->isVisible();
}

void TfMain::hideAttractScreen()
{
    imgSlider->hide();
    imgClosed->hide();
    cxLabel2->hide();
}

void TfMain::showServiceControls()
{
    for (QWidget* control : std::initializer_list<QWidget*>{btnRed, btnGreen, btnBlue, btnOpen,
                                                            btnCancel, btnConnect, Memo1}) {
        control->show();
        bringToFront(control);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{Edit1, btnUygula, CheckBox1, btnResim})
        control->show();
    for (QWidget* control : std::initializer_list<QWidget*>{btnResim, Edit1, btnUygula, CheckBox1})
        bringToFront(control);
}

bool TfMain::serviceMode() const
{
    return !btnCancel->isHidden();
}

void TfMain::addTraceLine(const QString& text)
{
    addUntimedTraceLine(RegionalFormat::traceTime(platform.clock->now().time()) + text);
}

void TfMain::addUntimedTraceLine(const QString& line)
{
    Memo1->appendPlainText(line);
}
