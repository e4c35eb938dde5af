// The guest's photo, the local/foreign badge and the ticket-type picture of a granted pass, and
// the service photo test.
#include "app/MainForm.h"

#include "platform/CaseInsensitiveFile.h"
#include "platform/KioskError.h"
#include "platform/PictureFile.h"
#include "platform/SqlDataset.h"
#include "platform/SqlTypes.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString PhotoQuery = QStringLiteral(
    "SELECT TOP 1 PRT.ID, PRT.PHOTO, PRG.UID\r\n"
    "FROM PACKAGETOUR_RESERVATION_TEMPDATA PRT WITH (NOLOCK)\r\n"
    "INNER JOIN PACKAGETOUR_RESERVATION_GUEST PRG WITH (NOLOCK) ON PRT.GUESTUID = PRG.UID");

const QString ServiceSampleCard = QStringLiteral("04A2B3C4D5E6F7");
const int ForeignMarket = 1453;

// A ticket-type picture is named by the database; it must stay inside its own folder.
bool isPlainFileName(const QString& name)
{
    return !QDir::isAbsolutePath(name) && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QLatin1String("..")) && !name.contains(u':');
}

// The guest's photo file: the GUID without braces plus ".jpg". A UID that is no GUID names no
// file, so no text from the database can lead the kiosk outside the photo folder.
std::optional<QString> photoFileName(const QString& uid)
{
    std::optional<QString> guid = SqlTypes::canonicalGuid(uid);
    if (!guid)
        return std::nullopt;
    return guid->mid(1, 36) + QStringLiteral(".jpg");
}

} // namespace

void TfMain::qResimBeforeOpen()
{
    // The statement holds one filter; with both set (a service test after a ticket) the card wins.
    QString statement = PhotoQuery;
    if (!Q->parameterIsNull(QStringLiteral("CARDID"))) {
        statement += QStringLiteral("\r\nWHERE PRG.CARDNO = :CARDNO");
        qResim->setParameter(QStringLiteral("CARDNO"), Q->parameter(QStringLiteral("CARDID")));
    } else if (!Q->parameterIsNull(QStringLiteral("TICKETID"))) {
        statement += QStringLiteral("\r\nWHERE PRG.UID = :UID");
        qResim->setParameter(QStringLiteral("UID"), Q->parameter(QStringLiteral("TICKETID")));
    }
    qResim->setCommandText(statement);
}

// The arm is already open when the photo is looked for: a photo that cannot be shown is the
// photo's problem, not the pass's. Its error goes on the error line and into the journal, a
// stored photo stays for the hold, and the gate sequence goes on to the badges and the light.
bool TfMain::ShowPhoto()
{
    try {
        qResim->close();
        qResim->open();
    } catch (...) {
        photoNotShown(errorMessage(std::current_exception()));
        return false;
    }
    if (!qResim->hasRow())
        return false;
    dbResim->show();
    dbeSKTarihi->setVisible(settings().FSKTarihiKonum == QLatin1String("1"));
    dockAtTop(dbResim);
    if (const auto name = photoFileName(qResim->fieldText(QStringLiteral("UID")))) {
        const QString photoFile = m_photoFolder.find(settings().PhotoDir, *name);
        try {
            if (QFileInfo::exists(photoFile))
                dbResim->setPicture(PictureFile::load(photoFile));
        } catch (const KioskError& error) {
            photoNotShown(error.message());
        }
    }
    // The hold that follows shows what is painted now: everything in its place first.
    bringToFront(dbResim);
    bringToFront(Label1);
    bringToFront(dbeSKTarihi);
    dbResim->repaint();
    Label1->repaint();
    return true;
}

void TfMain::photoNotShown(const QString& error)
{
    ShowError(error);
    laneReport.photoNotShown(error);
}

void TfMain::ShowMarketBadge()
{
    imgYerliYabanci->show();
    const bool foreign = Q->fieldInt(QStringLiteral("MARKETID")) == ForeignMarket;
    imgYerliYabanci->setPicture(badgePicture(foreign));
    bringToFront(imgYerliYabanci);
}

// A picture is not worth the light that follows it: a picture that cannot be shown goes on the
// error line, its box is hidden rather than left with another guest's picture, and the gate
// sequence goes on.
void TfMain::ShowTicketTypeImage()
{
    const QString name = Q->fieldText(QStringLiteral("TTYPEIMGURL"));
    imgTicketType->setVisible(!name.isEmpty());
    if (name.isEmpty())
        return;
    const QString folder = settings().AppDir + QStringLiteral("BiletTipiResim/");
    try {
        if (!isPlainFileName(name))
            throw KioskError(PictureFile::missingFileMessage(folder + name));
        imgTicketType->setPicture(PictureFile::load(CaseInsensitiveFile::find(folder, name)));
        bringToFront(imgTicketType);
    } catch (const KioskError& error) {
        imgTicketType->hide();
        ShowError(error.message());
    }
}

void TfMain::btnResimClick()
{
    Q->setParameter(QStringLiteral("CARDID"), ServiceSampleCard);
    qResim->open();
    dbResim->show();
    bringToFront(dbResim);
}
