/*
 * Loads a picture in three checks: the file exists, Qt has a reader for its extension, and the
 * content decodes. A check that fails throws, so the returned image is never null.
 */
#include "platform/PictureFile.h"

#include "platform/KioskError.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

QString PictureFile::missingFileMessage(const QString& path)
{
    return QStringLiteral("Cannot open file \"%1\". No such file or directory")
        .arg(QDir::toNativeSeparators(path));
}

QImage PictureFile::load(const QString& path)
{
    const QFileInfo file(path);
    // A folder at this path counts as missing too.
    if (!file.isFile())
        throw KioskError(missingFileMessage(path));
    // Qt lists its formats in lower case, so "Photo.PNG" is looked up as "png".
    const QByteArray format = file.suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
        throw KioskError(QStringLiteral("Unknown picture file extension (.%1)").arg(file.suffix()));
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw KioskError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reader.errorString()));
    return image;
}
