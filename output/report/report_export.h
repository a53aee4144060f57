#pragma once

#include "output/report/page_model.h"

#include <QString>
#include <memory>
#include <vector>

namespace output {

// One output format for prepared pages. Throws ReportError when the file cannot be written.
class ReportExporter {
public:
    virtual ~ReportExporter() = default;
    [[nodiscard]] virtual QString title() const = 0;  // shown in menus and file dialogs
    [[nodiscard]] virtual QString suffix() const = 0; // file name extension, no dot
    virtual void write(const ReportPages& pages, const QString& path) const = 0;
};

// PDF through QPdfWriter: text kept as text (searchable), nothing restricted.
class PdfExporter final : public ReportExporter {
public:
    [[nodiscard]] QString title() const override { return QStringLiteral("PDF file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("pdf"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// One self-contained HTML file, each page a box of fixed size with its lines placed as on screen.
class HtmlExporter final : public ReportExporter {
public:
    [[nodiscard]] QString title() const override { return QStringLiteral("HTML file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("html"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// RTF from our own writer: each line in a frame placed as on screen, right-to-left paragraphs marked.
class RtfExporter final : public ReportExporter {
public:
    [[nodiscard]] QString title() const override { return QStringLiteral("RTF file"); }
    [[nodiscard]] QString suffix() const override { return QStringLiteral("rtf"); }
    void write(const ReportPages& pages, const QString& path) const override;
};

// The exports the preview offers, in menu order.
[[nodiscard]] std::vector<std::unique_ptr<ReportExporter>> reportExporters();

[[nodiscard]] QByteArray htmlDocument(const ReportPages& pages);
[[nodiscard]] QByteArray rtfDocument(const ReportPages& pages);

inline void exportPdf(const ReportPages& pages, const QString& path) {
    PdfExporter().write(pages, path);
}
inline void exportHtml(const ReportPages& pages, const QString& path) {
    HtmlExporter().write(pages, path);
}
inline void exportRtf(const ReportPages& pages, const QString& path) {
    RtfExporter().write(pages, path);
}

} // namespace output
