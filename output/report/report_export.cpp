#include "output/report/report_export.h"

#include "output/report/page_painter.h"
#include "output/report/report_error.h"
#include "output/report/report_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace output {
namespace {

constexpr double twipsPerMm = 1440.0 / 25.4;

QSizeF pageSizeOf(const ReportPages& pages) {
    return pages.pages.empty() ? QSizeF(210.0, 297.0) : pages.pages.front().size;
}

// Font names reach CSS and RTF: keep only what a family name needs, so a template cannot inject markup.
QString safeFamily(const QString& family) {
    QString out;
    for (const QChar c : family)
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-'))
            out += c;
    return out.isEmpty() ? QStringLiteral("Tahoma") : out;
}

// The family a reader should use for a line: the template's when this system has it, otherwise the
// fallback that drew the line here, so the reader's line widths match ours.
QString rtfFamily(const QString& family, bool rightToLeft) {
    const QString safe = safeFamily(family);
    if (QFontDatabase::families().contains(safe, Qt::CaseInsensitive))
        return safe;
    return rightToLeft ? QStringLiteral("Noto Sans Arabic") : QStringLiteral("Noto Sans");
}

QString mm(double value) {
    return QString::number(value, 'f', 2) + QLatin1String("mm");
}

int twips(double millimetres) {
    return static_cast<int>(std::lround(millimetres * twipsPerMm));
}

// RTF text: ASCII as it stands with \ { } escaped, everything else as signed 16-bit \u units.
QByteArray rtfText(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u" + QByteArray::number(static_cast<int>(static_cast<int16_t>(u))) + '?';
        }
    }
    return out;
}

bool isHeader(BandKind kind) {
    return kind == BandKind::PageHeader;
}
bool isFooter(BandKind kind) {
    return kind == BandKind::PageFooter;
}

// A paragraph of an object's text, joined from the lines it was broken into.
struct Paragraph {
    QString text;
    const TextLine* first = nullptr; // its font, alignment and direction
    const TextLine* last = nullptr;
    bool moved = false; // all of it went on with its word to the next page
};

struct PageParagraphs {
    std::vector<Paragraph> header;
    std::vector<Paragraph> body;
    std::vector<Paragraph> footer;
};

// The start of the word a page end cut from the end of `paragraph`, taken off it; empty where the
// page ended at a space.
QString takeCutWord(Paragraph& paragraph) {
    if (!paragraph.last->wrapSpace.isEmpty())
        return {};
    QString& text = paragraph.text;
    qsizetype cut = text.size();
    while (cut > 0 && !text[cut - 1].isSpace())
        --cut;
    QString word = text.mid(cut);
    text.truncate(cut);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    paragraph.moved = text.isEmpty();
    return word;
}

// The paragraphs of every page in the order their first lines read, each line joined to the one
// before with the whitespace the wrap took: none where the wrap fell inside a word. A paragraph that
// a page end broke inside a word takes the start of that word over to the next page, so that the word
// stays whole.
std::vector<PageParagraphs> paragraphsOf(const ReportPages& pages) {
    std::vector<PageParagraphs> out(pages.pages.size());
    struct Open {
        size_t page;
        size_t index;
    };
    QHash<QString, Open> openBody; // only body objects grow over a page end
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        QHash<QString, Open> openHeader;
        QHash<QString, Open> openFooter;
        for (const auto& line : pages.pages[p].lines) {
            const bool header = isHeader(line.band);
            const bool footer = isFooter(line.band);
            std::vector<Paragraph>& list = header ? out[p].header : footer ? out[p].footer : out[p].body;
            QHash<QString, Open>& open = header ? openHeader : footer ? openFooter : openBody;
            QString cutWord;
            if (const auto it = open.find(line.objectName); it != open.end()) {
                if (it->page == p) {
                    Paragraph& paragraph = list[it->index];
                    paragraph.text += paragraph.last->wrapSpace + line.text;
                    paragraph.last = &line;
                    if (line.paragraphEnd)
                        open.erase(it);
                    continue;
                }
                cutWord = takeCutWord(out[it->page].body[it->index]);
                open.erase(it);
            }
            list.push_back({cutWord + line.text, &line, &line});
            if (!line.paragraphEnd)
                open.insert(line.objectName, {p, list.size() - 1});
        }
    }
    for (auto& page : out)
        page.body.erase(std::remove_if(page.body.begin(), page.body.end(),
                                       [](const Paragraph& paragraph) { return paragraph.moved; }),
                        page.body.end());
    return out;
}

