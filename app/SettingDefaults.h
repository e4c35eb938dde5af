// What the kiosk takes for the installation's own settings when its files do not hold them.
#pragma once

#include <QString>

QString defaultTurnstileAddress();
QString defaultPhotoFolder();
