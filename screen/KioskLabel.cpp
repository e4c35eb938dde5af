#include "screen/KioskLabel.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <tuple>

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

void KioskLabel::paintEvent(QPaintEvent*)
{
    const QList<QGlyphRun> runs = layOut();
    QPainter painter(this);
    painter.setClipRect(rect());
    if (m_shadowDepth > 0)
        drawRuns(painter, runs, QPointF(m_shadowDepth, m_shadowDepth), m_shadowColour);
    drawRuns(painter, runs, QPointF(0, 0), palette().color(QPalette::WindowText));
}

// Qt keeps the glyphs it draws up to 64 pixels on the device and draws a larger one from its
// outline at every paint: on a screen scaled by 2.28, every text of the guest's screen, at each
// paint of the message line before a wait. The label keeps such glyphs itself, as Qt keeps the
// smaller ones: each drawn once from its outline for the device's scale, at the quarter of a
// pixel where it begins, then copied to the whole pixel; the welcome of the next guest is mostly
// letters drawn before.
void KioskLabel::drawRuns(QPainter& painter, const QList<QGlyphRun>& runs, QPointF offset,
                          const QColor& colour)
{
    const QTransform device = painter.deviceTransform();
    painter.setPen(colour);
    for (const QGlyphRun& run : runs) {
        if (device.type() > QTransform::TxScale || !drawnFromOutlines(run.rawFont(), device)) {
            painter.drawGlyphRun(offset, run);
            continue;
        }
        painter.save();
        painter.setWorldTransform(device.inverted());
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPointF at = device.map(positions[i] + offset);
            const QPoint pixel(qFloor(at.x()), qRound(at.y()));
            const int quarter = std::clamp(int((at.x() - pixel.x()) * 4), 0, 3);
            const GlyphImage& glyph = glyphImage(run.rawFont(), glyphs[i], colour, device, quarter);
            painter.drawImage(pixel - glyph.origin, glyph.image);
        }
        painter.restore();
    }
}

bool KioskLabel::drawnFromOutlines(const QRawFont& font, const QTransform& device)
{
    const int QtGlyphCacheLimit = 64;
    return font.pixelSize() * std::sqrt(std::abs(device.determinant())) >= QtGlyphCacheLimit;
}

bool KioskLabel::GlyphKey::operator==(const GlyphKey& other) const
{
    return std::tie(family, style, pixelSize, glyph, colour, scaleX, scaleY, quarter) ==
           std::tie(other.family, other.style, other.pixelSize, other.glyph, other.colour,
                    other.scaleX, other.scaleY, other.quarter);
}

size_t qHash(const KioskLabel::GlyphKey& key, size_t seed)
{
    return qHashMulti(seed, key.family, key.style, key.pixelSize, key.glyph, key.colour, key.scaleX,
                      key.scaleY, key.quarter);
}

const KioskLabel::GlyphImage& KioskLabel::glyphImage(const QRawFont& font, quint32 glyph,
                                                     const QColor& colour, const QTransform& device,
                                                     int quarter)
{
    const GlyphKey key{
        font.familyName(), font.styleName(), font.pixelSize(), glyph,
        colour.rgba(),     device.m11(),     device.m22(),     quarter,
    };
    const auto found = m_glyphs.constFind(key);
    if (found != m_glyphs.constEnd())
        return *found;
    // A label's letters, digits and signs at four places in a pixel, in its one or two colours;
    // more means the scale or the font changed.
    const qsizetype KeptGlyphs = 1000;
    if (m_glyphs.size() >= KeptGlyphs)
        m_glyphs.clear();
    QPainterPath outline = QTransform::fromScale(device.m11(), device.m22())
                               .translate(quarter / 4.0 / device.m11(), 0)
                               .map(font.pathForGlyph(glyph));
    outline.setFillRule(Qt::WindingFill);
    const QRect box = outline.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    GlyphImage drawn{QImage(box.size(), QImage::Format_ARGB32_Premultiplied), -box.topLeft()};
    drawn.image.fill(Qt::transparent);
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-box.topLeft());
    painter.fillPath(outline, colour);
    return *m_glyphs.insert(key, drawn);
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
