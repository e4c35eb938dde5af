#include "screen/KioskLabel.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

quint32 glyphFor(const QRawFont& font, const QString& character)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(character);
    return glyphs.isEmpty() ? 0 : glyphs.first();
}

// Wine's free Tahoma has a lower-case i where the dotted capital I (İ) belongs: narrow, at the
// left of a capital's advance, so "GEÇEBİLİRSİNİZ" reads "GEÇEBi Li RSi Ni Z". A font whose İ is
// much narrower than its I has that fault; its İ is then drawn from DejaVu Sans, centred in
// the advance. A well-made font keeps its own glyph.
bool hasNarrowDottedCapitalI(const QRawFont& font)
{
    const quint32 dotted = glyphFor(font, QStringLiteral("İ"));
    const quint32 plain = glyphFor(font, QStringLiteral("I"));
    return dotted != 0 && plain != 0 &&
           font.boundingRect(dotted).width() < 0.6 * font.boundingRect(plain).width();
}

// Returns the run without its İ glyphs and appends a run that draws them from DejaVu Sans. A run
// without an İ is left as it is before the other font is looked up, which costs more than all
// else a paint of the label does.
void replaceDottedCapitalI(QGlyphRun& run, QList<QGlyphRun>& added)
{
    const QRawFont font = run.rawFont();
    const quint32 dotted = glyphFor(font, QStringLiteral("İ"));
    if (!run.glyphIndexes().contains(dotted) || !hasNarrowDottedCapitalI(font))
        return;
    QFont fallbackFont(QStringLiteral("DejaVu Sans"));
    fallbackFont.setPixelSize(qRound(font.pixelSize()));
    const QRawFont fallback = QRawFont::fromFont(fallbackFont);
    const quint32 replacement = glyphFor(fallback, QStringLiteral("İ"));
    if (replacement == 0)
        return;
    const qreal advance = font.advancesForGlyphIndexes({dotted}).first().x();
    const QRectF ink = fallback.boundingRect(replacement);
    const qreal shift = (advance - ink.width()) / 2 - ink.left();

    QList<quint32> keptGlyphs;
    QList<QPointF> keptPositions;
    QList<QPointF> replacedPositions;
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] == dotted) {
            replacedPositions.append(positions[i] + QPointF(shift, 0));
        } else {
            keptGlyphs.append(glyphs[i]);
            keptPositions.append(positions[i]);
        }
    }
    run.setGlyphIndexes(keptGlyphs);
    run.setPositions(keptPositions);
    QGlyphRun dottedRun;
    dottedRun.setRawFont(fallback);
    dottedRun.setGlyphIndexes(QList<quint32>(replacedPositions.size(), replacement));
    dottedRun.setPositions(replacedPositions);
    added.append(dottedRun);
}

} // namespace

KioskLabel::KioskLabel(const QString& name, const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KioskLabel::setShadow(int depth, const QColor& colour)
{
    m_shadowDepth = depth;
    m_shadowColour = colour;
    update();
}

// A carriage return breaks the line, as the guest-facing messages expect. In a label that does
// not wrap, a line wider than the label ends in an ellipsis where the label does, so the guest
// reads its beginning (centred, it would lose both ends).
QString KioskLabel::shownText() const
{
    QString shown = text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (!wordWrap()) {
        const QFontMetricsF metrics(font());
        QStringList lines = shown.split(u'\n');
        for (QString& line : lines)
            line = metrics.elidedText(line, Qt::ElideRight, width());
        shown = lines.join(u'\n');
    }
    return shown.replace(u'\n', QChar::LineSeparator);
}

QList<QGlyphRun> KioskLabel::layOut() const
{
    const QString shown = shownText();
    QTextLayout layout(shown, font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    QList<QGlyphRun> runs = layout.glyphRuns();
    QList<QGlyphRun> dottedRuns;
    for (QGlyphRun& run : runs)
        replaceDottedCapitalI(run, dottedRuns);
    runs.append(dottedRuns);
    qreal inkTop = 0;
    for (const QGlyphRun& run : runs)
        inkTop = std::min(inkTop, run.boundingRect().top());
    // Accents above capitals (the dot of İ) may reach above the font's ascent; keep them inside.
    qreal top = -inkTop;
    if (alignment() & Qt::AlignVCenter)
        top = std::max(top, (this->height() - height) / 2);
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position.ry() += top;
        run.setPositions(positions);
    }
    return runs;
}

// Qt keeps the glyphs it draws up to 64 pixels on the device and draws a larger one from its
// outline at every paint: on a screen scaled by 2.28, every text of the guest's screen, at each
// paint of the message line before a wait. Such a text is drawn once for the device's pixels,
// as it would be drawn there, and copied at later paints; a label takes a few texts in turn (the
// waiting text, the welcome, the guest), so the last few are kept. Any change to the text, its
// font, colours, size or place draws it again.
void KioskLabel::paintEvent(QPaintEvent*)
{
    if (text().isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || !drawnFromOutlines(device)) {
        drawText(painter);
        return;
    }
    const QRectF mapped = device.mapRect(QRectF(rect()));
    const QRect devicePlace(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                            QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
    if (devicePlace.isEmpty())
        return;
    const QImage& drawn = drawnText(device, devicePlace);
    painter.setWorldTransform(device.inverted());
    painter.drawImage(devicePlace.topLeft(), drawn);
}

bool KioskLabel::drawnFromOutlines(const QTransform& device) const
{
    const int QtGlyphCacheLimit = 64;
    return fontInfo().pixelSize() * std::sqrt(std::abs(device.determinant())) >= QtGlyphCacheLimit;
}

bool KioskLabel::Look::operator==(const Look& other) const
{
    return text == other.text && font == other.font && size == other.size &&
           alignment == other.alignment && wordWrap == other.wordWrap && colour == other.colour &&
           shadowDepth == other.shadowDepth && shadowColour == other.shadowColour &&
           device == other.device;
}

const QImage& KioskLabel::drawnText(const QTransform& device, const QRect& devicePlace)
{
    const Look look{text(),        font(),         size(),
                    alignment(),   wordWrap(),     palette().color(QPalette::WindowText),
                    m_shadowDepth, m_shadowColour, device};
    const auto found = std::find_if(m_drawn.begin(), m_drawn.end(),
                                    [&look](const Drawn& drawn) { return drawn.look == look; });
    if (found != m_drawn.end()) {
        std::rotate(m_drawn.begin(), found, found + 1);
        return m_drawn.front().image;
    }
    const std::size_t KeptTexts = 3;
    if (m_drawn.size() == KeptTexts)
        m_drawn.pop_back();
    m_drawn.push_front({look, QImage(devicePlace.size(), QImage::Format_ARGB32_Premultiplied)});
    QImage& image = m_drawn.front().image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(device *
                         QTransform::fromTranslate(-devicePlace.left(), -devicePlace.top()));
    painter.setClipRect(rect());
    drawText(painter);
    return image;
}

void KioskLabel::drawText(QPainter& painter) const
{
    const QList<QGlyphRun> runs = layOut();
    if (m_shadowDepth > 0) {
        painter.setPen(m_shadowColour);
        for (const QGlyphRun& run : runs)
            painter.drawGlyphRun(QPointF(m_shadowDepth, m_shadowDepth), run);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(QPointF(0, 0), run);
}

StatusLabel::StatusLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
    setText(text);
}

void StatusLabel::setText(const QString& text)
{
    QLabel::setText(text);
    adjustSize();
}
