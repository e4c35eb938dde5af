// Builds the kiosk screen: every element at its place, in its layer and stacking order, and keeps
// the anchored elements at their distances from the stage's edges when the window is resized.
#include "app/MainForm.h"
#include "screen/KioskLabel.h"
#include "screen/PictureBox.h"
#include "screen/ScreenScale.h"

#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

// The pictures live in the core library, which the linker would otherwise leave out.
static void loadStoredPictures()
{
    // Has to stay outside the unnamed namespace: the macro declares a function that lives in the
    // global one.
    Q_INIT_RESOURCE(resources);
}

namespace {

const QColor ShadowGrey(0x80, 0x80, 0x80);

// Wine's free Tahoma covers the Turkish letters; it lies outside fontconfig's folders.
void registerTahoma()
{
    // The fonts are registered for the whole application, so a second call must not add them
    // again.
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return;
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        // If neither file exists, texts fall back to DejaVu Sans, the second family in tahoma().
        if (QFile::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}

// Sizes are in pixels, so texts keep their proportion to the pixel geometry in buildScreen()
// whatever the screen's resolution. The second family also supplies characters that Tahoma lacks.
QFont tahoma(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont interfaceFont()
{
    QFont font = tahoma(11);
    // A point size replaces the pixel size set just before, so this font does follow the screen's
    // resolution: at 96 dpi, 8 points are 8 * 96 / 72, or about 11 pixels.
    font.setPointSize(8);
    return font;
}

// KioskLabel paints its text in the palette's WindowText colour, so changing that role is enough.
// A line edit draws its text with another role and would not change.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The button starts hidden and takes no focus, so that a click on it leaves the keyboard with
// txtKartId, where a keyboard reader types.
QPushButton* serviceButton(const QString& name, const QString& caption, int left, int top,
                           QWidget* parent, int fontPixels = 11)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 75, 25);
    button->setFont(tahoma(fontPixels));
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

QLineEdit* lineEdit(const QString& name, const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// The stored pictures read here are PNG files. Read by its name alone, a picture makes the reader
// load every image plugin to ask whether it reads the file: before the first paint, more than half
// of what decoding the logo itself costs.
QImage resourcePicture(const char* name)
{
    QImageReader reader(QStringLiteral(":/") + QString::fromLatin1(name), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

void TfMain::buildScreen()
{
    registerTahoma();
    loadStoredPictures();
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("fMain"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowIcon(QIcon(QStringLiteral(":/kelvora.ico")));
    setFont(tahoma(64));
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    resize(DesignSize);
    m_stage = QRect(QPoint(0, 0), DesignSize);

    // The start's first paint shows the logo; the badges and the closed sign are decoded when
    // a pass first shows them.
    imcLogo = resourcePicture("logo.png");

    // Bottom layer: the plain labels and the plain picture, always beneath every other element.
    surface = new QWidget(this);
    surface->setObjectName(QStringLiteral("surface"));
    surface->setGeometry(rect());

    lblErrInfo =
        new KioskLabel(QStringLiteral("lblErrInfo"), QStringLiteral("lblErrInfo"), surface);
    lblErrInfo->setGeometry(0, 408, 636, 35);
    lblErrInfo->setFont(tahoma(29));
    lblErrInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColour(lblErrInfo, Qt::red);
    lblErrInfo->hide();

    Label1 = new KioskLabel(QStringLiteral("Label1"), QStringLiteral("HOŞGELDİNİZ"), surface);
    Label1->setGeometry(0, 327, 644, 81);
    Label1->setFont(tahoma(29));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    setTextColour(Label1, Qt::blue);

    imgClosed = new PictureBox(QStringLiteral("imgClosed"), PictureBox::Fit::TopLeft, surface);
    imgClosed->setGeometry(208, 93, 214, 208);
    imgClosed->setPictureFile(QStringLiteral(":/closed.png"));
    imgClosed->hide();

    // The pictures and the controls, bottom to top as the window is laid out; the controls are
    // then put above all the pictures (Stacking.cpp).
    imgSlider = new PictureBox(QStringLiteral("imgSlider"), PictureBox::Fit::Stretch, this);
    imgSlider->setGeometry(0, 0, 25, 33);
    imgSlider->setPicture(imcLogo);

    lblDllInfo = new StatusLabel(QStringLiteral("lblDllInfo"), QStringLiteral("lblDllInfo"), this);
    lblDllInfo->move(8, 449);
    lblBarkodInfo =
        new StatusLabel(QStringLiteral("lblBarkodInfo"), QStringLiteral("lblBarkodInfo"), this);
    lblBarkodInfo->move(200, 449);
    lblCardReaderInfo = new StatusLabel(QStringLiteral("lblCardReaderInfo"),
                                        QStringLiteral("lblCardReaderInfo"), this);
    lblCardReaderInfo->move(419, 449);
    for (StatusLabel* label : {lblDllInfo, lblBarkodInfo, lblCardReaderInfo}) {
        label->setFont(interfaceFont());
        label->setText(label->text());
    }

    btnConnect =
        serviceButton(QStringLiteral("btnConnect"), QStringLiteral("Bağlan"), 40, 144, this);
    btnRed = serviceButton(QStringLiteral("btnRed"), QStringLiteral("Kırmızı (1)"), 40, 184, this);
    btnGreen =
        serviceButton(QStringLiteral("btnGreen"), QStringLiteral("Yeşil (0)"), 40, 215, this);
    btnBlue = serviceButton(QStringLiteral("btnBlue"), QStringLiteral("Mavi (2)"), 40, 246, this);
    btnOpen = serviceButton(QStringLiteral("btnOpen"), QStringLiteral("Kolu Aç"), 40, 277, this);

    txtKartId = lineEdit(QStringLiteral("txtKartId"), QString(), this);
    txtKartId->setGeometry(451, 253, 0, 24);
    txtKartId->setFont(tahoma(13));
    txtKartId->installEventFilter(this);

    cxLabel2 = new KioskLabel(QStringLiteral("cxLabel2"),
                              QStringLiteral("Lütfen biletinizi veya kartınızı okutunuz."), this);
    cxLabel2->setGeometry(0, 349, 636, 81);
    cxLabel2->setFont(tahoma(32));
    cxLabel2->setAlignment(Qt::AlignCenter);
    cxLabel2->setShadow(5, ShadowGrey);
    setTextColour(cxLabel2, Qt::white);

    lblSaat = new KioskLabel(QStringLiteral("lblSaat"), QStringLiteral("Saat"), this);
    lblSaat->setGeometry(504, 3, 150, 33);
    lblSaat->setFont(tahoma(19, true));
    lblSaat->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(lblSaat, QColor(0x80, 0x00, 0x00));

    btnCancel =
        serviceButton(QStringLiteral("btnCancel"), QStringLiteral("Tümü İptal"), 121, 144, this);

    Edit1 = lineEdit(QStringLiteral("Edit1"), QStringLiteral("1"), this);
    Edit1->setGeometry(121, 184, 48, 24);
    Edit1->setFont(tahoma(13));
    Edit1->hide();

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(173, 187, 16, 17);
    CheckBox1->setChecked(true);
    CheckBox1->setFocusPolicy(Qt::NoFocus);
    CheckBox1->hide();

    btnUygula =
        serviceButton(QStringLiteral("btnUygula"), QStringLiteral("Uygula"), 195, 184, this);

    Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(451, 95, 185, 225);
    Memo1->setFont(tahoma(13));
    Memo1->setMaximumBlockCount(1000);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->hide();

    btnResim =
        serviceButton(QStringLiteral("btnResim"), QStringLiteral("Resim"), 121, 215, this, 12);

    lblTunikeID =
        new KioskLabel(QStringLiteral("lblTunikeID"), QStringLiteral("lblTunikeID"), this);
    lblTunikeID->setGeometry(350, 22, 234, 55);
    lblTunikeID->setFont(tahoma(37));
    lblTunikeID->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTunikeID->setShadow(6, ShadowGrey);
    setTextColour(lblTunikeID, Qt::white);

    dbResim = new PictureBox(QStringLiteral("dbResim"), PictureBox::Fit::Shrink, this);
    dbResim->setGeometry(0, 0, 636, 321);
    dbResim->setBackground(Qt::white);
    dbResim->hide();

    imgYerliYabanci =
        new PictureBox(QStringLiteral("imgYerliYabanci"), PictureBox::Fit::Shrink, this);
    imgYerliYabanci->setGeometry(8, 8, 57, 41);
    imgYerliYabanci->setBackground(Qt::white);
    imgYerliYabanci->setPictureFile(QStringLiteral(":/yerli.png"));
    imgYerliYabanci->hide();

    imgTicketType = new PictureBox(QStringLiteral("imgTicketType"), PictureBox::Fit::Shrink, this);
    imgTicketType->setGeometry(71, 8, 57, 41);
    imgTicketType->setBackground(Qt::white);
    imgTicketType->setPictureFile(QStringLiteral(":/ticket_sample.jpg"));
    imgTicketType->hide();

    dbeSKTarihi = lineEdit(QStringLiteral("dbeSKTarihi"), QString(), this);
    dbeSKTarihi->setFont(tahoma(23));
    dbeSKTarihi->setReadOnly(true);
    dbeSKTarihi->setFocusPolicy(Qt::NoFocus);
    dbeSKTarihi->setGeometry(463, 53, 121, dbeSKTarihi->sizeHint().height());
    dbeSKTarihi->hide();

    stackControlsOnTop();
    anchorElements();
}

const QImage& TfMain::badgePicture(bool foreign)
{
    QImage& badge = foreign ? img2Yabanci : img2Yerli;
    if (badge.isNull())
        badge = resourcePicture(foreign ? "yabanci.png" : "yerli.png");
    return badge;
}

// An element that is not listed keeps its place relative to the stage's top left corner. Give each
// element one entry only: layOutStage() applies every entry, so a second one would add the growth
// twice.
void TfMain::anchorElements()
{
    const Qt::Edges leftTop = Qt::LeftEdge | Qt::TopEdge;
    const Qt::Edges stretched = leftTop | Qt::RightEdge;
    m_anchors = {
        {surface, stretched | Qt::BottomEdge},
        {imgSlider, stretched | Qt::BottomEdge},
        {Label1, stretched},
        {lblErrInfo, stretched},
        {lblTunikeID, Qt::TopEdge | Qt::RightEdge},
        {lblDllInfo, Qt::LeftEdge | Qt::BottomEdge},
        {lblBarkodInfo, Qt::RightEdge | Qt::BottomEdge},
        {lblCardReaderInfo, Qt::RightEdge | Qt::BottomEdge},
    };
}

// Lays out at once from the current size, as no resize event need follow. Later resizes then keep
// to the centred stage through the flag.
void TfMain::centreDesignedLayout()
{
    m_centredStage = true;
    layOutStage(stageFor(size()));
}

// Spans the stage's width and keeps the widget's height. An existing anchor is changed in place,
// so imgSlider, for one, stops stretching downwards. The position is in window coordinates, which
// suits direct children of the window, not those of the surface.
void TfMain::dockAtTop(QWidget* widget)
{
    widget->setGeometry(m_stage.x(), m_stage.y(), m_stage.width(), widget->height());
    for (Anchor& anchor : m_anchors) {
        if (anchor.widget == widget) {
            anchor.edges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge;
            return;
        }
    }
    m_anchors.append({widget, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge});
}

// The geometry an element anchored at these edges takes when the window grows by dx and dy.
static QRect followEdges(QRect geometry, Qt::Edges edges, int dx, int dy)
{
    // Opposite edges together stretch, the far edge alone moves. With dx = 100, Label1 goes from
    // 644 to 744 pixels wide, while lblBarkodInfo keeps its size and moves from x 200 to 300. A
    // negative dx does the reverse.
    if (edges & Qt::RightEdge) {
        if (edges & Qt::LeftEdge)
            geometry.setWidth(geometry.width() + dx);
        else
            geometry.translate(dx, 0);
    }
    if (edges & Qt::BottomEdge) {
        if (edges & Qt::TopEdge)
            geometry.setHeight(geometry.height() + dy);
        else
            geometry.translate(0, dy);
    }
    return geometry;
}

// Puts a widget where it would be now had buildScreen() given it this geometry. It starts from the
// design and not from the current geometry, so repeated calls do not add up.
void TfMain::placeAtDesign(QWidget* widget, const QRect& designGeometry)
{
    Qt::Edges edges = Qt::LeftEdge | Qt::TopEdge;
    for (const Anchor& anchor : m_anchors) {
        if (anchor.widget == widget)
            edges = anchor.edges;
    }
    const QRect placed = followEdges(designGeometry, edges, m_stage.width() - DesignSize.width(),
                                     m_stage.height() - DesignSize.height());
    // The stage's corner is added last, since design coordinates count from the stage and not from
    // the window.
    widget->setGeometry(placed.translated(m_stage.topLeft()));
}

void TfMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutStage(stageFor(event->size()));
}

QRect TfMain::stageFor(QSize windowSize) const
{
    if (!m_centredStage)
        return QRect(QPoint(0, 0), windowSize);
    // The design's shape, never larger than the design: its texts and pictures do not grow.
    const QSize size = DesignSize.scaled(windowSize, Qt::KeepAspectRatio).boundedTo(DesignSize);
    // Splits the spare room evenly: a window 200 pixels wider and 100 higher than the design gets
    // the stage at (100, 50). A window smaller than the design gets a smaller stage, to which the
    // anchored elements adapt while fonts stay as they are.
    return QRect(
        QPoint((windowSize.width() - size.width()) / 2, (windowSize.height() - size.height()) / 2),
        size);
}

// Adds the change of the stage to each element's present geometry, so moves made elsewhere are
// kept and laying out the same stage twice changes nothing.
void TfMain::layOutStage(const QRect& stage)
{
    // Measured from the stage the elements were last laid out for: a window resized before it
    // is first shown gets one resize event without a valid old size.
    const QPoint shift = stage.topLeft() - m_stage.topLeft();
    const int dx = stage.width() - m_stage.width();
    const int dy = stage.height() - m_stage.height();
    // Stored only after the differences are taken; it is the starting point for the next call.
    m_stage = stage;
    // Every element moves with the stage; the surface carries the bottom layer's.
    for (QWidget* element : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A dialog can be a direct child too, but its position is in screen coordinates and must
        // not shift with the stage.
        if (!element->isWindow())
            element->move(element->pos() + shift);
    }
    // The geometry read here already contains the shift, so only the growth is added. Label1 and
    // lblErrInfo were carried along by the surface and get just their new width.
    for (const Anchor& anchor : m_anchors)
        anchor.widget->setGeometry(followEdges(anchor.widget->geometry(), anchor.edges, dx, dy));
}
