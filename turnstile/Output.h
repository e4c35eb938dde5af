// The I/O module's outputs, by the channel number the module gives them.
#pragma once

enum class Output
{
    Green = 0,
    Red = 1,
    Blue = 2,
    Arm = 3, // releases the turnstile's arm for one passage
};
