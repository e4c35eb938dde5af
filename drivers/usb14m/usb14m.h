/* Kelvora's card-reader library, USB14MLib.so (USB14MLib.DLL on Windows): the three entry points
 * the kiosk looks up by name, implemented over PC/SC, so any contactless reader that pcscd (or the
 * Windows smart-card service) drives can read guests' cards, and a fourth, USB14M_ChosenReader,
 * with which the commissioning check names the reader the kiosk will read.
 *
 * Choosing the reader: the kiosk's "Port" setting (section KartOkuyucu of Config.ini) is not a
 * serial port here but a piece of the reader's name. The library takes the first reader, in the
 * order PC/SC lists them, whose name contains that text, ignoring the case of the letters A-Z.
 * The names are those that `pcsc_scan` (Debian package pcsc-tools) shows, such as
 * "ACS ACR122U PICC Interface 00 00"; "ACR122", "acr122u" or "PICC" would all pick that reader,
 * and "Virtual PCD" or "virtual pcd" picks the virtual reader of the vsmartcard-vpcd package.
 * The default setting "COM3" matches no PC/SC reader, so a site sets the Port to its reader.
 *
 * The card number is the card's UID as the reader reports it for the PC/SC GET DATA command
 * (FF CA 00 00 00), written in upper-case hexadecimal without spaces, e.g. "04A2B3C4D5E6F7".
 *
 * All calls come from one thread; the library starts none of its own. */
#pragma once

#include <stdint.h>

#ifdef _WIN32
#define USB14M_CALL __stdcall
#ifdef USB14M_BUILDING
#define USB14M_API __declspec(dllexport)
#else
#define USB14M_API __declspec(dllimport)
#endif
#else
#define USB14M_CALL
#define USB14M_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to PC/SC and chooses the first reader whose name contains `port` (see above).
 * Returns non-zero when such a reader is present, 0 when it is not, when PC/SC (pcscd) cannot be
 * reached, or when `port` is null or empty. A later call replaces the earlier choice; after a
 * failed call no reader is chosen. */
USB14M_API int32_t USB14M_CALL USB14M_CommOpen(const char* port);

/* Returns non-zero while the chosen reader is present, 0 when none is chosen, when it has been
 * unplugged or when PC/SC cannot be reached. A reader plugged back in under the same name counts
 * as present again, and a restarted pcscd is reconnected to without a new USB14M_CommOpen. */
USB14M_API int32_t USB14M_CALL USB14M_IsConnected(void);

/* Reads the UID of the card in the chosen reader's field. Returns it as upper-case hexadecimal,
 * or an empty text when no reader is chosen, no card is in the field, or the card does not answer
 * with at least one byte and 90 00. Never null. The text belongs to the library and stays valid
 * until the next call of this function. Returns within the time a card takes to answer one
 * command; it never waits for a card to arrive. */
USB14M_API const char* USB14M_CALL USB14M_SelectCardWithOutCheck(void);

/* Returns the full name of the reader the last USB14M_CommOpen chose, as PC/SC lists it (e.g.
 * "ACS ACR122U PICC Interface 00 00"), or an empty text when none is chosen. Never null; the text
 * belongs to the library and stays as it is until the next USB14M_CommOpen. The kiosk never calls
 * it, and a reader's other library may lack it: it is there so that `kelvora --check` can name the
 * reader the setting picks without choosing one by a rule of its own. */
USB14M_API const char* USB14M_CALL USB14M_ChosenReader(void);

#ifdef __cplusplus
}
#endif
