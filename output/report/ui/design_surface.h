#pragma once

#include "output/report/report_layout.h"
#include "output/report/template_edit.h"

#include <QWidget>
#include <functional>

namespace output {

// The template as designed: bands stacked down one page under caption strips, objects where they sit in
// their band showing their expressions rather than values, drawn by the same page painter as the
// preview. A click selects what is under it. Does not own the template.
class DesignSurface : public QWidget {
    Q_OBJECT
public:
    // `reportTemplate` must outlive the surface; call relayout() after it changes.
    explicit DesignSurface(const ReportTemplate& reportTemplate, QWidget* parent = nullptr);

    // Called with the place under a click: an object, a band (its caption or empty room), or the page.
    std::function<void(TemplatePlace)> onSelect;

    void setZoom(double zoom);
    void setSelection(TemplatePlace selection);
    void relayout();

    // The place under `point`, in widget pixels.
    [[nodiscard]] TemplatePlace placeAt(QPointF point) const;

    // Room around the page, in pixels.
    static constexpr int gap = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] double pixelsPerMm() const;
    [[nodiscard]] QRectF toPixels(const QRectF& mm) const;

    const ReportTemplate& template_;
    DesignPage design_;
    double zoom_ = 1.0;
    TemplatePlace selection_;
};

} // namespace output
