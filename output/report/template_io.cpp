/*
 * Converts a ReportTemplate to and from an XML document whose root element is "report".
 * writeTemplate writes the page setup as one empty element, then each band with its objects as
 * children, turning enum values into names through the local tables. readTemplate walks the same
 * elements back, with readPage, readBand and readObject each handling one element. Reading is
 * lenient: the Attributes helper reads each attribute into a field that already holds its default,
 * and a value it cannot parse or that is out of range keeps the default and adds a line to the
 * error list. Unknown elements are skipped with a message; only a missing or wrong root element
 * throws.
 */
#include "output/report/template_io.h"

#include "output/report/report_error.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <utility>

namespace output {
namespace {

// Written as the root element and required as the first start element when reading.
const auto rootName = QStringLiteral("report");
// A file with a larger version is still read; the reader only adds a warning line.
constexpr int formatVersion = 1;

// Each table pairs an enum value with its name in the file. Writing looks a name up with nameOf,
// and reading searches the table for the text. Names need only be unique within one table, so
// hAligns and vAligns can both use "center".
constexpr std::array bandKinds{
    std::pair{BandKind::ReportTitle, "report-title"}, std::pair{BandKind::PageHeader, "page-header"},
    std::pair{BandKind::MasterData, "master-data"}, std::pair{BandKind::PageFooter, "page-footer"}};
constexpr std::array objectKinds{std::pair{ObjectKind::Text, "text"},
                                 std::pair{ObjectKind::RichText, "rich-text"},
                                 std::pair{ObjectKind::Frame, "frame"}};
constexpr std::array directions{std::pair{TextDirection::Auto, "auto"},
                                std::pair{TextDirection::LeftToRight, "ltr"},
                                std::pair{TextDirection::RightToLeft, "rtl"}};
constexpr std::array hAligns{std::pair{Qt::AlignLeft, "left"}, std::pair{Qt::AlignHCenter, "center"},
                             std::pair{Qt::AlignRight, "right"}, std::pair{Qt::AlignJustify, "justify"}};
constexpr std::array vAligns{std::pair{Qt::AlignTop, "top"}, std::pair{Qt::AlignVCenter, "center"},
                             std::pair{Qt::AlignBottom, "bottom"}};

// Linear search over the pairs. A value missing from the table gives the first entry's name, so
// writing never fails. For example, an alignment whose horizontal part is zero is written as
// "left".
template <class Table, class Value> const char* nameOf(const Table& table, Value value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return name;
    return table.front().second;
}

// Ten significant digits in 'g' format, so 210.0 is written as "210" and 0.1 as "0.1". A value
// that needs more digits is rounded, so reading it back can differ past the tenth digit.
QString number(double value) {
    return QString::number(value, 'g', 10);
}

// Reads one element's attributes, listing every value it cannot use and keeping the default instead.
class Attributes {
public:
    // The attributes and the "line N, <name>" prefix are taken when the object is built, so it
    // must be built while the reader sits on the element's start tag, before readElementText or
    // skipCurrentElement moves it on.
    Attributes(const QXmlStreamReader& xml, QStringList& errors)
        : attributes_(xml.attributes())
        , errors_(errors)
        , where_(QStringLiteral("line %1, <%2>").arg(xml.lineNumber()).arg(xml.name())) {}

    // A missing attribute leaves `out` untouched. Any text is accepted, including an empty one.
    void read(const char* name, QString& out) const {
        if (attributes_.hasAttribute(QLatin1String(name)))
            out = attributes_.value(QLatin1String(name)).toString();
    }
    // The range is inclusive at both ends. Text that is not a number, or a number outside the
    // range, is reported and `out` is kept. For example, page width="0" against a minimum of 1.0
    // is a fault.
    void read(const char* name, double& out, double min, double max) const {
        if (!attributes_.hasAttribute(QLatin1String(name)))
            return;
        bool ok = false;
        const double v = attributes_.value(QLatin1String(name)).toDouble(&ok);
        if (ok && v >= min && v <= max)
            out = v;
        else
            fault(name);
    }
    // Only the exact lowercase words are accepted: "1" or "True" is reported and `out` is kept.
    void read(const char* name, bool& out) const {
        if (!attributes_.hasAttribute(QLatin1String(name)))
            return;
        const auto v = attributes_.value(QLatin1String(name));
        if (v == QLatin1String("true"))
            out = true;
        else if (v == QLatin1String("false"))
            out = false;
        else
            fault(name);
    }
    // Matches the text exactly and case-sensitively against the table's names. An unmatched value
    // is reported and `out` keeps its default.
    template <class Table, class Value> void read(const char* name, const Table& table, Value& out) const {
        if (!attributes_.hasAttribute(QLatin1String(name)))
            return;
        const auto v = attributes_.value(QLatin1String(name));
        for (const auto& [value, text] : table) {
            if (v == QLatin1String(text)) {
                out = value;
                return;
            }
        }
        fault(name);
    }

private:
    void fault(const char* name) const {
        errors_ << QStringLiteral("%1: bad value \"%2\" for %3")
                       .arg(where_, attributes_.value(QLatin1String(name)).toString(), QLatin1String(name));
    }

