// File names as a Windows site's file system matches them: letter case ignored, character by
// character, with the Turkish dotted and dotless i kept apart from i and I.
#include "platform/CaseInsensitiveFile.h"
#include "platform/FolderIndex.h"
#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CaseInsensitiveFileTest, EachCodeUnitIsUpperCasedOnItsOwn)
{
    const struct
    {
        QString name;
        QString upper;
    } cases[] = {
        {QStringLiteral("yetiskin.png"), QStringLiteral("YETISKIN.PNG")},
        {QStringLiteral("çocuk-öğrenci.jpg"), QStringLiteral("ÇOCUK-ÖĞRENCI.JPG")},
        {QStringLiteral("ışık"), QStringLiteral("ıŞıK")},
        {QStringLiteral("İndirim"), QStringLiteral("İNDIRIM")},
        {QStringLiteral("ſtraße"), QStringLiteral("ſTRAßE")},
        {QStringLiteral("éàü"), QStringLiteral("ÉÀÜ")},
        {QStringLiteral("\U00010428x"), QStringLiteral("\U00010428X")}, // beyond 16 bits: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CaseInsensitiveFile::upperCase(c.name), c.upper);
    }
}

TEST(CaseInsensitiveFileTest, TheExactNameFirstThenOneThatDiffersOnlyInLetterCase)
{
    QTemporaryDir folder;
    const QString path = folder.path() + u'/';
    for (const char* name : {"yetiskin.png", "Cocuk.PNG", "ışık.png", "İndirim.png",
                             "b916abc1-3c79-4fdd-a582-cee91eb263dd.jpg", "ikiz.png", "IKIZ.png"}) {
        QFile file(path + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(path + QStringLiteral("KLASOR.png"));
    const struct
    {
        const char* wanted;
        const char* found; // the exact name when no file matches
    } cases[] = {
        {"yetiskin.png", "yetiskin.png"},
        {"Yetiskin.png", "yetiskin.png"},
        {"YETISKIN.PNG", "yetiskin.png"},
        {"cocuk.png", "Cocuk.PNG"},
        {"ıŞıK.PNG", "ışık.png"},
        {"IŞIK.png", "IŞIK.png"}, // the dotless ı is no I
        {"İNDIRIM.PNG", "İndirim.png"},
        {"indirim.png", "indirim.png"}, // the dotted İ is no i
        {"B916ABC1-3C79-4FDD-A582-CEE91EB263DD.jpg", "b916abc1-3c79-4fdd-a582-cee91eb263dd.jpg"},
        {"IKIZ.png", "IKIZ.png"},     // the exact one of two
        {"ikiz.png", "ikiz.png"},     // the exact one, though not the first in name order
        {"Ikiz.PNG", "IKIZ.png"},     // the first of two in name order
        {"klasor.png", "klasor.png"}, // a folder is no file
        {"eksik.png", "eksik.png"},
    };
    // The folder's names kept between looks follow the same rule.
    FolderIndex index;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(CaseInsensitiveFile::find(path, QString::fromUtf8(c.wanted)),
                  path + QString::fromUtf8(c.found));
        EXPECT_EQ(index.find(path, QString::fromUtf8(c.wanted)), path + QString::fromUtf8(c.found));
    }
}

} // namespace
