/*
 * Lays out prepared pages as a vertical stack of pixel rectangles and paints each page into its
 * own. setPages and setZoom both rebuild that layout, and paintEvent relies on rects_ holding one
 * rectangle per page, in page order.
 */
#include "output/report/ui/page_view.h"

#include "output/report/page_painter.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace output {

PageView::PageView(QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(p);
}

void PageView::setPages(const ReportPages* pages) {
    pages_ = pages;
    relayout();
}

void PageView::setZoom(double zoom) {
    zoom_ = zoom;
    relayout();
}

void PageView::setHighlight(const QString& text) {
    highlight_ = text;
    update();
}

double PageView::pixelsPerMm() const {
    // Dots per inch over 25.4 mm per inch, times the zoom. At 96 dpi and zoom 1 that is about
    // 3.78, so a page 210 mm wide becomes 794 pixels.
    return logicalDpiX() / 25.4 * zoom_;
}

QRect PageView::pageRect(int index) const {
    return index >= 0 && index < static_cast<int>(rects_.size()) ? rects_[static_cast<size_t>(index)]
                                                                 : QRect();
}

int PageView::mostVisiblePage(int top, int bottom) const {
    int best = 0;
    int bestHeight = -1;
    for (size_t i = 0; i < rects_.size(); ++i) {
        // The page's overlap with the rows, negative when the page lies outside them. A page needs
        // at least 0 to beat the starting -1, and 0 is returned when none does.
        const int visible = std::min(bottom, rects_[i].bottom()) - std::max(top, rects_[i].top());
        if (visible > bestHeight) {
            best = static_cast<int>(i);
            bestHeight = visible;
        }
    }
    return best;
}

void PageView::paintEvent(QPaintEvent* event) {
    if (!pages_)
        return;
    QPainter painter(this);
    for (size_t i = 0; i < rects_.size(); ++i) {
        const QRect r = rects_[i];
        if (!r.intersects(event->rect()))
            continue;
        painter.fillRect(r.translated(3, 3), QColor(70, 70, 70));
        painter.fillRect(r, Qt::white);
        painter.save();
        // paintPage draws in page-local pixels, so the origin moves to the page corner; save and
        // restore keep that shift off the next page.
        painter.translate(r.topLeft());
        paintPage(painter, pages_->pages[i], pixelsPerMm(), highlight_);
        painter.restore();
    }
}

void PageView::relayout() {
    rects_.clear();
    int width = 0;
    int y = gap;
    if (pages_) {
        for (const auto& page : pages_->pages) {
            const QSize size(qRound(page.size.width() * pixelsPerMm()),
                             qRound(page.size.height() * pixelsPerMm()));
            rects_.emplace_back(QPoint(gap, y), size);
            y += size.height() + gap;
            width = std::max(width, size.width());
        }
    }
    for (auto& r : rects_)
        r.moveLeft(gap + (width - r.width()) / 2);
    resize(width + 2 * gap, y);
    update();
}

} // namespace output
