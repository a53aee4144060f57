#pragma once

#include "output/report/page_model.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace output {

// Prepared pages stacked top to bottom at a zoom, as the preview and the designer's preview tab show
// them; narrower pages are centred. Only the pages in view are painted. Meant to sit in a QScrollArea,
// it takes the size its pages need. Does not own the pages.
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // Shows `pages`, which must outlive the view or be replaced first; call again after they change.
    void setPages(const ReportPages* pages);
    void setZoom(double zoom);
    // Marks every occurrence of `text` (any case).
    void setHighlight(const QString& text);

    [[nodiscard]] double pixelsPerMm() const;
    // Where page `index` (0-based) is drawn; empty for no such page.
    [[nodiscard]] QRect pageRect(int index) const;
    // The page showing most between widget rows `top` and `bottom`, 0-based; the first on a tie.
    [[nodiscard]] int mostVisiblePage(int top, int bottom) const;

    // Space around the pages and between them, in pixels.
    static constexpr int gap = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    const ReportPages* pages_ = nullptr;
    double zoom_ = 1.0;
    QString highlight_;
    std::vector<QRect> rects_;
};

} // namespace output
