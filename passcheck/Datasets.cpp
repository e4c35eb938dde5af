// The database connection and the two datasets of pass checking: the read-pass request Q and
// the photo query qResim, with the controls bound to them.
#include "app/MainForm.h"

#include "platform/SqlConnection.h"
#include "platform/SqlDataset.h"
#include "screen/PictureBox.h"

#include <QLineEdit>

namespace {

// Each :NAME marker is filled from the parameter of that name added to Q in buildDatasets, so the
// two must change together.
const char* const ReadPassCommand = "exec SP_PORTAL_TOUR_READPASS \r\n"
                                    "  @DATE = :DATE,\r\n"
                                    "\t@TURNSTILENO = :TURNSTILENO,\r\n"
                                    "\t@TICKETID = :TICKETID,\r\n"
                                    "\t@CARDID  = :CARDID  ";

// The handlers read the answer by these names: MESSAGEID decides the grant in QAfterOpen,
// LIGHTCODE the light in lightFor. A name changed here must change where it is read too.
void declareReadPassFields(SqlDataset& dataset)
{
    const std::pair<const char*, FieldType> fields[] = {
        {"SUCCESS", FieldType::Boolean},   {"MESSAGEID", FieldType::Word},
        {"MESSAGE", FieldType::Text},      {"GUESTTYPE", FieldType::Text},
        {"GUESTNAME", FieldType::Text},    {"GUESTSURNAME", FieldType::Text},
        {"PRODUCTNAME", FieldType::Text},  {"VALIDFROM", FieldType::DateTime},
        {"VALIDTO", FieldType::DateTime},  {"FOTOURL", FieldType::Text},
        {"PNRNO", FieldType::Text},        {"ISLOCAL", FieldType::Boolean},
        {"LIGHTCODE", FieldType::Integer}, {"BIRTHDATE", FieldType::DateTime},
        {"GUESTUID", FieldType::Text},     {"MARKETID", FieldType::Integer},
        {"TTYPEIMGURL", FieldType::Text},
    };
    for (const auto& [name, type] : fields)
        dataset.addField(QString::fromLatin1(name), type);
}

} // namespace

// The connection comes first because every dataset is made from it. Opening Q leads through
// afterOpen to the outcome, and a granted pass then opens qResim, which takes its filter from Q's
// parameters. The callbacks capture this, so the form must still exist whenever one runs.
void TfMain::buildDatasets()
{
    db = platform.newConnection();
    db->beforeConnect = [this] { dbBeforeConnect(); };

    Q = db->newDataset(QStringLiteral("Q"));
    Q->setCommandText(QString::fromLatin1(ReadPassCommand));
    Q->addParameter(QStringLiteral("DATE"), ParamType::DateTime);
    // Sixteen bits wide, hence the range -32768 to 32767 that SettingChecks::turnstileId demands.
    Q->addParameter(QStringLiteral("TURNSTILENO"), ParamType::SmallInt);
    Q->addParameter(QStringLiteral("TICKETID"), ParamType::Guid);
    Q->addParameter(QStringLiteral("CARDID"), ParamType::AnsiString, 20);
    declareReadPassFields(*Q);
    Q->beforeOpen = [this] { QBeforeOpen(); };
    Q->afterOpen = [this] { QAfterOpen(); };
    Q->dataChanged = [this] {
        // Filled whatever the outcome; ShowPhoto decides from FSKTarihiKonum whether the box is
        // visible.
        dbeSKTarihi->setText(Q->fieldDateText(QStringLiteral("VALIDTO")));
        dbeSKTarihi->setCursorPosition(0); // show the date from its start when it is a tight fit
    };

    // No command text is set here, since qResimBeforeOpen writes it at each open. Both possible
    // filters have their parameter declared, but a statement uses one at most: CARDNO from Q's
    // CARDID, or else UID from its TICKETID.
    qResim = db->newDataset(QStringLiteral("qResim"));
    qResim->addParameter(QStringLiteral("CARDNO"), ParamType::AnsiString, 20);
    qResim->addParameter(QStringLiteral("UID"), ParamType::Guid);
    qResim->addField(QStringLiteral("ID"), FieldType::Integer);
    qResim->addField(QStringLiteral("PHOTO"), FieldType::Bytes);
    qResim->addField(QStringLiteral("UID"), FieldType::Guid);
    qResim->beforeOpen = [this] { qResimBeforeOpen(); };
    qResim->dataChanged = [this] {
        // Bytes that form no picture give a null QImage, not an error.
        dbResim->setPicture(QImage::fromData(qResim->fieldBytes(QStringLiteral("PHOTO"))));
    };

    // The cheapest statement there is: it only proves that the server still answers.
    qLinkCheck = db->newDataset(QStringLiteral("qLinkCheck"));
    qLinkCheck->setCommandText(QStringLiteral("SELECT 1"));
    // watchDatabaseLink starts this timer; failed connects stretch its interval and a successful
    // one sets it back to DbLinkCheckMs.
    tmrDbLink = newWindowTimer(QStringLiteral("tmrDbLink"), DbLinkCheckMs, &TfMain::tmrDbLinkTimer);
}
