/*
 * Turns the arguments into one action and holds the texts for those that only print.
 * commandLineAction decides and runs nothing itself; the printing functions all go through print,
 * which hands back the exit code it was given. Help and version go to standard output with 0, a
 * refusal to standard error with 2.
 */
#include "app/CommandLine.h"

#include "KelvoraVersion.h"

#include <cstdio>

namespace {

const char* const usageLine = "usage: kelvora [--check | --version | --help]\n";

const char* const helpText =
    "\n"
    "Kelvora, the kiosk beside one turnstile. Started without arguments it opens the kiosk\n"
    "window; it reads tickets and cards, asks the site's database and drives the turnstile.\n"
    "\n"
    "  --check    check this lane's settings, database and devices, print one line per check\n"
    "             and exit 0 only when all pass; needs no display, writes nothing\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n"
    "\n"
    "Config.ini is read from /etc/DruvexTurnike, or from the folder named by KELVORA_CONFIG_DIR;\n"
    "Database.ini and the folder BiletTipiResim lie beside the executable. KELVORA_MAXIMIZED=1\n"
    "starts the window full screen. See kelvora(1).\n";

int print(std::FILE* stream, const QByteArray& text, int exitCode)
{
    std::fputs(text.constData(), stream);
    std::fflush(stream);
    return exitCode;
}

} // namespace

CommandLineAction commandLineAction(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return CommandLineAction::RunKiosk;
    // Whole lists are compared, so an option counts only when it stands alone and is spelled
    // exactly: "--check --help" and "--Check" both fall through to Refuse.
    if (arguments == QStringList{QStringLiteral("--check")})
        return CommandLineAction::CheckLane;
    if (arguments == QStringList{QStringLiteral("--version")})
        return CommandLineAction::PrintVersion;
    if (arguments == QStringList{QStringLiteral("--help")})
        return CommandLineAction::PrintHelp;
    return CommandLineAction::Refuse;
}

int printVersion()
{
    // KELVORA_VERSION has to be a string literal, because adjacent literals are joined at compile
    // time.
    return print(stdout, "Kelvora " KELVORA_VERSION "\n", 0);
}

int printHelp()
{
    // One side must be a QByteArray, since two char pointers cannot be added.
    return print(stdout, QByteArray(usageLine) + helpText, 0);
}

// The arguments are not echoed: whatever was typed there may be something that no log should keep.
int refuseArguments()
{
    return print(stderr,
                 QByteArray("kelvora: the only arguments are --check, --version and --help\n") +
                     usageLine,
                 2);
}
