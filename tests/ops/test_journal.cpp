// The journal's lines: priority prefix, category, one line per message, on standard error.
#include "ops/Journal.h"

#include "tests/support/QtPrinting.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

struct LineCase
{
    const char* name;
    QtMsgType type;
    const char* category;
    QString text;
    QByteArray expected;
};

TEST(JournalLine, CarriesThePriorityTheCategoryAndOneLine)
{
    const LineCase cases[] = {
        {"debug", QtDebugMsg, "kelvora.io", QStringLiteral("coil 3 on"),
         "<7>kelvora.io: coil 3 on\n"},
        {"info", QtInfoMsg, "kelvora.pass", QStringLiteral("ticket read"),
         "<6>kelvora.pass: ticket read\n"},
        {"warning", QtWarningMsg, "kelvora.service", QStringLiteral("service button"),
         "<4>kelvora.service: service button\n"},
        {"critical", QtCriticalMsg, "kelvora.db", QStringLiteral("link lost"),
         "<3>kelvora.db: link lost\n"},
        {"fatal", QtFatalMsg, "kelvora.service", QStringLiteral("gave up"),
         "<2>kelvora.service: gave up\n"},
        {"no category", QtWarningMsg, nullptr, QStringLiteral("plain"), "<4>default: plain\n"},
        {"Turkish text stays UTF-8", QtInfoMsg, "kelvora.pass", QStringLiteral("GEÇEBİLİRSİNİZ"),
         "<6>kelvora.pass: GE\xC3\x87"
         "EB\xC4\xB0"
         "L\xC4\xB0"
         "RS\xC4\xB0"
         "N\xC4\xB0Z\n"},
        // A scanned value cannot forge a line of higher priority.
        {"line breaks", QtInfoMsg, "kelvora.pass", QStringLiteral("a\n<0>kelvora.pass: b\r\nc"),
         "<6>kelvora.pass: a <0>kelvora.pass: b  c\n"},
        {"other control characters", QtInfoMsg, "kelvora.scanner",
         QStringLiteral("x\ty") + QChar(0x1b) + QChar(0x2028) + QStringLiteral("z"),
         "<6>kelvora.scanner: x y  z\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Journal::line(c.type, c.category, c.text), c.expected);
    }
}

// journald splits a line above its 48 KiB limit, and the piece after the split would start a
// record of its own with whatever priority the outside text put there.
TEST(JournalLine, ALongTextIsCutWellBelowJournaldsLimitAndSaysSo)
{
    const QByteArray head = "<4>kelvora.db: link broken: ";
    // 1,300 repeats of a 15-character Turkish text (17 bytes), each starting with a forged
    // priority: 19,513 characters, 22,113 bytes. The room left for the text ends in the middle
    // of an "ı".
    const QString text =
        QStringLiteral("link broken: ") + QStringLiteral("<0>Bağlantı yok").repeated(1300);
    const QByteArray line = Journal::line(QtWarningMsg, "kelvora.db", text);

    EXPECT_LE(line.size(), 4096);
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.startsWith(head));
    const QByteArray mark = " [cut: 22113 bytes in all]\n";
    EXPECT_TRUE(line.endsWith(mark)) << line.right(60).constData();
    // Cut between characters: what is left is valid UTF-8 and the start of the text.
    const QByteArray kept = line.mid(15).chopped(mark.size());
    EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept);
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(kept)));
    EXPECT_GT(kept.size(), 4000);
}

TEST(JournalLine, ALineThatFitsIsLeftWhole)
{
    // 4096 bytes in all with "<6>kelvora.pass: " and the line feed: the longest line kept whole.
    const QString text = QString(4096 - 18, u'x');
    const QByteArray line = Journal::line(QtInfoMsg, "kelvora.pass", text);
    EXPECT_EQ(line.size(), 4096);
    EXPECT_TRUE(line.endsWith("xx\n"));
    EXPECT_TRUE(Journal::line(QtInfoMsg, "kelvora.pass", text + u'x').contains("[cut: "));
}

TEST(JournalCategories, NameTheSubsystemsAndLeaveDebugOff)
{
    const QLoggingCategory* categories[] = {&lcSettings(), &lcDatabase(), &lcPass(),   &lcIo(),
                                            &lcScanner(),  &lcCard(),     &lcService()};
    const char* names[] = {"kelvora.settings", "kelvora.db",   "kelvora.pass",   "kelvora.io",
                           "kelvora.scanner",  "kelvora.card", "kelvora.service"};
    for (size_t i = 0; i < std::size(categories); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(categories[i]->categoryName(), names[i]);
        EXPECT_FALSE(categories[i]->isDebugEnabled());
        EXPECT_TRUE(categories[i]->isInfoEnabled());
    }
}

// Standard error sent into a file for as long as the object lives.
class CapturedStandardError
{
public:
    CapturedStandardError() : m_path(m_dir.filePath(QStringLiteral("stderr")))
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        FILE* file = std::fopen(QFile::encodeName(m_path).constData(), "w");
        dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~CapturedStandardError() { restore(); }

    QByteArray text()
    {
        restore();
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

TEST(JournalHandler, WritesEveryMessageToStandardErrorAsOneLine)
{
    Journal::install();
    CapturedStandardError captured;
    qCInfo(lcPass).noquote() << "granted" << 7;
    qCWarning(lcService) << "service button";
    qCDebug(lcIo) << "not shown without a logging rule";
    qCCritical(lcDatabase).noquote() << "Bağlantı başarısız oldu.";
    qWarning("from Qt itself");
    const QByteArray text = captured.text();
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(text, QByteArray("<6>kelvora.pass: granted 7\n"
                               "<4>kelvora.service: service button\n"
                               "<3>kelvora.db: Ba\xC4\x9Flant\xC4\xB1 ba\xC5\x9F"
                               "ar\xC4\xB1s\xC4\xB1z oldu.\n"
                               "<4>default: from Qt itself\n"));
}

TEST(JournalHandlerDeathTest, AFatalMessageLeavesItsLineBeforeTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Journal::install();
            qFatal("cannot go on");
        },
        "<2>default: cannot go on\n");
}

} // namespace
