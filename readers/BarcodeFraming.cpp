/*
 * Splits a batch at its carriage returns: held "12" and batch "34\r56" give the frame "1234" and
 * leave "56".
 */
#include "readers/BarcodeFraming.h"

BarcodeBatch frameBarcodeBatch(const QString& held, const QString& batch)
{
    if (!batch.contains(u'\r'))
        return {{}, batch};
    QStringList pieces =
        QString(batch).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).split(u'\r');
    const QString rest = pieces.takeLast();
    pieces.first().prepend(held);
    return {pieces, rest};
}
