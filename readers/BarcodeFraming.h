// What one batch of bytes from the scanner does to the frame being received. A batch without a
// carriage return replaces the held text; otherwise the held text plus the first piece is the
// frame, and a second piece is kept as the next held text only when a third piece follows it.
#pragma once

#include <QString>
#include <optional>

struct BarcodeBatch
{
    std::optional<QString> frame; // a complete frame, when the batch ends one
    QString held;                 // the held text afterwards
};

BarcodeBatch frameBarcodeBatch(const QString& held, const QString& batch);
