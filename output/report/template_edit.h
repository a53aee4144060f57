#pragma once

#include "output/report/data_source.h"
#include "output/report/report_template.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace output {

// The designer's edits of a template, free of widgets. Bands and objects are addressed by index.

// A place in a template: the page (band < 0), a band (object < 0) or one of its objects.
struct TemplatePlace {
    int band = -1;
    int object = -1;

    friend bool operator==(const TemplatePlace&, const TemplatePlace&) = default;
};

// In the order they print, and the order the designer offers them.
inline constexpr std::array bandKinds{BandKind::ReportTitle, BandKind::PageHeader, BandKind::MasterData,
                                      BandKind::PageFooter};
inline constexpr std::array objectKinds{ObjectKind::Text, ObjectKind::RichText, ObjectKind::Frame};

// What the designer calls a kind: "Report title", "Rich text".
[[nodiscard]] QString bandKindName(BandKind kind);
[[nodiscard]] QString objectKindName(ObjectKind kind);

// Font of new objects: Arial, 13 pixels at 96 dots per inch.
[[nodiscard]] TextFont newObjectFont();

// `base` followed by the smallest number from 1 that no band, or no object in any band, is named yet.
[[nodiscard]] QString unusedBandName(const ReportTemplate& reportTemplate, const QString& base);
[[nodiscard]] QString unusedObjectName(const ReportTemplate& reportTemplate, const QString& base);

// A new template: A4 portrait, 10 mm margins and one empty data band reading the first of `sources`.
[[nodiscard]] ReportTemplate newTemplate(const std::vector<const ReportDataSource*>& sources);

// Adds a band of `kind` among the bands it prints with, named after its kind. A data band reads the
// first of `sources`. Returns where it went.
TemplatePlace addBand(ReportTemplate& reportTemplate, BandKind kind,
                      const std::vector<const ReportDataSource*>& sources);

// Adds an object of `kind` to band `band`, or to the first data band when `band` names none. A text says
// "Text"; a rich text shows the first field of its band's source (of the first source when the band's is
// not among `sources`). Returns where it went; nothing, and no change, when no band can take it.
std::optional<TemplatePlace> addObject(ReportTemplate& reportTemplate, int band, ObjectKind kind,
                                       const std::vector<const ReportDataSource*>& sources);

// Removes the object at `place`, or the band with its objects when `place` names a band. Returns what to
// select next: the removed object's band, or the page. Nothing, and no change, when `place` names neither.
std::optional<TemplatePlace> removeAt(ReportTemplate& reportTemplate, TemplatePlace place);

} // namespace output
