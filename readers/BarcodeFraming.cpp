#include "readers/BarcodeFraming.h"

#include <QStringList>

BarcodeBatch frameBarcodeBatch(const QString& held, const QString& batch)
{
    if (!batch.contains(u'\r'))
        return {std::nullopt, batch};
    QStringList pieces = batch.split(u'\r');
    if (pieces.last().isEmpty())
        pieces.removeLast();
    return {held + pieces.first(), pieces.size() >= 3 ? pieces.at(1) : QString()};
}
