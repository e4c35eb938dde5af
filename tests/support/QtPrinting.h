// Lets GoogleTest print Qt's text as text in a failure message instead of as raw bytes.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"';
    for (const char c : text.toStdString()) {
        if (c == '\r')
            *out << "\\r";
        else if (c == '\n')
            *out << "\\n";
        else if (c == '"' || c == '\\')
            *out << '\\' << c;
        else
            *out << c;
    }
    *out << '"';
}
