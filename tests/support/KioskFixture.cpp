/*
 * Builds a TfMain on folders inside a temporary directory and gives tests ways to prepare its
 * files and read its state. Files that start-up needs have to be written before start, which
 * creates the window and shows it at once. changeSetting is for later: it needs a window that
 * exists already.
 */
#include "tests/support/KioskFixture.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

QString buildDir()
{
    return qEnvironmentVariable("KELVORA_BINARY_DIR");
}

const QStringList ControlNames = {
    QStringLiteral("txtKartId"), QStringLiteral("dbeSKTarihi"), QStringLiteral("btnConnect"),
    QStringLiteral("btnRed"),    QStringLiteral("btnGreen"),    QStringLiteral("btnBlue"),
    QStringLiteral("btnOpen"),   QStringLiteral("btnCancel"),   QStringLiteral("Edit1"),
    QStringLiteral("CheckBox1"), QStringLiteral("btnUygula"),   QStringLiteral("Memo1"),
    QStringLiteral("btnResim"),
};

QStringList upperLayerOrder(const TfMain& window)
{
    QStringList order;
    // Qt keeps sibling widgets in stacking order, the last on top, so children() read forward runs
    // from the bottom up. Children that are not widgets have no place in that order.
    for (QObject* child : window.children()) {
        if (child->isWidgetType() && child->objectName() != QLatin1String("surface"))
            order << child->objectName();
    }
    return order;
}

QStringList pictureLayerOrder(const TfMain& window)
{
    QStringList order = upperLayerOrder(window);
    order.removeIf([](const QString& name) { return ControlNames.contains(name); });
    return order;
}

KioskFixture::KioskFixture()
{
    QDir().mkpath(appDir());
}

KioskFixture::~KioskFixture()
{
    // The window goes first, while the temporary folder and the platform doubles it was built on
    // still exist.
    window.reset();
}

void KioskFixture::writeConfig(const QString& text)
{
    QDir().mkpath(configDir());
    QFile file(configIni());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

void KioskFixture::writeDatabaseIni(const QString& text)
{
    QFile file(databaseIni());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

void KioskFixture::changeSetting(const QString& iniPath, const QString& section, const QString& key,
                                 const QString& value)
{
    IniFile(iniPath).writeString(section, key, value);
    window->FormCreate();
}

QString KioskFixture::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void KioskFixture::installLibrary(const QString& builtPath)
{
    const QString source = buildDir() + u'/' + builtPath;
    // A failed ASSERT_TRUE leaves this function but not the test that called it; no link is made
    // then.
    ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
    QFile::link(source, appDir() + QFileInfo(source).fileName());
}

TfMain& KioskFixture::create(const QString& executableName)
{
    // If a window exists already, the new one is fully built before the old one is destroyed.
    window = std::make_unique<TfMain>(test.make(appDir() + executableName, configDir()));
    return *window;
}

TfMain& KioskFixture::start(const QString& executableName)
{
    create(executableName);
    window->showKiosk();
    return *window;
}

QStringList KioskFixture::memoLines() const
{
    // An empty memo yields a list with one empty string, not an empty list.
    return window->Memo1->toPlainText().split(u'\n');
}
