// What one batch of bytes from the scanner does to the codes being received. Every carriage
// return ends a code: the held text plus the batch's first piece is the first frame, and each
// piece after it up to the last carriage return is one more, so none of the codes scanned while
// the kiosk was busy is lost. What follows the last carriage return is held for the next batch;
// a batch without one replaces the held text. A line feed right after a carriage return belongs
// to that line's end.
#pragma once

#include <QString>
#include <QStringList>

struct BarcodeBatch
{
    QStringList frames; // the complete frames, in the order they were scanned
    QString held;       // the held text afterwards
};

BarcodeBatch frameBarcodeBatch(const QString& held, const QString& batch);
