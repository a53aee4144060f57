#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

namespace output {

// A report template: what the designer edits and a template file stores. Lengths are millimetres.
// It is plain data; nothing in it is ever executed, expressions are only looked up.

enum class ObjectKind { Text, RichText, Frame };
enum class TextDirection { Auto, LeftToRight, RightToLeft };

struct TextFont {
    QString family = QStringLiteral("Tahoma");
    double pointSize = 10.0;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct ReportObject {
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF geometry; // within its band
    // Text: literal text with bracketed expressions ([source."field"], [Date], [Time], [Page#],
    // [TotalPages#]). RichText: ignored, the object shows the value of `field` as it stands.
    QString text;
    QString field;
    TextFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    TextDirection direction = TextDirection::Auto;
    bool wordWrap = true;
    bool stretch = false; // grows to the height of its text (and breaks across pages in a data band)
    // Frame: corner radius; zero draws a plain rectangle.
    double cornerRadius = 0.0;
    double lineWidth = 0.3;

    friend bool operator==(const ReportObject&, const ReportObject&) = default;
};

enum class BandKind { ReportTitle, PageHeader, MasterData, PageFooter };

struct Band {
    BandKind kind = BandKind::MasterData;
    QString name;
    double height = 10.0;
    QString dataSource; // master data only: the data source's user name
    bool stretch = false;
    std::vector<ReportObject> objects;

    friend bool operator==(const Band&, const Band&) = default;
};

struct PageSetup {
    double width = 210.0;
    double height = 297.0;
    bool landscape = false;
    double leftMargin = 10.0;
    double topMargin = 10.0;
    double rightMargin = 10.0;
    double bottomMargin = 10.0;

    // The page as laid out: the paper turned when landscape.
    [[nodiscard]] double pageWidth() const { return landscape ? height : width; }
    [[nodiscard]] double pageHeight() const { return landscape ? width : height; }
    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

struct ReportTemplate {
    PageSetup page;
    std::vector<Band> bands;

    [[nodiscard]] bool isEmpty() const { return bands.empty(); }
    friend bool operator==(const ReportTemplate&, const ReportTemplate&) = default;
};

// An empty template: A4 portrait, 10 mm margins, no bands.
[[nodiscard]] ReportTemplate emptyTemplate();

// Families tried after the object's own, so that Arabic always finds glyphs where Tahoma is missing.
[[nodiscard]] QStringList fallbackFamilies();

} // namespace output
