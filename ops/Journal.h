// The kiosk's journal: one logging category per subsystem, and the one line each message becomes
// on standard error, where the service manager's journal keeps it with its priority.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// Debug messages are off unless QT_LOGGING_RULES switches them on ("kelvora.*.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // kelvora.settings: values that could not be used
Q_DECLARE_LOGGING_CATEGORY(lcDatabase) // kelvora.db: the database link
Q_DECLARE_LOGGING_CATEGORY(lcPass)     // kelvora.pass: reads and their outcomes
Q_DECLARE_LOGGING_CATEGORY(lcIo)       // kelvora.io: the I/O module and every output write
Q_DECLARE_LOGGING_CATEGORY(lcScanner)  // kelvora.scanner: the ticket scanner's port
Q_DECLARE_LOGGING_CATEGORY(lcCard)     // kelvora.card: the card reader
Q_DECLARE_LOGGING_CATEGORY(lcService)  // kelvora.service: start, end, service buttons, the errors
Q_DECLARE_LOGGING_CATEGORY(lcSound)    // kelvora.sound: the outcome's sounds and the sound card

namespace Journal {

// The journal's priority for a message type: debug 7, info 6, warning 4, critical 3, fatal 2.
int priority(QtMsgType type);

// journald splits a line longer than its line limit (48 KiB) into records of their own, and the
// text after the split then starts a record with whatever priority it seems to carry. Every line
// stays well below that limit.
constexpr qsizetype MaxLineBytes = 4096;

// "<N>category: text" and a line feed, in UTF-8. Line breaks and other control characters in
// the text become blanks, so no value read from outside can start a line of its own; a text too
// long for MaxLineBytes is cut at a character's end and marked " [cut: N bytes in all]".
QByteArray line(QtMsgType type, const char* category, const QString& text);

// Sends every message of the process, Qt's own included, to standard error as one line each.
void install();

} // namespace Journal
