// The window's construction, its event boundary and its first showing.
#include "app/MainForm.h"

#include "platform/CardReaderLibrary.h"
#include "platform/IoModuleLibrary.h"
#include "platform/KioskError.h"
#include "platform/MaximisedWindow.h"
#include "platform/MessageDialog.h"
#include "platform/SerialPort.h"
#include "platform/SoundPlayer.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataset.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

const QString ApplicationTitle = QStringLiteral("DRUVEX TURNİKE -2018 ");

TfMain::TfMain(Platform services, QWidget* parent) : QWidget(parent), platform(std::move(services))
{
    buildScreen();
    buildTimers();
    buildDatasets();
    buildSerialPort();
    buildReaderTimers();
    connectHandlers();
    m_creationError = runGuarded([this] { FormCreate(); });
}

TfMain::~TfMain()
{
    FormDestroy();
}

// Whatever was thrown, the kiosk's own error or any other, is reported alike: an error that
// reached this far is one no handler expected, and the staff must see it.
std::optional<QString> TfMain::runGuarded(const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return std::nullopt;
    } catch (...) {
        message = errorMessage(std::current_exception());
    }
    laneReport.errorBoxShown(message);
    platform.messageDialog->show(this, ApplicationTitle, message);
    return message;
}

QTimer* TfMain::newWindowTimer(const QString& name, int interval, void (TfMain::*tick)())
{
    auto* timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this,
            [this, tick] { runGuarded([this, tick] { (this->*tick)(); }); });
    return timer;
}

void TfMain::switchOn(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
}

void TfMain::showKiosk()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (qEnvironmentVariable("KELVORA_MAXIMIZED") == QLatin1String("1")) {
        // A kiosk session often runs without a window manager, which alone would maximise.
        if (screen)
            setGeometry(screen->availableGeometry());
        showMaximized();
        MaximisedWindow::coverScreen(*windowHandle());
        return;
    }
    if (screen) {
        QRect centred(QPoint(0, 0), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
    show();
}

void TfMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without a window manager nobody gives a new window the keyboard focus, and what a
    // keyboard-emulating reader types would go wherever the pointer rests.
    activateWindow();
    if (m_shown)
        return;
    m_shown = true;
    runGuarded([this] { FormShow(); });
}

// Each press of a service button goes to the journal once its handler has run, with what failed
// on the way: a manual override of the gate always leaves a trace, and a true one.
void TfMain::connectHandlers()
{
    auto onClick = [this](QPushButton* button, void (TfMain::*handler)(),
                          const std::function<QString()>& action) {
        connect(button, &QPushButton::clicked, this, [this, button, handler, action] {
            laneReport.serviceButtonPressed(button->text(), action());
            runGuarded([this, handler] { (this->*handler)(); });
            laneReport.serviceButtonDone();
        });
    };
    auto fixed = [](const QString& action) { return [action] { return action; }; };
    onClick(btnConnect, &TfMain::btnConnectClick,
            fixed(QStringLiteral("connect to the I/O module")));
    onClick(btnRed, &TfMain::btnRedClick, fixed(QStringLiteral("switch the red light on")));
    onClick(btnGreen, &TfMain::btnGreenClick, fixed(QStringLiteral("switch the green light on")));
    onClick(btnBlue, &TfMain::btnBlueClick, fixed(QStringLiteral("release the arm")));
    onClick(btnOpen, &TfMain::btnBlueClick, fixed(QStringLiteral("release the arm")));
    onClick(btnCancel, &TfMain::btnCancelClick, fixed(QStringLiteral("switch the lights off")));
    onClick(btnUygula, &TfMain::btnUygulaClick, [this] {
        return QStringLiteral("switch output %1 %2")
            .arg(Edit1->text(),
                 CheckBox1->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
    });
    onClick(btnResim, &TfMain::btnResimClick,
            fixed(QStringLiteral("show the service card's photo")));
}

bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtKartId && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!key->isAutoRepeat())
            runGuarded([this, enter, key] { txtKartIdKeyUp(enter ? EnterKey : key->key()); });
    }
    return QWidget::eventFilter(watched, event);
}
