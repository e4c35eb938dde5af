// Loads a picture file, its format chosen by the file's extension.
#pragma once

#include <QImage>
#include <QString>

class PictureFile
{
public:
    // Throws KioskError with the loader's message when the file is missing, its extension names
    // no picture format, or its content cannot be read as that format.
    static QImage load(const QString& path);

    static QString missingFileMessage(const QString& path);
};
