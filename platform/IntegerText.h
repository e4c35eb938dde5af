// Whole numbers written as text, read the way the kiosk's settings and edit boxes hold them:
// decimal, or hexadecimal after "$" or "0x", with an optional sign, 32 bits.
#pragma once

#include <QString>
#include <optional>

namespace IntegerText {

std::optional<qint32> parse(const QString& text);
// Throws KioskError("'<text>' is not a valid integer value").
qint32 toInt(const QString& text);

} // namespace IntegerText
