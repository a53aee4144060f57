#pragma once

#include "output/report/page_model.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace output {

// What an export says of itself, given by the program that owns the report. An empty creator is left
// out; an empty title falls back on the file's name.
struct DocumentInfo {
    QString creator; // the program that made the file
    QString title;   // the HTML document's title
};

// One output format for prepared pages. write() leaves a whole file or none (see writeReportFile) and
// throws ReportFileError when the file cannot be written, ReportError when it cannot be made.
class ReportExporter {
public:
    explicit ReportExporter(DocumentInfo info = {})
        : info_(std::move(info)) {}
    virtual ~ReportExporter() = default;
    [[nodiscard]] virtual QString title() const = 0;  // shown in menus and file dialogs
    [[nodiscard]] virtual QString suffix() const = 0; // file name extension, no dot
    virtual void write(const ReportPages& pages, const QString& path) const = 0;

protected:
    DocumentInfo info_;
};

// PDF through QPdfWriter: shaped glyphs over an invisible layer of the text as typed, so search and
// copy give the words in reading order; nothing restricted.
class PdfExporter final : public ReportExporter {
public:
    using ReportExporter::ReportExporter;
    [[nodiscard]] QString title() const override { return QStringLiteral("PDF file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("pdf"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// One self-contained HTML file: a box a page with its header, its paragraphs flowing whole (direction,
// alignment, font and line height kept) and its footer. The template's frames are not drawn.
class HtmlExporter final : public ReportExporter {
public:
    using ReportExporter::ReportExporter;
    [[nodiscard]] QString title() const override { return QStringLiteral("HTML file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("html"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// RTF from our own writer: a section a page with its own header and footer, the paragraphs flowing
// between them, right-to-left ones marked. The template's frames are not drawn.
class RtfExporter final : public ReportExporter {
public:
    using ReportExporter::ReportExporter;
    [[nodiscard]] QString title() const override { return QStringLiteral("RTF file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("rtf"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// The exports the preview offers, in menu order.
[[nodiscard]] std::vector<std::unique_ptr<ReportExporter>> reportExporters(const DocumentInfo& info = {});

// The bytes each export writes. An empty `creator` is left out; `title` is escaped: it is text, never
// markup. pdfDocument throws ReportError when the PDF cannot be made.
[[nodiscard]] QByteArray pdfDocument(const ReportPages& pages, const QString& title, const QString& creator);
[[nodiscard]] QByteArray htmlDocument(const ReportPages& pages, const QString& title);
[[nodiscard]] QByteArray rtfDocument(const ReportPages& pages);

inline void exportPdf(const ReportPages& pages, const QString& path, const DocumentInfo& info = {}) {
    PdfExporter(info).write(pages, path);
}

} // namespace output
