// Whether each setting's value can be used as the kiosk uses it. Pure functions of the text the
// settings file holds, so a fitter sees a bad value before a guest meets it.
#pragma once

#include "ops/CheckLine.h"

namespace SettingChecks {

CheckLine turnstileId(const QString& value);
CheckLine ioAddress(const QString& value);
CheckLine ioPort(const QString& value);
CheckLine ioTimeout(const QString& value);
CheckLine keyboardEmulation(const QString& value);
CheckLine adminMode(const QString& value);
CheckLine sound(const QString& value);
CheckLine holdSeconds(const QString& value);
CheckLine datePosition(const QString& value);

} // namespace SettingChecks