// Where the page's text sits, in mm from each edge: the margins a reflowing document keeps.
struct TextMargins {
    double left = 10.0;
    double right = 10.0;
    double top = 10.0;
    double bottom = 10.0;
    double header = 10.0; // from the top edge to the first header line
    double footer = 10.0; // from the bottom edge to the last footer line's foot
};

TextMargins marginsOf(const Page& page) {
    TextMargins m;
    if (page.lines.empty())
        return m;
    double left = page.size.width(), right = 0, top = page.size.height(), bottom = 0;
    double headerTop = page.size.height(), footerBottom = 0;
    for (const auto& line : page.lines) {
        left = std::min(left, line.rect.left());
        right = std::max(right, line.rect.right());
        if (isHeader(line.band))
            headerTop = std::min(headerTop, line.rect.top());
        else if (isFooter(line.band))
            footerBottom = std::max(footerBottom, line.rect.bottom());
        else {
            top = std::min(top, line.rect.top());
            bottom = std::max(bottom, line.rect.bottom());
        }
    }
    m.left = std::max(0.0, left);
    m.right = std::max(0.0, page.size.width() - right);
    if (top < bottom) {
        m.top = top;
        m.bottom = std::max(0.0, page.size.height() - bottom);
    }
    m.header = headerTop < page.size.height() ? headerTop : m.top;
    m.footer = footerBottom > 0 ? std::max(0.0, page.size.height() - footerBottom) : m.bottom;
    return m;
}

const char* cssAlign(const TextLine& l) {
    return (l.alignment & Qt::AlignHCenter) ? "center" : (l.alignment & Qt::AlignRight) ? "right" : "left";
}

QString htmlParagraphs(const std::vector<Paragraph>& paragraphs) {
    QString html;
    for (const auto& p : paragraphs) {
        const TextLine& l = *p.first;
        QStringList families{QLatin1Char('\'') + safeFamily(l.font.family) + QLatin1Char('\'')};
        for (const auto& fallback : fallbackFamilies())
            families << QLatin1Char('\'') + fallback + QLatin1Char('\'');
        families << QStringLiteral("sans-serif");
        html += QStringLiteral("<p dir=\"%1\" style=\"text-align:%2;font-family:%3;font-size:%4pt;"
                               "font-weight:%5;font-style:%6;line-height:%7\">")
                    .arg(QLatin1String(l.rightToLeft ? "rtl" : "ltr"), QLatin1String(cssAlign(l)),
                         families.join(','), QString::number(l.font.pointSize, 'g', 4),
                         QLatin1String(l.font.bold ? "bold" : "normal"),
                         QLatin1String(l.font.italic ? "italic" : "normal"), mm(l.rect.height()));
        html += p.text.isEmpty() ? QStringLiteral("<br>") : p.text.toHtmlEscaped();
        html += QLatin1String("</p>\n");
    }
    return html;
}

} // namespace

