/*
 * Lays out a throwaway kiosk installation in a temporary directory and makes a Platform that
 * points at it. The constructor writes both ini files and the pictures, installLibrary adds the
 * I/O library, and platform() hands out the paths. The directory is deleted with the BenchSite, so
 * the site must outlive a window built from it. The free functions supply ini text and condense
 * the measured times.
 */
#include "BenchSite.h"

#include "app/MainForm.h"
#include "app/RealPlatform.h"
#include "platform/MessageDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>

namespace {

// Returns at once, where a modal box would hold up an unattended run until somebody clicked.
class StandardErrorDialog : public MessageDialog
{
public:
    void show(QWidget*, const QString& caption, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

void writeFile(const QString& path, const QString& text)
{
    // Opening a file does not create missing folders, so the cfg and app folders come into being
    // here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

void drawTicketTypePicture(const QString& path, const QString& text)
{
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(QColor(0, 90, 160));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    // Ends painting before the picture is saved, so the file gets the finished drawing.
    painter.end();
    picture.save(path);
}

} // namespace

BenchSite::BenchSite(const QString& config, const QString& databaseSettings, const QString& oleDb)
{
    writeFile(m_dir.path() + QStringLiteral("/cfg/Config.ini"), config);
    // databaseSettings must be empty or end in a line break, or the section header would run into
    // its last line.
    writeFile(appDir() + QStringLiteral("Database.ini"),
              databaseSettings + QStringLiteral("[Sql Server Params]\r\nParam1=") +
                  TfMain::EnDeCrypt(oleDb) + QStringLiteral("\r\n"));
    QDir().mkpath(appDir() + QStringLiteral("BiletTipiResim"));
    drawTicketTypePicture(appDir() + QStringLiteral("BiletTipiResim/yetiskin.png"),
                          QStringLiteral("YETİŞKİN"));
    drawTicketTypePicture(appDir() + QStringLiteral("BiletTipiResim/cocuk.png"),
                          QStringLiteral("ÇOCUK"));
}

QString BenchSite::appDir() const
{
    return m_dir.path() + QStringLiteral("/app/");
}

void BenchSite::installLibrary(const QString& builtPath) const
{
    // This makes a link, not a copy: a relative builtPath would be resolved from the app folder,
    // so pass an absolute one.
    QFile::link(builtPath, appDir() + QFileInfo(builtPath).fileName());
}

Platform BenchSite::platform() const
{
    Platform platform = makeRealPlatform();
    // This file name does not ask for test mode, which fits the constructor writing Param1 and no
    // TestParam1.
    platform.executablePath = appDir() + QStringLiteral("Kelvora");
    platform.configDir = m_dir.path() + QStringLiteral("/cfg");
    platform.messageDialog = std::make_shared<StandardErrorDialog>();
    return platform;
}

QString configWithModule(int modbusPort)
{
    // /dev/null is no directory, so the scanner port below it can never be opened.
    return QStringLiteral(
               "[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[BarkodOkuyucu]\r\nPort=/dev/null/"
               "none\r\n[Turnike]\r\nID=7\r\nIP=127.0.0.1\r\nPort=%1\r\nTimeOut=2000\r\n")
        .arg(modbusPort);
}

QString databaseSettingsWithoutHold()
{
    return QStringLiteral("[Turnike]\r\nKartli Gecis Resim Blekleme Suresi(sn)=0\r\n");
}

Spread spreadOf(std::vector<double> sample)
{
    std::sort(sample.begin(), sample.end());
    const auto at = [&sample](double fraction) {
        // Takes the lower rank without interpolating: 300 values give indexes 149, 29 and 269. The
        // sample must not be empty, as size() - 1 would wrap around.
        return sample[static_cast<size_t>(fraction * static_cast<double>(sample.size() - 1))];
    };
    return {at(0.5), at(0.1), at(0.9)};
}