    QXmlStreamAttributes attributes_;
    QStringList& errors_;
    QString where_;
};

constexpr double maxLength = 10000.0; // mm; anything larger is a fault, not a page

// Attributes missing from the file keep the page's current values. Any children of <page> are
// skipped without messages, and the reader is left on the end tag so the caller's loop moves on to
// the next sibling.
void readPage(QXmlStreamReader& xml, PageSetup& page, QStringList& errors) {
    const Attributes a(xml, errors);
    a.read("width", page.width, 1.0, maxLength);
    a.read("height", page.height, 1.0, maxLength);
    a.read("landscape", page.landscape);
    a.read("left", page.leftMargin, 0.0, maxLength);
    a.read("top", page.topMargin, 0.0, maxLength);
    a.read("right", page.rightMargin, 0.0, maxLength);
    a.read("bottom", page.bottomMargin, 0.0, maxLength);
    xml.skipCurrentElement();
}

// Missing geometry falls back to x 0, y 0, width 10 and height 5. Every other property keeps the
// ReportObject default unless its attribute is present and valid. The object is appended to the
// band in file order.
void readObject(QXmlStreamReader& xml, ObjectKind kind, Band& band, QStringList& errors) {
    ReportObject o;
    o.kind = kind;
    const Attributes a(xml, errors);
    a.read("name", o.name);
    double x = 0, y = 0, w = 10, h = 5;
    a.read("x", x, -maxLength, maxLength);
    a.read("y", y, -maxLength, maxLength);
    a.read("width", w, 0.0, maxLength);
    a.read("height", h, 0.0, maxLength);
    o.geometry = QRectF(x, y, w, h);
    a.read("field", o.field);
    a.read("font-family", o.font.family);
    a.read("font-size", o.font.pointSize, 1.0, 400.0);
    a.read("bold", o.font.bold);
    a.read("italic", o.font.italic);
    // Horizontal and vertical alignment are read separately and combined. A missing part becomes
    // left or top, so o.alignment is always overwritten and never keeps the ReportObject default.
    Qt::AlignmentFlag h_ = Qt::AlignLeft;
    Qt::AlignmentFlag v_ = Qt::AlignTop;
    a.read("align", hAligns, h_);
    a.read("valign", vAligns, v_);
    o.alignment = h_ | v_;
    a.read("direction", directions, o.direction);
    a.read("word-wrap", o.wordWrap);
    a.read("stretch", o.stretch);
    a.read("radius", o.cornerRadius, 0.0, maxLength);
    a.read("line-width", o.lineWidth, 0.0, 100.0);
    // The text is the element's content, kept exactly: never evaluated here.
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    // The content is consumed for every kind, which also moves the reader past the end tag, but it
    // is kept only for plain text. Content of rich text and frame elements is dropped without a
    // message.
    if (kind == ObjectKind::Text)
        o.text = text;
    band.objects.push_back(std::move(o));
}

// A band is appended only after its kind is known and all its children are read. An unknown or
// missing kind drops the whole band, including its objects.
void readBand(QXmlStreamReader& xml, ReportTemplate& t, QStringList& errors) {
    Band band;
    const Attributes a(xml, errors);
    // The kind is checked by hand rather than through the table read, because an unknown kind must
    // drop the band instead of keeping a default kind.
    const QString kind = xml.attributes().value(QLatin1String("kind")).toString();
    bool known = false;
    for (const auto& [k, text] : bandKinds) {
        if (kind == QLatin1String(text)) {
            band.kind = k;
            known = true;
        }
    }
    if (!known) {
        errors << QStringLiteral("line %1: unknown band kind \"%2\"; band skipped")
                      .arg(xml.lineNumber())
                      .arg(kind);
        xml.skipCurrentElement();
        return;
    }
    a.read("name", band.name);
    a.read("height", band.height, 0.0, maxLength);
    a.read("data-source", band.dataSource);
    a.read("stretch", band.stretch);
    // Loops over the band's child elements until its end tag. Each branch must leave the reader on
    // the child's end tag, or the next child would be misread.
    while (xml.readNextStartElement()) {
        bool isObject = false;
        for (const auto& [k, text] : objectKinds) {
            if (xml.name() == QLatin1String(text)) {
                readObject(xml, k, band, errors);
                isObject = true;
                break;
            }
        }
        if (!isObject) {
            errors << QStringLiteral("line %1: unknown object <%2> skipped")
                          .arg(xml.lineNumber())
                          .arg(xml.name());
            xml.skipCurrentElement();
        }
    }
    t.bands.push_back(std::move(band));
}

} // namespace

// Empty data, text that is not XML, or another root element makes the first check fail and throws.
// A missing version attribute reads as 0, which raises no warning.
TemplateReadResult readTemplate(const QByteArray& data) {
    TemplateReadResult r;
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != rootName)
        throw ReportError("Not a report template");
    const auto version = xml.attributes().value(QLatin1String("version")).toInt();
    if (version > formatVersion)
        r.errors << QStringLiteral("Template version %1 is newer than this program reads (%2)")
                        .arg(version)
                        .arg(formatVersion);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("page"))
            readPage(xml, r.reportTemplate.page, r.errors);
        else if (xml.name() == QLatin1String("band"))
            readBand(xml, r.reportTemplate, r.errors);
        else {
            r.errors << QStringLiteral("line %1: unknown element <%2> skipped")
                            .arg(xml.lineNumber())
                            .arg(xml.name());
            xml.skipCurrentElement();
        }
    }
    // A well-formed file ends the loop at the root's end tag with no error. Malformed XML stops
    // the loop early, and the template read so far is returned with the parser error as the last
    // line.
    if (xml.hasError())
        r.errors << QStringLiteral("line %1, column %2: %3")
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber())
                        .arg(xml.errorString());
    return r;
}

