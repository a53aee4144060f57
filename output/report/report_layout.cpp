/*
 * Turns a report template and its data into pages measured in millimetres. layoutReport runs a
 * Preparer: run() works out the content area, ensurePage() adds pages and queues their title,
 * header and footer bands, and layOutDataBand() walks each master data band row by row, queuing
 * its fixed objects and placing its stretching text at once, so it can spill onto new pages. Only
 * after every page exists are the queued bands filled in, so [TotalPages] has its value, and each
 * page's lines are then sorted top to bottom. layoutDesign instead draws the template itself,
 * every band once, for the designer.
 */
#include "output/report/report_layout.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QTextLayout>

#include <algorithm>

namespace output {

// The size in points becomes whole pixels at `dpi`, at least 1: for example, 10 pt at 300 dpi
// gives 41.67, rounded to 42 px.
QFont fontFor(const TextFont& textFont, double dpi) {
    QFont f;
    // The template's family comes first; the fallback families cover characters it lacks.
    f.setFamilies(QStringList{textFont.family} + fallbackFamilies());
    f.setPixelSize(std::max(1, qRound(textFont.pointSize * dpi / 72.0)));
    f.setBold(textFont.bold);
    f.setItalic(textFont.italic);
    // Unhinted metrics scale linearly, so a line measured here fits wherever it is drawn.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Turns layout pixels at layoutDpi into millimetres, since an inch is 25.4 mm.
constexpr double mmPerDot = 25.4 / layoutDpi;
// The tolerance for comparing millimetre positions, so rounding never moves a line that fits
// exactly onto the next page.
constexpr double epsilon = 1e-6;

// What an expression sees. The page is 1-based. totalPages stays 0 until every page exists, and
// [TotalPages] is empty until then. The row is -1 outside a data band.
struct Context {
    int page = 1;
    int totalPages = 0;
    const ReportDataSource* source = nullptr; // the band's data source, if any
    int row = -1;
};

// One line of a broken paragraph. text has its trailing spaces removed, height is in millimetres,
// and paragraphEnd is true only on a paragraph's last line.
struct BrokenLine {
    QString text;
    double height = 0.0;
    bool rightToLeft = false;
    bool paragraphEnd = true;
    QString wrapSpace; // see TextLine::wrapSpace
};

// A paragraph runs the way its first letter does; one without letters runs right to left, as the
// answer box does.
bool paragraphRunsRtl(const QString& paragraph, TextDirection direction) {
    if (direction == TextDirection::LeftToRight)
        return false;
    if (direction == TextDirection::RightToLeft)
        return true;
    for (const QChar c : paragraph) {
        switch (c.direction()) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return true;
}

// Every kind of line break becomes '\n' and a tab becomes four spaces, then each paragraph is laid
// out by QTextLayout in its own direction. A line is never lower than the font's line spacing, and
// an empty paragraph still gives one blank line of that height.
std::vector<BrokenLine> breakText(QString text, const ReportObject& object, double widthMm) {
    const QFont font = fontFor(object.font, layoutDpi);
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.lineSpacing() * mmPerDot;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QLatin1String("    "));

    std::vector<BrokenLine> lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const bool rtl = paragraphRunsRtl(paragraph, object.direction);
        if (paragraph.isEmpty()) {
            lines.push_back({QString(), lineHeight, rtl, true, QString()});
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Without word wrap each paragraph stays one line, however wide it is.
        option.setWrapMode(object.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is in layout pixels and at least one, so an object with no width still
            // gets a line width.
            line.setLineWidth(std::max(1.0, widthMm / mmPerDot));
            // The line's text ends at its last visible character; the spaces the break fell on are
            // kept apart in wrapSpace.
            QString part = paragraph.mid(line.textStart(), line.textLength());
            qsizetype end = part.size();
            while (end > 0 && part[end - 1].isSpace())
                --end;
            const QString space = part.mid(end);
            part.truncate(end);
            lines.push_back({part, std::max(line.height() * mmPerDot, lineHeight), rtl, false, space});
        }
        layout.endLayout();
        // A paragraph's last line ends it and loses its trailing spaces.
        if (!lines.empty()) {
            lines.back().paragraphEnd = true;
            lines.back().wrapSpace.clear();
        }
    }
    return lines;
}

// Breaks `text` into the lines of a fixed-size object at `rect`, aligned as the object asks. Lines past
// its bottom are cut; the first always shows.
void placeInBox(std::vector<TextLine>& out, const ReportObject& o, const QString& text, const QRectF& rect,
                BandKind band) {
    // Counts the lines that fit, the first always. In a 10 mm box with 4 mm lines, 4 and 8 fit but
    // 12 does not, so two lines are shown, 8 mm in all.
    const auto lines = breakText(text, o, rect.width());
    size_t shown = 0;
    double height = 0.0;
    for (const auto& line : lines) {
        if (shown > 0 && height + line.height > rect.height() + epsilon)
            break;
        height += line.height;
        ++shown;
    }
    // Vertical alignment uses the height of the shown lines: centring that example adds (10 - 8) /
    // 2 = 1 mm.
    double y = rect.top();
    if (o.alignment & Qt::AlignVCenter)
        y += (rect.height() - height) / 2.0;
    else if (o.alignment & Qt::AlignBottom)
        y += rect.height() - height;
    for (size_t k = 0; k < shown; ++k) {
        const auto& line = lines[k];
        // The last shown line counts as a paragraph end even when the cut falls inside a
        // paragraph.
        out.push_back({QRectF(rect.left(), y, rect.width(), line.height), line.text, o.font,
                       o.alignment & Qt::AlignHorizontal_Mask, line.rightToLeft, o.name,
                       line.paragraphEnd || k + 1 == shown, band, line.wrapSpace});
        y += line.height;
    }
}

// Used once, through layoutReport. It keeps references to the template, sources and variables, so
// these must outlive it.
class Preparer {
public:
    Preparer(const ReportTemplate& t, const std::vector<const ReportDataSource*>& sources,
             const QDateTime& time, const ReportVariables& variables)
        : template_(t)
        , sources_(sources)
        , printTime_(time)
        , variables_(variables) {}

    ReportPages run();

private:
    // One occurrence of a band whose fixed objects are placed only after all pages exist.
    struct Deferred {
        int page;
        const Band* band;
        double top;
        Context context;
        bool stretchDone; // its growing objects are already on the pages
    };

    // Each message is kept once, so a bad field in a band repeated on every row gives one entry.
    void error(const QString& text) {
        if (!out_.errors.contains(text))
            out_.errors << text;
    }
    // Matches the source's userName regardless of case; the first match wins and null entries are
    // skipped.
    const ReportDataSource* findSource(const QString& name) const {
        for (const auto* s : sources_)
            if (s && s->userName().compare(name, Qt::CaseInsensitive) == 0)
                return s;
        return nullptr;
    }
    // Names match exactly, case included, and the first match wins.
    const QString* variable(const QString& name) const {
        for (const auto& [key, value] : variables_)
            if (key == name)
                return &value;
        return nullptr;
    }
    void ensurePage(int index);
    QString fieldValue(const QString& reference, const Context& context, const QString& objectName);
    QString evaluate(const QString& text, const Context& context, const QString& objectName);
    // A RichText object shows one field reference; any other object shows its text with each
    // [expression] replaced.
    QString objectText(const ReportObject& object, const Context& context) {
        return object.kind == ObjectKind::RichText ? fieldValue(object.field, context, object.name)
                                                   : evaluate(object.text, context, object.name);
    }
    void placeFixed(const Deferred& d);
    void layOutDataBand(const Band& band);

    const ReportTemplate& template_;
    const std::vector<const ReportDataSource*>& sources_;
    QDateTime printTime_;
    const ReportVariables& variables_;
    ReportPages out_;
    // The first line below the title and header bands, one entry per page. contentBottom_ is the
    // same on every page: the top of the footers.
    std::vector<double> contentTop_;
    std::vector<Deferred> deferred_;
    double left_ = 0.0;
    double contentBottom_ = 0.0;
    int page_ = 0;
    double y_ = 0.0;
};

// Adds pages up to `index`. Each new page queues the report title (first page only) and the page
// headers stacked from the top margin, then the footers stacked from contentBottom_, so run() must
// set contentBottom_ before the first call.
void Preparer::ensurePage(int index) {
    const auto& ps = template_.page;
    while (static_cast<int>(out_.pages.size()) <= index) {
        const int n = static_cast<int>(out_.pages.size());
        out_.pages.push_back(Page{QSizeF(ps.pageWidth(), ps.pageHeight()), {}, {}});
        double y = ps.topMargin;
        // The report title comes before the page header on the first page.
        for (const auto kind : {BandKind::ReportTitle, BandKind::PageHeader}) {
            if (kind == BandKind::ReportTitle && n != 0)
                continue;
            for (const auto& band : template_.bands) {
                if (band.kind == kind) {
                    deferred_.push_back({n, &band, y, {}, false});
                    y += band.height;
                }
            }
        }
        double footerY = contentBottom_;
        for (const auto& band : template_.bands) {
            if (band.kind == BandKind::PageFooter) {
                deferred_.push_back({n, &band, footerY, {}, false});
                footerY += band.height;
            }
        }
        contentTop_.push_back(y);
    }
}

// Takes "Source.Field" or a bare "Field" of the context's source, with quotes around the field
// removed: Orders."Ship date" names the field Ship date of Orders. A bare name that is no field of
// the current source is looked up as a variable first.
QString Preparer::fieldValue(const QString& reference, const Context& context, const QString& objectName) {
    QString sourceName;
    QString field = reference.trimmed();
    const auto dot = field.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        sourceName = field.left(dot).trimmed();
        field = field.mid(dot + 1).trimmed();
    }
    if (field.size() >= 2 && field.front() == QLatin1Char('"') && field.back() == QLatin1Char('"'))
        field = field.mid(1, field.size() - 2);

    if (dot < 0 && !(context.source && context.source->fieldNames().contains(field, Qt::CaseInsensitive)))
        if (const QString* value = variable(field))
            return *value;
    const ReportDataSource* source = sourceName.isEmpty() ? context.source : findSource(sourceName);
    if (!source) {
        error(QStringLiteral("%1: unknown data source \"%2\"").arg(objectName, sourceName));
        return {};
    }
    if (!source->fieldNames().contains(field, Qt::CaseInsensitive)) {
        error(QStringLiteral("%1: data source \"%2\" has no field \"%3\"")
                  .arg(objectName, source->userName(), field));
        return {};
    }
    // Outside a data band, a field shows the first row of its source's range.
    const int row = (source == context.source && context.row >= 0) ? context.row : 0;
    // A row past the source's end, as in an empty source, gives empty text without an error.
    if (row >= source->rowCount())
        return {};
    // The value is fetched with the field name in lower case.
    const QVariant v = source->value(row, field.toLower());
    return v.isNull() ? QString() : v.toString();
}

// Replaces each [expression] by its value. Only names are looked up: a value is inserted as it
// stands and never evaluated again.
QString Preparer::evaluate(const QString& text, const Context& context, const QString& objectName) {
    // Text outside brackets, and a '[' with no ']' after it, is copied as it stands. On page 2 of
    // 5, "Page [Page#] of [TotalPages]" gives "Page 2 of 5". Built-in names are tried before
    // variables, and variables before fields.
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto open = text.indexOf(QLatin1Char('['), i);
        const auto close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
        if (open < 0 || close < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const QString expression = text.mid(open + 1, close - open - 1).trimmed();
        // The default locale's short format is used for [Date] and [Time].
        const QLocale locale;
        if (expression == QLatin1String("Date"))
            out += locale.toString(printTime_.date(), QLocale::ShortFormat);
        else if (expression == QLatin1String("Time"))
            out += locale.toString(printTime_.time(), QLocale::ShortFormat);
        else if (expression == QLatin1String("Page#") || expression == QLatin1String("Page"))
            out += QString::number(context.page);
        else if (expression == QLatin1String("TotalPages#") || expression == QLatin1String("TotalPages"))
            out += context.totalPages > 0 ? QString::number(context.totalPages) : QString();
        else if (const QString* value = variable(expression))
            out += *value;
        else if (expression.contains(QLatin1Char('.')) ||
                 (context.source && context.source->fieldNames().contains(expression, Qt::CaseInsensitive)))
            out += fieldValue(expression, context, objectName);
        else
            error(QStringLiteral("%1: unknown expression [%2]").arg(objectName, expression));
        i = close + 1;
    }
    return out;
}

// Frames stay frames. A growing object that layOutDataBand has already laid out is skipped; every
// other object is cut to its box.
void Preparer::placeFixed(const Deferred& d) {
    Page& page = out_.pages[static_cast<size_t>(d.page)];
    for (const auto& o : d.band->objects) {
        const QRectF rect = o.geometry.translated(left_, d.top);
        if (o.kind == ObjectKind::Frame) {
            page.frames.push_back({rect, o.cornerRadius, o.lineWidth});
            continue;
        }
        if (d.stretchDone && o.stretch)
            continue;
        placeInBox(page.lines, o, objectText(o, d.context), rect, d.band->kind);
    }
}

// For each row, a band that would pass contentBottom_ moves to a new page, unless it already
// starts at the top of one. A band taller than the content area is therefore placed once and runs
// over rather than adding page after page.
void Preparer::layOutDataBand(const Band& band) {
    const ReportDataSource* source = findSource(band.dataSource);
    if (!source) {
        error(QStringLiteral("%1: unknown data source \"%2\"").arg(band.name, band.dataSource));
        return;
    }
    for (int row = 0; row < source->rowCount(); ++row) {
        if (y_ + band.height > contentBottom_ + epsilon &&
            y_ > contentTop_[static_cast<size_t>(page_)] + epsilon) {
            ensurePage(++page_);
            y_ = contentTop_[static_cast<size_t>(page_)];
        }
        // The page number here is provisional and totalPages is 0. Growing objects keep these
        // values; queued objects get the final ones in run().
        const Context context{page_ + 1, 0, source, row};
        deferred_.push_back({page_, &band, y_, context, band.stretch});

        int endPage = page_;
        double endY = y_ + band.height;
        // A growing object's lines are placed now, each one moving to a new page when it would
        // pass the bottom. The band ends at the lowest point any of them reaches.
        if (band.stretch) {
            for (const auto& o : band.objects) {
                if (!o.stretch || o.kind == ObjectKind::Frame)
                    continue;
                int p = page_;
                double y = y_ + o.geometry.top();
                for (const auto& line : breakText(objectText(o, context), o, o.geometry.width())) {
                    if (y + line.height > contentBottom_ + epsilon &&
                        y > contentTop_[static_cast<size_t>(p)] + epsilon) {
                        ensurePage(++p);
                        y = contentTop_[static_cast<size_t>(p)];
                    }
                    out_.pages[static_cast<size_t>(p)].lines.push_back(
                        {QRectF(left_ + o.geometry.left(), y, o.geometry.width(), line.height), line.text,
                         o.font, o.alignment & Qt::AlignHorizontal_Mask, line.rightToLeft, o.name,
                         line.paragraphEnd, band.kind, line.wrapSpace});
                    y += line.height;
                }
                // The space the band leaves below the object follows its last line: a 20 mm band
                // whose object ends at 15 mm adds 5 mm.
                y += std::max(0.0, band.height - o.geometry.bottom());
                // Positions compare by page first, then by height on the page.
                if (p > endPage || (p == endPage && y > endY)) {
                    endPage = p;
                    endY = y;
                }
            }
        }
        page_ = endPage;
        y_ = endY;
    }
}

// A template without bands gives no pages and no errors. Only master data bands flow with the
// data; titles, headers and footers come from ensurePage.
ReportPages Preparer::run() {
    if (template_.bands.empty())
        return {};
    const auto& ps = template_.page;
    left_ = ps.leftMargin;
    double footers = 0.0;
    for (const auto& band : template_.bands)
        if (band.kind == BandKind::PageFooter)
            footers += band.height;
    contentBottom_ = ps.pageHeight() - ps.bottomMargin - footers;

    ensurePage(0);
    page_ = 0;
    y_ = contentTop_[0];
    for (const auto& band : template_.bands)
        if (band.kind == BandKind::MasterData)
            layOutDataBand(band);

    const int total = static_cast<int>(out_.pages.size());
    // Each queued band is copied and gets its page number and the final page count before it is
    // placed.
    for (auto d : deferred_) {
        d.context.page = d.page + 1;
        d.context.totalPages = total;
        placeFixed(d);
    }
    // Growing lines were placed before the queued bands, so each page is sorted by top. The sort
    // is stable and allows for epsilon, so lines at the same height keep the order they were added
    // in.
    for (auto& page : out_.pages)
        std::stable_sort(page.lines.begin(), page.lines.end(), [](const TextLine& a, const TextLine& b) {
            return a.rect.top() < b.rect.top() - epsilon;
        });
    return std::move(out_);
}

} // namespace

