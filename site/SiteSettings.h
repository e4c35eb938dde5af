// The site's settings, read once at start-up from Config.ini and Database.ini (site/SettingsTable.h
// lists them). Numbers stay text and are converted where they are used, so a value that is not a
// number fails there.
#pragma once

#include <QString>

struct SiteSettings
{
    QString AppDir;   // the executable's folder, ending in '/'
    QString PhotoDir; // the folder of the guests' photo files
    bool FKartOkuyucuKeyboardEmulation = false;
    QString FKartOkuyuPort;
    QString FBarkodOkuyucuPort;
    QString FTurnikeIp;
    QString FTurnikePort;
    QString FTurnikeTimeOut;
    QString FTurnikeId;
    QString FKartBeklemeSn;
    QString FSKTarihiKonum;
    bool AdminMode = false; // read when the window is first shown, once the turnstile is known
    bool SoundOn = false;   // read right after AdminMode
};
