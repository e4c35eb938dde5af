// Screen states that start-up and the error paths set: the attract arrangement, the service
// controls, the error line and the trace list.
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/RegionalFormat.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QCheckBox>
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

void TfMain::setErrorText(const QString& text)
{
    lblErrInfo->setText(forTheErrorLine(text));
    laneReport.errorShown(text);
}

void TfMain::arrangeAttractScreen()
{
    imgSlider->raise();
    imgSlider->setGeometry(stage());
    for (QWidget* element : {static_cast<QWidget*>(cxLabel2), static_cast<QWidget*>(lblTunikeID),
                             static_cast<QWidget*>(Memo1), static_cast<QWidget*>(lblBarkodInfo),
                             static_cast<QWidget*>(lblCardReaderInfo)})
        element->raise();
}

void TfMain::showServiceControls()
{
    for (QWidget* control : std::initializer_list<QWidget*>{btnRed, btnGreen, btnBlue, btnOpen,
                                                            btnCancel, btnConnect, Memo1}) {
        control->show();
        control->raise();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{Edit1, btnUygula, CheckBox1, btnResim})
        control->show();
    for (QWidget* control : std::initializer_list<QWidget*>{btnResim, Edit1, btnUygula, CheckBox1})
        control->raise();
}

void TfMain::addTraceLine(const QString& text)
{
    Memo1->appendPlainText(RegionalFormat::traceTime(platform.clock->now().time()) + text);
}
