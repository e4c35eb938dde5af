// The C library's character classes and case rules for this process, kept neutral whatever the
// site's regional settings are, because the database drivers match their keywords with them.
#pragma once

namespace CharacterRules {

// A Turkish LC_CTYPE makes "DRIVER" and "driver" differ (I lowers to dotless ı), and the ODBC
// driver manager then finds no driver in a good connection string. Dates, times and numbers
// keep the site's settings: Qt reads those from the environment, not from the C library.
// Call it after the application object is made, which sets the C library's locale.
void useNeutral();

} // namespace CharacterRules
