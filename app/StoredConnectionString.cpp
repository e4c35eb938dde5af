#include "app/StoredConnectionString.h"

#include <QFileInfo>

QString scrambleConnectionString(const QString& value)
{
    QString result = value;
    for (qsizetype i = 0; i < value.size(); ++i)
        result[i] = QChar(static_cast<char16_t>(~value[i].unicode()));
    return result;
}

bool isTestModeExecutable(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    return name == QLatin1String("KelvoraTest") || name == QLatin1String("KelvoraTest.exe");
}
