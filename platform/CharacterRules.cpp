/*
 * Switches the process's LC_CTYPE to C.UTF-8, except on Windows.
 */
#include "platform/CharacterRules.h"

#include <clocale>

namespace CharacterRules {

void useNeutral()
{
#ifndef _WIN32
    std::setlocale(LC_CTYPE, "C.UTF-8");
#endif
}

} // namespace CharacterRules
