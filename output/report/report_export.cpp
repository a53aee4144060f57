#include "output/report/report_export.h"

#include "output/report/page_painter.h"
#include "output/report/report_error.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>

namespace output {
namespace {

constexpr double twipsPerMm = 1440.0 / 25.4;

QSizeF pageSizeOf(const ReportPages& pages) {
    return pages.pages.empty() ? QSizeF(210.0, 297.0) : pages.pages.front().size;
}

void saveBytes(const QByteArray& bytes, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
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

} // namespace

void PdfExporter::write(const ReportPages& pages, const QString& path) const {
    QPdfWriter writer(path);
    writer.setResolution(static_cast<int>(layoutDpi));
    if (!info_.creator.isEmpty())
        writer.setCreator(info_.creator);
    writer.setTitle(QFileInfo(path).completeBaseName());
    writer.setPageSize(QPageSize(pageSizeOf(pages), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError("Cannot write " + path.toStdString());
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
        throw ReportError("Cannot write " + path.toStdString());
}

QByteArray htmlDocument(const ReportPages& pages, const QString& title) {
    QString html;
    html += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
            title.toHtmlEscaped() +
            QLatin1String("</title>\n"
                          "<style>\n"
                          "body{margin:0;padding:4mm 0;background:#9a9a9a}\n"
                          ".page{position:relative;margin:0 auto 4mm auto;background:#fff;overflow:hidden;"
                          "box-shadow:0 0 2mm #555}\n"
                          ".l{position:absolute;white-space:pre;margin:0;padding:0;color:#000}\n"
                          ".f{position:absolute;box-sizing:border-box;border-style:solid;border-color:#000}\n"
                          "@media print{body{padding:0;background:none}.page{margin:0;box-shadow:none}"
                          ".page+.page{break-before:page}}\n");
    const QSizeF first = pageSizeOf(pages);
    html += QStringLiteral("@page{size:%1 %2;margin:0}\n").arg(mm(first.width()), mm(first.height()));
    html += QLatin1String("</style>\n</head>\n<body>\n");
    for (const auto& page : pages.pages) {
        html += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                    .arg(mm(page.size.width()), mm(page.size.height()));
        for (const auto& f : page.frames)
            html +=
                QStringLiteral("<div class=\"f\" style=\"left:%1;top:%2;width:%3;height:%4;border-width:%5;"
                               "border-radius:%6\"></div>\n")
                    .arg(mm(f.rect.left()), mm(f.rect.top()), mm(f.rect.width()), mm(f.rect.height()),
                         mm(f.lineWidth), mm(f.cornerRadius));
        for (const auto& l : page.lines) {
            QStringList families{QLatin1Char('\'') + safeFamily(l.font.family) + QLatin1Char('\'')};
            for (const auto& fallback : fallbackFamilies())
                families << QLatin1Char('\'') + fallback + QLatin1Char('\'');
            families << QStringLiteral("sans-serif");
            const char* align = (l.alignment & Qt::AlignHCenter) ? "center"
                                : (l.alignment & Qt::AlignRight) ? "right"
                                                                 : "left";
            html += QStringLiteral("<p class=\"l\" dir=\"%1\" style=\"left:%2;top:%3;width:%4;height:%5;"
                                   "line-height:%5;text-align:%6;font-family:%7;font-size:%8pt;"
                                   "font-weight:%9;font-style:%10\">")
                        .arg(QLatin1String(l.rightToLeft ? "rtl" : "ltr"), mm(l.rect.left()),
                             mm(l.rect.top()), mm(l.rect.width()), mm(l.rect.height()), QLatin1String(align),
                             families.join(','), QString::number(l.font.pointSize, 'g', 4),
                             QLatin1String(l.font.bold ? "bold" : "normal"))
                        .arg(QLatin1String(l.font.italic ? "italic" : "normal"));
            html += l.text.toHtmlEscaped();
            html += QLatin1String("</p>\n");
        }
        html += QLatin1String("</div>\n");
    }
    html += QLatin1String("</body>\n</html>\n");
    return html.toUtf8();
}

void HtmlExporter::write(const ReportPages& pages, const QString& path) const {
    saveBytes(htmlDocument(pages, info_.title.isEmpty() ? QFileInfo(path).completeBaseName() : info_.title),
              path);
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
           QByteArray::number(twips(size.height())) + "\\margl0\\margr0\\margt0\\margb0\n";
    if (size.width() > size.height())
        rtf += "\\landscape\n";

    for (size_t p = 0; p < pages.pages.size(); ++p) {
        const auto& page = pages.pages[p];
        // An anchor paragraph holds the page's frames (drawn behind the text) and starts the page.
        rtf += "\\pard\\plain";
        if (p > 0)
            rtf += "\\pagebb";
        rtf += "\\sl-20\\slmult0\\fs2 ";
        for (const auto& f : page.frames) {
            const double shortSide = std::max(0.01, std::min(f.rect.width(), f.rect.height()));
            const int adjust =
                static_cast<int>(std::lround(std::min(0.5, f.cornerRadius / shortSide) * 21600.0));
            rtf += "{\\shp{\\*\\shpinst\\shpleft" + QByteArray::number(twips(f.rect.left())) + "\\shptop" +
                   QByteArray::number(twips(f.rect.top())) + "\\shpright" +
                   QByteArray::number(twips(f.rect.right())) + "\\shpbottom" +
                   QByteArray::number(twips(f.rect.bottom())) +
                   "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0\\shpfblwtxt1"
                   "\\shpz" +
                   QByteArray::number(static_cast<int>(&f - page.frames.data())) +
                   "{\\sp{\\sn shapeType}{\\sv " + QByteArray(f.cornerRadius > 0 ? "2" : "1") +
                   "}}{\\sp{\\sn adjustValue}{\\sv " + QByteArray::number(adjust) +
                   "}}{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv " +
                   QByteArray::number(static_cast<int>(std::lround(f.lineWidth * 36000.0))) +
                   "}}{\\sp{\\sn fBehindDocument}{\\sv 1}}}}";
        }
        rtf += "\\par\n";
        for (const auto& l : page.lines) {
            const int font = 2 * static_cast<int>(families.indexOf(rtfFamily(l.font.family, l.rightToLeft))) +
                             (l.rightToLeft ? 1 : 0);
            const QByteArray size2 =
                QByteArray::number(static_cast<int>(std::lround(l.font.pointSize * 2.0)));
            const char* align = (l.alignment & Qt::AlignHCenter) ? "\\qc"
                                : (l.alignment & Qt::AlignRight) ? "\\qr"
                                                                 : "\\ql";
            rtf += "\\pard\\plain\\phpg\\pvpg\\posx" + QByteArray::number(twips(l.rect.left())) + "\\posy" +
                   QByteArray::number(twips(l.rect.top())) + "\\absw" +
                   QByteArray::number(twips(l.rect.width())) + "\\absh" +
                   QByteArray::number(twips(l.rect.height())) + "\\nowrap\\wraparound" +
                   (l.rightToLeft ? "\\rtlpar" : "\\ltrpar") + align + "\\sl-" +
                   QByteArray::number(twips(l.rect.height())) + "\\slmult0";
            rtf += QByteArray("{") + (l.rightToLeft ? "\\rtlch" : "\\ltrch") + "\\f" +
                   QByteArray::number(font) + "\\af" + QByteArray::number(font) + "\\fs" + size2 + "\\afs" +
                   size2 + (l.font.bold ? "\\b\\ab" : "") + (l.font.italic ? "\\i\\ai" : "") + ' ' +
                   rtfText(l.text) + "}";
            rtf += "\\par\n";
        }
        rtf += "\\pard\\plain\\sl-20\\slmult0\\fs2\\par\n";
    }
    rtf += "}\n";
    return rtf;
}

void RtfExporter::write(const ReportPages& pages, const QString& path) const {
    saveBytes(rtfDocument(pages), path);
}

std::vector<std::unique_ptr<ReportExporter>> reportExporters(const DocumentInfo& info) {
    std::vector<std::unique_ptr<ReportExporter>> list;
    list.push_back(std::make_unique<PdfExporter>(info));
    list.push_back(std::make_unique<HtmlExporter>(info));
    list.push_back(std::make_unique<RtfExporter>(info));
    return list;
}

} // namespace output
