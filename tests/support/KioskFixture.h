// A kiosk window built in-process on a temporary installation: its executable's folder (with
// Database.ini and any vendor libraries the test puts there) and its settings folder.
#pragma once

#include "app/MainForm.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestPlatform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class KioskFixture : public ::testing::Test
{
protected:
    KioskFixture();
    ~KioskFixture() override;

    QString appDir() const { return m_dir.path() + QStringLiteral("/app/"); }
    QString configDir() const { return m_dir.path() + QStringLiteral("/cfg"); }
    QString configIni() const { return configDir() + QStringLiteral("/Config.ini"); }
    QString databaseIni() const { return appDir() + QStringLiteral("Database.ini"); }

    void writeConfig(const QString& text);
    void writeDatabaseIni(const QString& text);
    // Sets one key of a settings file and has the window read its settings again, as the next
    // start would: the window's settings are read-only once read.
    void changeSetting(const QString& iniPath, const QString& section, const QString& key,
                       const QString& value);
    static QString readFile(const QString& path);
    // Puts a built library (e.g. "tests/fakes/mxio/full/MXIO.so" under the build tree) into the
    // executable's folder under its own file name.
    void installLibrary(const QString& builtPath);

    // Builds the window as the executable of that name would, and shows it (start-up runs).
    TfMain& start(const QString& executableName = QStringLiteral("Kelvora"));
    // Builds the window without showing it.
    TfMain& create(const QString& executableName = QStringLiteral("Kelvora"));

    QStringList memoLines() const;

    template <typename Widget> Widget* element(const char* name) const
    {
        return window->findChild<Widget*>(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
    TestPlatform test;
    std::unique_ptr<TfMain> window;
};

// The build tree's root, where the kiosk executable and its libraries are built.
QString buildDir();

// The edit boxes, buttons, the trace list and the check box, by name: they lie above every
// picture and label, whatever is brought to the front.
extern const QStringList ControlNames;
// The window's elements above the surface, from the bottom up, by name.
QStringList upperLayerOrder(const TfMain& window);
// The same without the controls: the pictures and styled labels, from the bottom up.
QStringList pictureLayerOrder(const TfMain& window);