ReportPages layoutReport(const ReportTemplate& reportTemplate,
                         const std::vector<const ReportDataSource*>& sources, const QDateTime& printTime,
                         const ReportVariables& variables) {
    return Preparer(reportTemplate, sources, printTime, variables).run();
}

// Each band appears once, below a caption gap of designCaptionHeight, and bandTops records where
// its area starts. A RichText object shows its field in brackets.
DesignPage layoutDesign(const ReportTemplate& reportTemplate) {
    DesignPage design;
    const auto& ps = reportTemplate.page;
    double y = ps.topMargin;
    for (const auto& band : reportTemplate.bands) {
        y += designCaptionHeight;
        design.bandTops.push_back(y);
        for (const auto& o : band.objects) {
            const QRectF rect = o.geometry.translated(ps.leftMargin, y);
            if (o.kind == ObjectKind::Frame)
                design.page.frames.push_back({rect, o.cornerRadius, o.lineWidth});
            else
                placeInBox(design.page.lines, o,
                           o.kind == ObjectKind::RichText ? QStringLiteral("[%1]").arg(o.field) : o.text,
                           rect, band.kind);
        }
        y += band.height;
    }
    // The page grows taller when the bands do not fit on it.
    design.page.size = QSizeF(ps.pageWidth(), std::max(ps.pageHeight(), y + ps.bottomMargin));
    return design;
}

} // namespace output
