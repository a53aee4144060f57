#include "output/report/report_template.h"

namespace output {
namespace {

ReportObject textObject(const QString& name, const QRectF& geometry, const QString& text,
                        Qt::Alignment alignment, double pointSize, bool bold = false) {
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = name;
    o.geometry = geometry;
    o.text = text;
    o.alignment = alignment;
    o.font.pointSize = pointSize;
    o.font.bold = bold;
    return o;
}

} // namespace

QStringList fallbackFamilies() {
    // Noto Sans Arabic before Naskh: its ligatures map back to letters, so text copied or extracted
    // from a PDF keeps every letter.
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
            QStringLiteral("Noto Naskh Arabic"), QStringLiteral("DejaVu Sans")};
}

ReportTemplate emptyTemplate() {
    return ReportTemplate{};
}

ReportTemplate builtInDesign() {
    ReportTemplate t;

    Band title;
    title.kind = BandKind::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.height = 30.0;
    ReportObject frame;
    frame.kind = ObjectKind::Frame;
    frame.name = QStringLiteral("Shape1");
    frame.geometry = QRectF(0.0, 0.0, 190.0, 26.0);
    frame.cornerRadius = 3.0;
    frame.lineWidth = 0.4;
    title.objects.push_back(frame);
    title.objects.push_back(textObject(QStringLiteral("Memo1"), QRectF(4.0, 3.0, 110.0, 8.0),
                                       QStringLiteral("[frxtriage.\"caseno\"]"),
                                       Qt::AlignLeft | Qt::AlignVCenter, 11.0, true));
    title.objects.push_back(textObject(QStringLiteral("Memo2"), QRectF(4.0, 14.0, 110.0, 8.0),
                                       QStringLiteral("[frxtriage.\"name\"]"),
                                       Qt::AlignLeft | Qt::AlignVCenter, 10.0));
    title.objects.push_back(textObject(QStringLiteral("Memo3"), QRectF(116.0, 3.0, 70.0, 8.0),
                                       QStringLiteral("[Date] [Time]"), Qt::AlignRight | Qt::AlignVCenter,
                                       10.0));
    for (auto& o : title.objects)
        if (o.kind == ObjectKind::Text)
            o.direction = TextDirection::LeftToRight;
    t.bands.push_back(title);

    Band data;
    data.kind = BandKind::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.height = 12.0;
    data.dataSource = QStringLiteral("frxtriage");
    data.stretch = true;
    ReportObject rich;
    rich.kind = ObjectKind::RichText;
    rich.name = QStringLiteral("Rich1");
    rich.geometry = QRectF(0.0, 2.0, 190.0, 8.0);
    rich.field = QStringLiteral("result");
    rich.font.pointSize = 10.0;
    rich.font.bold = true;
    rich.alignment = Qt::AlignHCenter | Qt::AlignTop;
    // Paragraphs take their direction from their first letter; neutral ones run right to left.
    rich.direction = TextDirection::Auto;
    rich.stretch = true;
    data.objects.push_back(rich);
    t.bands.push_back(data);

    Band footer;
    footer.kind = BandKind::PageFooter;
    footer.name = QStringLiteral("PageFooter1");
    footer.height = 8.0;
    footer.objects.push_back(textObject(QStringLiteral("Memo4"), QRectF(130.0, 1.0, 60.0, 6.0),
                                        QStringLiteral("[Page#]"), Qt::AlignRight | Qt::AlignVCenter, 10.0));
    footer.objects.back().direction = TextDirection::LeftToRight;
    t.bands.push_back(footer);
    return t;
}

} // namespace output
