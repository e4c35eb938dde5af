// The designed layout centred in a larger window (a scaled screen): every element keeps its
// design place on the stage, the stage lies in the window's middle, and the window's background
// shows around it.
#include "tests/support/KioskFixture.h"

#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <ostream>

// Places read in a failure's message.
static void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "(" << rect.x() << ", " << rect.y() << "; " << rect.width() << " x " << rect.height()
         << ")";
}

static void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

class CentredLayoutTest : public KioskFixture
{
protected:
    void SetUp() override
    {
        writeConfig(QStringLiteral("[Turnike]\r\nID=7\r\n[Genel]\r\nAdminMode=1\r\n"));
        create();
        window->centreDesignedLayout();
    }

    // An element's place in the window's coordinates, also for those on the bottom layer.
    QRect placeInWindow(const QWidget* element) const
    {
        return QRect(element->mapTo(window.get(), QPoint(0, 0)), element->size());
    }
};

TEST_F(CentredLayoutTest, EveryElementMovesWithTheStageAndAnchorsSeeTheStage)
{
    struct Case
    {
        QSize window;
        QRect stage;
        QRect welcome;     // Label1, bottom layer, left and right
        QRect errorLine;   // lblErrInfo, bottom layer, left and right
        QPoint closedSign; // imgClosed, bottom layer, unanchored
        QRect prompt;      // cxLabel2, left and top
        QPoint caption;    // lblTunikeID, right
        QPoint dllStatus;  // lblDllInfo, left and bottom
        QPoint cardStatus; // lblCardReaderInfo, right and bottom
        QPoint redButton;  // btnRed
        QPoint memo;       // Memo1
        QPoint cardEdit;   // txtKartId, hidden
    };
    // One window resized in turn: each layout starts from the one before.
    const Case cases[] = {
        {{843, 474}, // 1920 x 1080 at the fitting factor: strips left and right
         {99, 0, 644, 474},
         {99, 327, 644, 81},
         {99, 408, 636, 35},
         {307, 93},
         {99, 349, 636, 81},
         {449, 22},
         {107, 449},
         {518, 449},
         {139, 184},
         {550, 95},
         {550, 253}},
        {{644, 515}, // 1280 x 1024: strips above and below
         {0, 20, 644, 474},
         {0, 347, 644, 81},
         {0, 428, 636, 35},
         {208, 113},
         {0, 369, 636, 81},
         {350, 42},
         {8, 469},
         {419, 469},
         {40, 204},
         {451, 115},
         {451, 273}},
        {{853, 683}, // a forced factor below the fitting one: strips all round
         {104, 104, 644, 474},
         {104, 431, 644, 81},
         {104, 512, 636, 35},
         {312, 197},
         {104, 453, 636, 81},
         {454, 126},
         {112, 553},
         {523, 553},
         {144, 288},
         {555, 199},
         {555, 357}},
        {{400, 400}, // smaller than the design: the largest area of its shape, anchors shrink
         {0, 53, 400, 294},
         {0, 380, 400, 81},
         {0, 461, 392, 35},
         {208, 146},
         {0, 402, 636, 81},
         {106, 75},
         {8, 322},
         {175, 322},
         {40, 237},
         {451, 148},
         {451, 306}},
        {{644, 474}, // the design's own size
         {0, 0, 644, 474},
         {0, 327, 644, 81},
         {0, 408, 636, 35},
         {208, 93},
         {0, 349, 636, 81},
         {350, 22},
         {8, 449},
         {419, 449},
         {40, 184},
         {451, 95},
         {451, 253}},
    };
    window->showKiosk();
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.window.width()).arg(c.window.height()).toStdString());
        window->resize(c.window);

        EXPECT_EQ(window->stage(), c.stage);
        EXPECT_EQ(window->surface->geometry(), c.stage) << "the bottom layer";
        EXPECT_EQ(window->imgSlider->geometry(), c.stage) << "the attract picture";
        EXPECT_EQ(placeInWindow(window->Label1), c.welcome);
        EXPECT_EQ(placeInWindow(window->lblErrInfo), c.errorLine);
        EXPECT_EQ(placeInWindow(window->imgClosed).topLeft(), c.closedSign);
        EXPECT_EQ(window->cxLabel2->geometry(), c.prompt);
        EXPECT_EQ(window->lblTunikeID->pos(), c.caption);
        EXPECT_EQ(window->lblDllInfo->pos(), c.dllStatus);
        EXPECT_EQ(window->lblCardReaderInfo->pos(), c.cardStatus);
        EXPECT_EQ(window->btnRed->pos(), c.redButton);
        EXPECT_EQ(window->Memo1->pos(), c.memo);
        EXPECT_EQ(window->txtKartId->pos(), c.cardEdit);

        window->arrangeAttractScreen();
        EXPECT_EQ(window->imgSlider->geometry(), c.stage) << "rearranged for the attract screen";
    }
}

TEST_F(CentredLayoutTest, AResizeBeforeTheFirstShowingCentresTheStage)
{
    window->resize(843, 474); // as a maximised start does
    window->showKiosk();

    EXPECT_EQ(window->stage(), QRect(99, 0, 644, 474));
    EXPECT_EQ(window->imgSlider->geometry(), QRect(99, 0, 644, 474));
    EXPECT_EQ(window->lblCardReaderInfo->pos(), QPoint(518, 449));
    EXPECT_EQ(window->btnRed->pos(), QPoint(139, 184));
}

TEST_F(CentredLayoutTest, TheStripsBesideTheStageShowTheWindowBackground)
{
    window->resize(843, 474);
    window->showKiosk();
    const QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(843, 474));

    struct Case
    {
        int left;
        int right; // the columns [left, right)
        bool white;
    };
    for (const Case& c : {Case{0, 99, true}, Case{743, 843, true}, Case{99, 743, false}}) {
        SCOPED_TRACE(c.left);
        int whiteColumns = 0;
        for (int x = c.left; x < c.right; ++x) {
            bool white = true;
            for (int y = 0; y < shot.height() && white; ++y)
                white = shot.pixel(x, y) == qRgb(255, 255, 255);
            whiteColumns += white ? 1 : 0;
        }
        EXPECT_EQ(whiteColumns, c.white ? c.right - c.left : 0);
    }
}

} // namespace
