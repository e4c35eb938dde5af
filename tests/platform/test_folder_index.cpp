// A folder's files found by Windows' rule from the names it held when it was last listed: on a
// real folder, whose modification time says when its names changed.
#include "platform/FolderIndex.h"

#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

class FolderIndexTest : public ::testing::Test
{
protected:
    FolderIndexTest() : m_base(modified() - std::chrono::hours(1)) { setModified(0); }

    QString folder() const { return m_dir.path() + u'/'; }
    QString path(const char* name) const { return folder() + QString::fromUtf8(name); }

    void create(const char* name) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::filesystem::file_time_type modified() const
    {
        return std::filesystem::last_write_time(m_dir.path().toStdString());
    }
    // The folder's modification time, that many seconds after an hour ago: long settled.
    void setModified(int seconds) const
    {
        std::filesystem::last_write_time(m_dir.path().toStdString(),
                                         m_base + std::chrono::seconds(seconds));
    }

    QString find(const char* name) { return m_index.find(folder(), QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    std::filesystem::file_time_type m_base;
    FolderIndex m_index;
};

// Each change gives the folder a new modification time (here one second after the last), and
// the next look lists it again.
TEST_F(FolderIndexTest, AFileAddedRenamedOrRemovedIsSeenAtTheNextLook)
{
    const struct
    {
        const char* change;
        std::function<void()> make;
        const char* found;
    } steps[] = {
        {"none yet", [] {}, "GUEST.JPG"},
        {"added", [this] { create("guest.jpg"); }, "guest.jpg"},
        {"renamed to another guest's",
         [this] { ASSERT_TRUE(QFile::rename(path("guest.jpg"), path("other.jpg"))); }, "GUEST.JPG"},
        {"renamed back in other letters",
         [this] { ASSERT_TRUE(QFile::rename(path("other.jpg"), path("Guest.Jpg"))); }, "Guest.Jpg"},
        {"removed", [this] { QFile::remove(path("Guest.Jpg")); }, "GUEST.JPG"},
    };
    int second = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        setModified(++second);
        EXPECT_EQ(find("GUEST.JPG"), path(step.found));
    }
}

// The folder is not listed again while its modification time stays: a file that appears without
// changing it is not seen.
TEST_F(FolderIndexTest, AnUnchangedFolderIsNotListedAgain)
{
    EXPECT_EQ(find("GUEST.JPG"), path("GUEST.JPG"));
    create("guest.jpg");
    setModified(0);
    EXPECT_EQ(find("GUEST.JPG"), path("GUEST.JPG")) << "the names as last listed";

    setModified(1);
    EXPECT_EQ(find("GUEST.JPG"), path("guest.jpg"));
}

// A file that appears in the same tick of the file system's clock as the listing leaves the
// folder's modification time as the listing saw it; a listing that soon after the last change
// is not trusted.
TEST_F(FolderIndexTest, AChangeInTheSameTickAsTheListingIsSeen)
{
    create("first.jpg"); // the folder changed just now
    const auto listedAt = modified();
    EXPECT_EQ(find("GUEST.JPG"), path("GUEST.JPG"));
    create("guest.jpg");
    std::filesystem::last_write_time(m_dir.path().toStdString(), listedAt);

    EXPECT_EQ(find("GUEST.JPG"), path("guest.jpg"));
}

// A file under the exact name is found without the folder's names, however old they are.
TEST_F(FolderIndexTest, TheExactNameIsFoundWithoutTheListing)
{
    EXPECT_EQ(find("GUEST.JPG"), path("GUEST.JPG"));
    create("GUEST.JPG");
    setModified(0);

    EXPECT_EQ(find("GUEST.JPG"), path("GUEST.JPG"));
    EXPECT_TRUE(QFile::exists(find("GUEST.JPG")));
}

TEST_F(FolderIndexTest, AFolderOutOfReachNamesNoFileAndIsListedWhenItIsBack)
{
    const QString share = m_dir.path() + QStringLiteral("/share/");
    EXPECT_EQ(m_index.find(share, QStringLiteral("GUEST.JPG")),
              share + QStringLiteral("GUEST.JPG"));

    ASSERT_TRUE(QDir().mkpath(share));
    QFile file(share + QStringLiteral("guest.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(m_index.find(share, QStringLiteral("GUEST.JPG")),
              share + QStringLiteral("guest.jpg"));
}

TEST_F(FolderIndexTest, AnotherFolderIsListedForItself)
{
    create("guest.jpg");
    setModified(0);
    EXPECT_EQ(find("GUEST.JPG"), path("guest.jpg"));

    QTemporaryDir other;
    const QString otherFolder = other.path() + u'/';
    std::filesystem::last_write_time(other.path().toStdString(), modified());
    EXPECT_EQ(m_index.find(otherFolder, QStringLiteral("GUEST.JPG")),
              otherFolder + QStringLiteral("GUEST.JPG"));
}

} // namespace
