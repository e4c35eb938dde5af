#include "screen/KioskLabel.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

namespace {

// Wine's free Tahoma draws the dotted capital I (İ) at the left of its advance, which leaves a
// gap after it in every Turkish word that has one ("GEÇEBİ Lİ RSİ Nİ Z"). Centring the glyph in
// its advance draws it where a well-made font has it, and changes nothing for such a font.
void centreDottedCapitalI(QGlyphRun& run)
{
    const QRawFont font = run.rawFont();
    const QList<quint32> dotted = font.glyphIndexesForString(QStringLiteral("İ"));
    if (dotted.isEmpty() || dotted.first() == 0)
        return;
    const quint32 glyph = dotted.first();
    const QRectF ink = font.boundingRect(glyph);
    const qreal advance = font.advancesForGlyphIndexes({glyph}).first().x();
    const qreal shift = (advance - ink.width()) / 2 - ink.left();
    QList<QPointF> positions = run.positions();
    const QList<quint32> glyphs = run.glyphIndexes();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] == glyph)
            positions[i].rx() += shift;
    }
    run.setPositions(positions);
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

// A carriage return breaks the line, as the guest-facing messages expect.
QList<QGlyphRun> KioskLabel::layOut() const
{
    QString shown = text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    shown.replace(u'\n', QChar::LineSeparator);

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
    qreal inkTop = 0;
    for (QGlyphRun& run : runs) {
        centreDottedCapitalI(run);
        inkTop = std::min(inkTop, run.boundingRect().top());
    }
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
    setText(text);
}

void StatusLabel::setText(const QString& text)
{
    QLabel::setText(text);
    adjustSize();
}
