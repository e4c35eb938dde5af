// The outcome's sound: where in the pass each plays, that an error plays none, that a site that
// did not turn it on gets no player at all, the site's own files, the journal's lines for a sound
// card that fails, and the setting written after every other key of Config.ini.
#include "ops/Journal.h"
#include "tests/passcheck/PassFixture.h"
#include "tests/support/KioskProbe.h"
#include "tests/support/WavBytes.h"

#include "screen/KioskLabel.h"

namespace {

const QString Card = QStringLiteral("04A2B3C4D5E6F7");
// The built-in sounds' lengths tell them apart in a timeline.
const QString Chime = QStringLiteral("sound 0.300 s");
const QString Tones = QStringLiteral("sound 0.400 s");

// Qt's message handler is a plain function that cannot carry a fixture pointer, so the captured
// lines live at file level and the fixtures empty them in their constructors.
QStringList captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Journal::line gives the text as it goes to the journal, with the level in front, such as <4>
    // for a warning. The last character, its line end, is cut off so that tests can compare plain
    // lines.
    const QString line = QString::fromUtf8(Journal::line(type, context.category, text)).chopped(1);
    if (line.contains(QLatin1String("kelvora.sound")) ||
        line.contains(QLatin1String("kelvora.settings")))
        captured += line;
}

// The handler is installed in the constructor, before SetUp makes the window, so lines journalled
// during the start are captured too. A derived class changes only the configuration or the files
// the window finds when it starts.
class OutcomeSoundTest : public PassFixture
{
protected:
    OutcomeSoundTest()
    {
        captured.clear();
        m_previous = qInstallMessageHandler(capture);
    }
    ~OutcomeSoundTest() override
    {
        // The window goes first, while capture is still installed, so messages sent during its
        // closing do not reach the previous handler.
        window.reset();
        qInstallMessageHandler(m_previous);
    }

    void SetUp() override
    {
        PassFixture::SetUp();
        // SoundOffTest runs this same SetUp with no player made, so the pointer can be null here.
        if (test.soundPlayer)
            test.soundPlayer->onPlay = [this](const PcmSound& sound) {
                // The sound becomes a timeline entry, which gives it a place among the writes,
                // pauses and traces. Three decimals are needed to match the entries the tests
                // compare with, such as 0.300 s.
                note(QStringLiteral("sound %1 s").arg(sound.seconds(), 0, 'f', 3));
            };
    }

    QString config() const override
    {
        return QStringLiteral("[KartOkuyucu]\r\nKeyboardEmulation=1\r\n[Turnike]\r\nID=7\r\n"
                              "[Ses]\r\nAcik=1\r\n");
    }

    QStringList sounds() const { return timeline().filter(QStringLiteral("sound ")); }