// The output is indented by two spaces. Properties that a kind does not use are left out, so
// reading the output back gives them their defaults.
QByteArray writeTemplate(const ReportTemplate& t) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(rootName);
    xml.writeAttribute(QStringLiteral("version"), QString::number(formatVersion));

    xml.writeEmptyElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("width"), number(t.page.width));
    xml.writeAttribute(QStringLiteral("height"), number(t.page.height));
    xml.writeAttribute(QStringLiteral("landscape"), t.page.landscape ? "true" : "false");
    xml.writeAttribute(QStringLiteral("left"), number(t.page.leftMargin));
    xml.writeAttribute(QStringLiteral("top"), number(t.page.topMargin));
    xml.writeAttribute(QStringLiteral("right"), number(t.page.rightMargin));
    xml.writeAttribute(QStringLiteral("bottom"), number(t.page.bottomMargin));

    for (const auto& band : t.bands) {
        xml.writeStartElement(QStringLiteral("band"));
        xml.writeAttribute(QStringLiteral("kind"), QLatin1String(nameOf(bandKinds, band.kind)));
        xml.writeAttribute(QStringLiteral("name"), band.name);
        xml.writeAttribute(QStringLiteral("height"), number(band.height));
        // An empty data source is omitted; the reader then leaves band.dataSource at its default.
        if (!band.dataSource.isEmpty())
            xml.writeAttribute(QStringLiteral("data-source"), band.dataSource);
        xml.writeAttribute(QStringLiteral("stretch"), band.stretch ? "true" : "false");
        for (const auto& o : band.objects) {
            xml.writeStartElement(QLatin1String(nameOf(objectKinds, o.kind)));
            xml.writeAttribute(QStringLiteral("name"), o.name);
            xml.writeAttribute(QStringLiteral("x"), number(o.geometry.x()));
            xml.writeAttribute(QStringLiteral("y"), number(o.geometry.y()));
            xml.writeAttribute(QStringLiteral("width"), number(o.geometry.width()));
            xml.writeAttribute(QStringLiteral("height"), number(o.geometry.height()));
            // Frames carry only geometry, corner radius and line width. Their font, alignment and
            // other flags are not written and come back as defaults.
            if (o.kind == ObjectKind::Frame) {
                xml.writeAttribute(QStringLiteral("radius"), number(o.cornerRadius));
                xml.writeAttribute(QStringLiteral("line-width"), number(o.lineWidth));
                xml.writeEndElement();
                continue;
            }
            // Only rich text stores a field. Plain text is written as the element's content, which
            // the writer escapes.
            if (o.kind == ObjectKind::RichText)
                xml.writeAttribute(QStringLiteral("field"), o.field);
            xml.writeAttribute(QStringLiteral("font-family"), o.font.family);
            xml.writeAttribute(QStringLiteral("font-size"), number(o.font.pointSize));
            xml.writeAttribute(QStringLiteral("bold"), o.font.bold ? "true" : "false");
            xml.writeAttribute(QStringLiteral("italic"), o.font.italic ? "true" : "false");
            // The masks split the alignment into the two attributes that readObject combines
            // again.
            xml.writeAttribute(QStringLiteral("align"),
                               QLatin1String(nameOf(hAligns, o.alignment & Qt::AlignHorizontal_Mask)));
            xml.writeAttribute(QStringLiteral("valign"),
                               QLatin1String(nameOf(vAligns, o.alignment & Qt::AlignVertical_Mask)));
            xml.writeAttribute(QStringLiteral("direction"), QLatin1String(nameOf(directions, o.direction)));
            xml.writeAttribute(QStringLiteral("word-wrap"), o.wordWrap ? "true" : "false");
            xml.writeAttribute(QStringLiteral("stretch"), o.stretch ? "true" : "false");
            if (o.kind == ObjectKind::Text)
                xml.writeCharacters(o.text);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace output
