/*
 * Draws a ReportTemplate for editing and maps mouse clicks back to places in it. relayout
 * recomputes the layout in design_ from the template the surface references, then resizes the
 * widget to the page at the current zoom plus gap pixels on each side. paintEvent works in layers:
 * first the page and margin outline, then each band's background and caption strip, then the page
 * content through paintPage, and last the object guides and the selection. All layout positions
 * are in millimetres and become pixels through pixelsPerMm plus the gap. design_ must be
 * recomputed after the template changes, because painting and placeAt index its band tops by band
 * position.
 */
#include "output/report/ui/design_surface.h"

#include "output/report/page_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace output {

DesignSurface::DesignSurface(const ReportTemplate& reportTemplate, QWidget* parent)
    : QWidget(parent)
    , template_(reportTemplate) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(150, 150, 150));
    setPalette(p);
}

void DesignSurface::setZoom(double zoom) {
    zoom_ = zoom;
    relayout();
}

void DesignSurface::setSelection(TemplatePlace selection) {
    selection_ = selection;
    update();
}

// Example: a 210 mm wide page at 96 dpi and zoom 1 gives 210 × 3.78 ≈ 794 pixels, plus 2 × 16 for
// the gap, so the widget is 826 pixels wide.
void DesignSurface::relayout() {
    design_ = layoutDesign(template_);
    const QSizeF size = design_.page.size;
    resize(qRound(size.width() * pixelsPerMm()) + 2 * gap, qRound(size.height() * pixelsPerMm()) + 2 * gap);
    update();
}

double DesignSurface::pixelsPerMm() const {
    return logicalDpiX() / 25.4 * zoom_;
}

QRectF DesignSurface::toPixels(const QRectF& mm) const {
    const double k = pixelsPerMm();
    return QRectF(gap + mm.x() * k, gap + mm.y() * k, mm.width() * k, mm.height() * k);
}

void DesignSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& pg = template_.page;
    // Bands span the width between the margins, starting at the left margin. The page height is
    // taken from the layout rather than from the page setup.
    const double contentWidth = pg.pageWidth() - pg.leftMargin - pg.rightMargin;
    painter.fillRect(toPixels(QRectF(QPointF(0.0, 0.0), design_.page.size)), Qt::white);
    painter.setPen(QPen(QColor(180, 180, 180), 1, Qt::DotLine));
    painter.drawRect(toPixels(QRectF(pg.leftMargin, pg.topMargin, contentWidth,
                                     design_.page.size.height() - pg.topMargin - pg.bottomMargin)));

    // Bands and their captions under the content; outlines and the selection over it.
    QFont label = font();
    // The caption font is 60 % of the caption strip's height in pixels, but never smaller than 8
    // pixels.
    label.setPixelSize(std::max(8, qRound(designCaptionHeight * pixelsPerMm() * 0.6)));
    painter.setFont(label);
    for (size_t b = 0; b < template_.bands.size(); ++b) {
        const Band& band = template_.bands[b];
        const QRectF bandRect =
            toPixels(QRectF(pg.leftMargin, design_.bandTops[b], contentWidth, band.height));
        // A band is highlighted only when it is selected by itself, not when one of its objects is
        // selected.
        const bool selected = static_cast<int>(b) == selection_.band && selection_.object < 0;
        painter.fillRect(bandRect, selected ? QColor(220, 232, 255) : QColor(248, 248, 248));
        painter.setPen(QPen(QColor(120, 140, 200), 1, Qt::DashLine));
        painter.drawLine(bandRect.bottomLeft(), bandRect.bottomRight());
        // The caption occupies the designCaptionHeight millimetres directly above the band's top,
        // so the layout must leave that room between bands.
        const QRectF caption = toPixels(QRectF(pg.leftMargin, design_.bandTops[b] - designCaptionHeight,
                                               contentWidth, designCaptionHeight));
        painter.fillRect(caption, QColor(214, 224, 245));
        painter.setPen(QColor(50, 70, 130));
        painter.drawText(
            caption.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1: %2%3")
                .arg(band.name, bandKindName(band.kind),
                     band.dataSource.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(band.dataSource)));
    }

    // paintPage draws relative to the page's top-left corner. Translating by the gap lines it up
    // with toPixels, and restoring the painter lets the guides below use widget coordinates again.
    painter.save();
    painter.translate(gap, gap);
    paintPage(painter, design_.page, pixelsPerMm());
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    for (size_t b = 0; b < template_.bands.size(); ++b) {
        const auto& objects = template_.bands[b].objects;
        for (size_t o = 0; o < objects.size(); ++o) {
            const QRectF r = toPixels(objects[o].geometry.translated(pg.leftMargin, design_.bandTops[b]));
            // Frames draw their own outline, so only the other kinds get the dotted guide.
            if (objects[o].kind != ObjectKind::Frame) {
                painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
                painter.drawRect(r);
            }
            if (TemplatePlace{static_cast<int>(b), static_cast<int>(o)} == selection_) {
                // The wider pen on a rectangle grown by one pixel keeps the selection visible over
                // the dotted guide.
                painter.setPen(QPen(QColor(0, 100, 230), 2));
                painter.drawRect(r.adjusted(-1, -1, 1, 1));
            }
        }
    }
}

// Inverts toPixels: x becomes relative to the left margin and y to the page top. The loop stops at
// the shorter of the two band lists, so a template that changed since the last relayout cannot
// index past bandTops. A band claims the range from its caption's top up to, but not including,
// its bottom.
TemplatePlace DesignSurface::placeAt(QPointF point) const {
    const double k = pixelsPerMm();
    const QPointF mm((point.x() - gap) / k - template_.page.leftMargin, (point.y() - gap) / k);
    for (size_t b = 0; b < template_.bands.size() && b < design_.bandTops.size(); ++b) {
        const Band& band = template_.bands[b];
        const double top = design_.bandTops[b];
        // A click on a band's caption selects the band.
        if (mm.y() < top - designCaptionHeight || mm.y() >= top + band.height)
            continue;
        const QPointF inBand(mm.x(), mm.y() - top);
        // The last drawn is on top: look from the end.
        for (size_t o = band.objects.size(); o-- > 0;)
            if (band.objects[o].geometry.contains(inBand))
                return {static_cast<int>(b), static_cast<int>(o)};
        return {static_cast<int>(b), -1};
    }
    // Outside every band the default place is returned, which is the page.
    return {};
}

// Any mouse button selects; nothing happens when no onSelect handler is set.
void DesignSurface::mousePressEvent(QMouseEvent* event) {
    if (onSelect)
        onSelect(placeAt(event->position()));
}

} // namespace output