    // Runs one whole pass without a photo row. The card number is emptied first because tests call
    // this several times with the same card.
    void pass(const QVariantMap& row)
    {
        KioskProbe::FOkunanKartNo(*window).clear();
        answer(row);
        window->ProcessCard(Card);
    }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(OutcomeSoundTest, AGrantChimesRightAfterTheArmIsReleasedAndBeforeTheHolds)
{
    answer(grantRow(), FakeDatabase::photoAnswer(
                           QByteArray(), QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}")));
    window->ProcessCard(Card);

    QStringList expected = grantWithPhotoAndGreenLight();
    // The expected list is the silent grant with one entry added. As a result the test also shows
    // that turning the sound on moves no write, pause or trace line.
    expected.insert(expected.indexOf(QStringLiteral("trace - after tunike open")) + 1, Chime);
    EXPECT_EQ(timeline(), expected);
}

TEST_F(OutcomeSoundTest, ARefusalPlaysTheTonesAfterItsLight)
{
    answer(refusalRow(QStringLiteral("Bilet daha önce kullanıldı!"), 1));
    window->ProcessCard(Card);

    EXPECT_EQ(
        timeline(),
        QStringList({QStringLiteral("trace - before"), QStringLiteral("trace - after"),
                     QStringLiteral("MXEIO_CheckConnection 1 5000 0"),
                     QStringLiteral("trace - before light"), QStringLiteral("DO_Writes 1 1 1 1 3"),
                     QStringLiteral("trace - after light"), Tones}));
    EXPECT_EQ(window->lblErrInfo->text(), QStringLiteral("Bilet daha önce kullanıldı!"));
}

TEST_F(OutcomeSoundTest, ARefusalWithoutALightStillPlaysTheTones)
{
    // Light code 3 is none of the codes 0 to 2. Only the sound is looked at here: the tones belong
    // to the refusal, not to its light code.
    pass(refusalRow(QStringLiteral("x"), 3));
    EXPECT_EQ(sounds(), QStringList{Tones});
}

struct ErrorCase
{
    const char* name;
    QVariantMap row;
    QString connectFailure;
    QString failNextRun;
    QString errorLine;
};

// An error the guest cannot act on: the request failed, or the answer could not be read.
TEST_F(OutcomeSoundTest, AnErrorPlaysNothing)
{
    // In the third case the request works and MESSAGEID 2 would make it a refusal, but LIGHTCODE
    // holds text where an integer is expected. The pass ends as an error before the tones are
    // reached.
    const ErrorCase cases[] = {
        {"the database is down", grantRow(), QStringLiteral("Bağlantı başarısız oldu. refused"),
         QString(), QStringLiteral("Bağlantı başarısız oldu. refused")},
        {"the statement failed", grantRow(), QString(),
         QStringLiteral("Invalid object name 'SP_READPASS'"),
         QStringLiteral("Invalid object name 'SP_READPASS'")},
        {"a refusal whose light code is no number",
         {{QStringLiteral("MESSAGEID"), 2},
          {QStringLiteral("MESSAGE"), QStringLiteral("x")},
          {QStringLiteral("LIGHTCODE"), QStringLiteral("kırmızı")}},
         QString(),
         QString(),
         QStringLiteral(
             "Q: Type mismatch for field 'LIGHTCODE', expecting: Integer actual: String")},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(timelineFile());
        // Both failures are assigned in every round, including the one a case does not use, so the
        // lost connection of the first case is lifted before the second case runs.
        test.database->connectFailure = c.connectFailure;
        test.database->failNextRun = c.failNextRun;
        pass(c.row);
        EXPECT_EQ(window->lblErrInfo->text(), c.errorLine);
        EXPECT_EQ(sounds(), QStringList());
    }
}

TEST_F(OutcomeSoundTest, ACardThatFailsIsJournalledOnceAndOnceMoreWhenItPlaysAgain)
{
    // Turning the sound on is itself journalled when the window starts. Dropping that line leaves
    // only what the passes below add.
    captured.clear();
    test.soundPlayer->failure =
        QStringLiteral("cannot open ALSA's default device: Device or resource busy");
    pass(grantRow());
    pass(refusalRow(QStringLiteral("x"), 1));
    pass(grantRow());
    test.soundPlayer->failure.clear();
    pass(grantRow());
    pass(grantRow());

    // Five passes ask for five sounds, even while the card fails. Of the three failures only the
    // first is journalled, and of the two successes after them only the first, so a broken card
    // does not fill the journal pass after pass.
    EXPECT_EQ(sounds(), QStringList({Chime, Tones, Chime, Chime, Chime}));
    EXPECT_EQ(captured, QStringList({QStringLiteral("<4>kelvora.sound: sound card unusable: "
                                                    "cannot open ALSA's default device: Device "
                                                    "or resource busy; guests hear nothing until "
                                                    "it plays again"),
                                     QStringLiteral("<6>kelvora.sound: sound card plays again")}));
    // Never the guest's error line: a grant leaves it hidden.
    EXPECT_TRUE(window->lblErrInfo->isHidden());
}

class SoundOffTest : public OutcomeSoundTest
{
protected:
    QString config() const override
    {
        // The comment line, the blank lines and the missing [Ses] section are there for the test
        // that compares the file after the start. The other keys are all present, so the sound's
        // key is the only one to be added.
        return QStringLiteral("; the lane at the north gate\r\n"
                              "[KartOkuyucu]\r\nPort=COM3\r\nKeyboardEmulation=1\r\n\r\n"
                              "[BarkodOkuyucu]\r\nPort=COM1\r\n\r\n"
                              "[Turnike]\r\nIP=192.168.1.100\r\nPort=502\r\nTimeOut=5000\r\n"
                              "ID=7\r\n\r\n"
                              "[Genel]\r\nAdminMode=0\r\n");
    }
};

TEST_F(SoundOffTest, NoPlayerIsMadeAndNothingPlays)
{
    pass(grantRow());
    pass(refusalRow(QStringLiteral("x"), 1));

    // With the sound off there is no player object, rather than a silent one, so code that uses
    // the player has to allow for null.
    EXPECT_EQ(test.soundPlayer, nullptr);
    EXPECT_FALSE(window->settings().SoundOn);
    EXPECT_EQ(captured, QStringList());
}

// A site's file keeps every line and key where it was; the sound's section comes after them.
TEST_F(SoundOffTest, TheSettingIsWrittenAfterEveryOtherKey)
{
    // The expected text is config() unchanged, with its comment and line ends, followed by a blank
    // line and the new section. The value written is 0, so a site without the key stays silent.
    EXPECT_EQ(readFile(configIni()),
              QStringLiteral("; the lane at the north gate\r\n"
                             "[KartOkuyucu]\r\nPort=COM3\r\nKeyboardEmulation=1\r\n\r\n"
                             "[BarkodOkuyucu]\r\nPort=COM1\r\n\r\n"
                             "[Turnike]\r\nIP=192.168.1.100\r\nPort=502\r\nTimeOut=5000\r\n"
                             "ID=7\r\n\r\n"
                             "[Genel]\r\nAdminMode=0\r\n"
                             "\r\n[Ses]\r\nAcik=0\r\n"));
}

class SiteSoundsTest : public OutcomeSoundTest
{
protected:
    // The sound files are chosen when the window starts, so both must be in place before the base
    // SetUp runs. The folder is made here because the base has not had its turn yet.
    void SetUp() override
    {
        QDir().mkpath(configDir());
        WavFormat stereo;
        stereo.channels = 2;
        stereo.rate = 44100;
        // The site's file, named in other letter case, as a Windows site may have copied it.
        QFile grant(configDir() + QStringLiteral("/Onay.WAV"));
        grant.open(QIODevice::WriteOnly);
        // Half a second of stereo: 22050 frames of 4 bytes, two channels with 2 bytes each, make
        // 88200 bytes. The length of 0.500 s differs from both built-in sounds, so the timeline
        // shows which one was played.
        grant.write(wav(stereo, QByteArray(44100 / 2 * 4, '\0')));
        grant.close();
        QFile refusal(configDir() + QStringLiteral("/ret.wav"));
        refusal.open(QIODevice::WriteOnly);
        // The file exists and can be opened, but does not begin with a WAV header. This tests the
        // check of the contents, not of a missing file.
        refusal.write("ID3 not a WAV file");
        refusal.close();
        OutcomeSoundTest::SetUp();
    }
};

TEST_F(SiteSoundsTest, ASiteFilePlaysAndAnUnplayableOneGivesWayToTheBuiltInSound)
{
    pass(grantRow());
    pass(refusalRow(QStringLiteral("x"), 1));

    EXPECT_EQ(sounds(), QStringList({QStringLiteral("sound 0.500 s"), Tones}));
    EXPECT_EQ(test.soundPlayer->played.front().channels, 2);
    EXPECT_EQ(test.soundPlayer->played.front().rate, 44100);
    // Both lines come from the start; the two passes add none. The second line gives the name
    // looked for and then the file really found, Onay.WAV for onay.wav.
    EXPECT_EQ(captured,
              QStringList({QStringLiteral("<4>kelvora.sound: sound file cannot be played: ") +
                               configDir() +
                               QStringLiteral("/ret.wav: not a WAV file; the built-in sound "
                                              "plays instead"),
                           QStringLiteral("<6>kelvora.sound: sound on: onay.wav (") + configDir() +
                               QStringLiteral("/Onay.WAV), ret.wav (built in)")}));
}

// Built on KioskFixture because the test has to prepare the library, the configuration and the
// permissions itself before it calls start().
class UnwritableSoundSettingTest : public KioskFixture
{
protected:
    UnwritableSoundSettingTest()
    {
        captured.clear();
        m_previous = qInstallMessageHandler(capture);
    }
    ~UnwritableSoundSettingTest() override
    {
        window.reset();
        qInstallMessageHandler(m_previous);
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// Every key that is read holds a value of its own, so the sound's key is the only one written,
// and the file cannot take it. The start goes on as it did before there was a sound.
TEST_F(UnwritableSoundSettingTest, TheStartGoesOnWithTheSoundOff)
{
    installLibrary(QStringLiteral("tests/fakes/mxio/full/MXIO.so"));
    writeConfig(QStringLiteral("[KartOkuyucu]\r\nPort=x\r\nKeyboardEmulation=1\r\n"
                               "[BarkodOkuyucu]\r\nPort=x\r\n"
                               "[Turnike]\r\nIP=10.0.0.9\r\nPort=503\r\nTimeOut=900\r\n"
                               "ID=7\r\n[Genel]\r\nAdminMode=1\r\n"));
    QFile::setPermissions(configIni(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // A file can also be replaced by a new one under the same name, which needs write permission
    // on the folder and not on the file. Both are therefore closed to writing.
    QFile::setPermissions(configDir(), QFile::ReadOwner | QFile::ExeOwner);
    start();
    // Write permission comes back straight after the start, since the folder's contents cannot be
    // deleted without it when the test cleans up.
    QFile::setPermissions(configDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(test.messages->texts, QStringList());
    EXPECT_EQ(test.soundPlayer, nullptr);
    EXPECT_EQ(captured, QStringList{QStringLiteral("<4>kelvora.settings: Config.ini [Ses] Acik: "
                                                   "cannot be written back (Unable to write to ") +
                                    configIni() + QStringLiteral("); the sound stays off; file ") +
                                    configIni()});
    // The start's last step, the I/O module's connect, still ran.
    EXPECT_EQ(window->lblDllInfo->text(), QStringLiteral("Turnikeye bağlandı!"));
}

} // namespace