QByteArray pdfDocument(const ReportPages& pages, const QString& title, const QString& creator) {
    // Made in memory and written in one checked piece: QPdfWriter does not report a write that the
    // disk refused, and a painter begun on a file that cannot be opened complains on standard error.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(static_cast<int>(layoutDpi));
    if (!creator.isEmpty())
        writer.setCreator(creator);
    writer.setTitle(title);
    writer.setPageSize(QPageSize(pageSizeOf(pages), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError("The PDF could not be started");
    const double pixelsPerMm = layoutDpi / 25.4;
    for (size_t i = 0; i < pages.pages.size(); ++i) {
        const auto& page = pages.pages[i];
        if (i > 0) {
            writer.setPageSize(QPageSize(page.size, QPageSize::Millimeter));
            writer.newPage();
        }
        paintPage(painter, page, pixelsPerMm, {}, TextLayer::Searchable);
    }
    if (!painter.end())
        throw ReportError("The PDF could not be finished");
    return pdf;
}

void PdfExporter::write(const ReportPages& pages, const QString& path) const {
    writeReportFile(pdfDocument(pages, QFileInfo(path).completeBaseName(), info_.creator), path);
}

QByteArray htmlDocument(const ReportPages& pages, const QString& title) {
    // Paragraphs flow in each page's box, which grows with its text: the file reads and edits at any
    // width; each page keeps its header and footer.
    QString html;
    html +=
        QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
        title.toHtmlEscaped() +
        QLatin1String("</title>\n"
                      "<style>\n"
                      "body{margin:0;padding:4mm 0;background:#9a9a9a}\n"
                      ".page{box-sizing:border-box;display:flex;flex-direction:column;margin:0 auto 4mm auto;"
                      "background:#fff;color:#000;box-shadow:0 0 2mm #555}\n"
                      ".page>main{flex:1}\n"
                      "p{margin:0;white-space:pre-wrap}\n"
                      "@media print{body{padding:0;background:none}.page{margin:0;box-shadow:none}"
                      ".page+.page{break-before:page}}\n");
    const QSizeF first = pageSizeOf(pages);
    html += QStringLiteral("@page{size:%1 %2;margin:0}\n").arg(mm(first.width()), mm(first.height()));
    html += QLatin1String("</style>\n</head>\n<body>\n");
    const auto paragraphs = paragraphsOf(pages);
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        const Page& page = pages.pages[p];
        const TextMargins m = marginsOf(page);
        html +=
            QStringLiteral("<div class=\"page\" style=\"max-width:%1;min-height:%2;padding:%3 %4 %5 %6\">\n")
                .arg(mm(page.size.width()), mm(page.size.height()), mm(m.header), mm(m.right), mm(m.footer),
                     mm(m.left));
        const PageParagraphs& on = paragraphs[p];
        if (!on.header.empty())
            html += QLatin1String("<header>\n") + htmlParagraphs(on.header) + QLatin1String("</header>\n");
        html += QLatin1String("<main>\n") + htmlParagraphs(on.body) + QLatin1String("</main>\n");
        if (!on.footer.empty())
            html += QLatin1String("<footer>\n") + htmlParagraphs(on.footer) + QLatin1String("</footer>\n");
        html += QLatin1String("</div>\n");
    }
    html += QLatin1String("</body>\n</html>\n");
    return html.toUtf8();
}

void HtmlExporter::write(const ReportPages& pages, const QString& path) const {
    writeReportFile(
        htmlDocument(pages, info_.title.isEmpty() ? QFileInfo(path).completeBaseName() : info_.title), path);
}

QByteArray rtfDocument(const ReportPages& pages) {
    // Each family twice: Western and Arabic character sets, for left-to-right and right-to-left runs.
    QStringList families;
    for (const auto& page : pages.pages)
        for (const auto& l : page.lines)
            if (!families.contains(rtfFamily(l.font.family, l.rightToLeft)))
                families << rtfFamily(l.font.family, l.rightToLeft);
    if (families.isEmpty())
        families << QStringLiteral("Tahoma");

    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < families.size(); ++i) {
        const QByteArray name = rtfText(families[i]);
        rtf += "{\\f" + QByteArray::number(2 * i) + "\\fnil\\fcharset0 " + name + ";}";
        rtf += "{\\f" + QByteArray::number(2 * i + 1) + "\\fnil\\fcharset178 " + name + ";}";
    }
    rtf += "}\n{\\colortbl;\\red0\\green0\\blue0;}\n";
    const QSizeF size = pageSizeOf(pages);
    rtf += "\\paperw" + QByteArray::number(twips(size.width())) + "\\paperh" +
           QByteArray::number(twips(size.height())) + (size.width() > size.height() ? "\\landscape" : "") +
           '\n';
    const auto rtfParagraphs = [&](const std::vector<Paragraph>& list) {
        QByteArray out;
        for (const auto& p : list) {
            const TextLine& l = *p.first;
            const int font = 2 * static_cast<int>(families.indexOf(rtfFamily(l.font.family, l.rightToLeft))) +
                             (l.rightToLeft ? 1 : 0);
            const QByteArray size2 =
                QByteArray::number(static_cast<int>(std::lround(l.font.pointSize * 2.0)));
            const char* align = (l.alignment & Qt::AlignHCenter) ? "\\qc"
                                : (l.alignment & Qt::AlignRight) ? "\\qr"
                                                                 : "\\ql";
            // Lines as tall as ours, so a page holds what it held here.
            out += QByteArray("\\pard\\plain") + (l.rightToLeft ? "\\rtlpar" : "\\ltrpar") + align + "\\sl-" +
                   QByteArray::number(twips(l.rect.height())) + "\\slmult0";
            out += QByteArray("{") + (l.rightToLeft ? "\\rtlch" : "\\ltrch") + "\\f" +
                   QByteArray::number(font) + "\\af" + QByteArray::number(font) + "\\fs" + size2 + "\\afs" +
                   size2 + (l.font.bold ? "\\b\\ab" : "") + (l.font.italic ? "\\i\\ai" : "") + ' ' +
                   rtfText(p.text) + "}";
            out += "\\par\n";
        }
        return out;
    };

    // One section a page: its own header and footer, the body paragraphs flowing between them.
    const auto paragraphs = paragraphsOf(pages);
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        const auto& page = pages.pages[p];
        const TextMargins m = marginsOf(page);
        if (p > 0)
            rtf += "\\sect";
        rtf += "\\sectd\\sbkpage\\pgwsxn" + QByteArray::number(twips(page.size.width())) + "\\pghsxn" +
               QByteArray::number(twips(page.size.height())) + "\\marglsxn" +
               QByteArray::number(twips(m.left)) + "\\margrsxn" + QByteArray::number(twips(m.right)) +
               "\\margtsxn" + QByteArray::number(twips(m.top)) + "\\margbsxn" +
               QByteArray::number(twips(m.bottom)) + "\\headery" + QByteArray::number(twips(m.header)) +
               "\\footery" + QByteArray::number(twips(m.footer));
        if (page.size.width() > page.size.height())
            rtf += "\\lndscpsxn";
        rtf += '\n';
        const PageParagraphs& on = paragraphs[p];
        if (!on.header.empty())
            rtf += "{\\header " + rtfParagraphs(on.header) + "}\n";
        if (!on.footer.empty())
            rtf += "{\\footer " + rtfParagraphs(on.footer) + "}\n";
        rtf += rtfParagraphs(on.body);
    }
    rtf += "}\n";
    return rtf;
}

void RtfExporter::write(const ReportPages& pages, const QString& path) const {
    writeReportFile(rtfDocument(pages), path);
}

std::vector<std::unique_ptr<ReportExporter>> reportExporters(const DocumentInfo& info) {
    std::vector<std::unique_ptr<ReportExporter>> list;
    list.push_back(std::make_unique<PdfExporter>(info));
    list.push_back(std::make_unique<HtmlExporter>(info));
    list.push_back(std::make_unique<RtfExporter>(info));
    return list;
}

} // namespace output
