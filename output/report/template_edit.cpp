/*
 * Edits a ReportTemplate in place for the designer: it adds bands and objects with default sizes
 * and names, removes them, and gives the display names of band and object kinds. A place is a pair
 * of band and object indexes, where object −1 means the band itself; addBand and addObject return
 * where the new item landed, and removeAt returns a place or nullopt. A new name is its base plus
 * the lowest unused number across the whole template. New master data bands and rich texts take
 * their data source and field from the sources passed in.
 */
#include "output/report/template_edit.h"

#include <algorithm>
#include <array>
#include <utility>

namespace output {
namespace {

bool validBand(const ReportTemplate& t, int band) {
    return band >= 0 && band < static_cast<int>(t.bands.size());
}

template <class Taken> QString unusedName(const QString& base, const Taken& taken) {
    int n = 1;
    // Counts up from 1 to the first free number: with MasterData1 and MasterData3 taken, the base
    // MasterData gives MasterData2.
    while (taken(base + QString::number(n)))
        ++n;
    return base + QString::number(n);
}

QString firstSourceName(const std::vector<const ReportDataSource*>& sources) {
    return sources.empty() ? QString() : sources.front()->userName();
}

QString firstFieldFor(const QString& sourceName, const std::vector<const ReportDataSource*>& sources) {
    // Sources match by user name, ignoring case. With no match the first source is used; with no
    // sources, or a source without fields, the result is empty.
    const auto own = std::find_if(sources.begin(), sources.end(), [&](const ReportDataSource* s) {
        return s->userName().compare(sourceName, Qt::CaseInsensitive) == 0;
    });
    const ReportDataSource* source = own != sources.end() ? *own
                                     : sources.empty()    ? nullptr
                                                          : sources.front();
    const QStringList fields = source ? source->fieldNames() : QStringList();
    return fields.isEmpty() ? QString() : fields.front();
}

// What the designer shows for each kind, and what new bands are named after ("MasterData1").
struct BandNames {
    BandKind kind;
    const char* shown;
    const char* base;
};
constexpr std::array bandNames{BandNames{BandKind::ReportTitle, "Report title", "ReportTitle"},
                               BandNames{BandKind::PageHeader, "Page header", "PageHeader"},
                               BandNames{BandKind::MasterData, "Master data", "MasterData"},
                               BandNames{BandKind::PageFooter, "Page footer", "PageFooter"}};
constexpr std::array objectNames{std::pair{ObjectKind::Text, "Text"},
                                 std::pair{ObjectKind::RichText, "Rich text"},
                                 std::pair{ObjectKind::Frame, "Frame"}};

const BandNames& namesOf(BandKind kind) {
    // bandNames has an entry for each of the four BandKind values, so the search always finds one.
    return *std::find_if(bandNames.begin(), bandNames.end(),
                         [kind](const BandNames& n) { return n.kind == kind; });
}

} // namespace

QString bandKindName(BandKind kind) {
    return QString::fromLatin1(namesOf(kind).shown);
}

QString objectKindName(ObjectKind kind) {
    for (const auto& [k, name] : objectNames)
        if (k == kind)
            return QString::fromLatin1(name);
    // A kind missing from objectNames gives an empty string.
    return {};
}

TextFont newObjectFont() {
    TextFont f;
    f.family = QStringLiteral("Arial");
    // 13 × 72 / 96 = 9.75 points.
    f.pointSize = 13.0 * 72.0 / 96.0; // 13 px on a 96 dpi screen
    return f;
}

QString unusedBandName(const ReportTemplate& reportTemplate, const QString& base) {
    return unusedName(base, [&](const QString& name) {
        return std::any_of(reportTemplate.bands.begin(), reportTemplate.bands.end(),
                           [&](const Band& b) { return b.name == name; });
    });
}

QString unusedObjectName(const ReportTemplate& reportTemplate, const QString& base) {
    // Object names are unique across all bands, not only within one, so a Memo1 in one band makes
    // the next text anywhere Memo2.
    return unusedName(base, [&](const QString& name) {
        return std::any_of(reportTemplate.bands.begin(), reportTemplate.bands.end(), [&](const Band& b) {
            return std::any_of(b.objects.begin(), b.objects.end(),
                               [&](const ReportObject& o) { return o.name == name; });
        });
    });
}

ReportTemplate newTemplate(const std::vector<const ReportDataSource*>& sources) {
    ReportTemplate t = emptyTemplate(); // A4 portrait, 10 mm margins
    Band data;
    data.kind = BandKind::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.height = 10.0;
    // Empty when no sources are given.
    data.dataSource = firstSourceName(sources);
    t.bands.push_back(std::move(data));
    return t;
}

TemplatePlace addBand(ReportTemplate& reportTemplate, BandKind kind,
                      const std::vector<const ReportDataSource*>& sources) {
    Band band;
    band.kind = kind;
    // Master data bands start 10 mm high; the other kinds start 8 mm high.
    band.height = kind == BandKind::MasterData ? 10.0 : 8.0;
    band.name = unusedBandName(reportTemplate, QString::fromLatin1(namesOf(kind).base));
    if (kind == BandKind::MasterData)
        band.dataSource = firstSourceName(sources);
    // Bands are kept in the order they print: a new one goes after the last of its kind.
    auto& bands = reportTemplate.bands;
    // Inserts before the first band of a later kind, which relies on the bands already being in
    // kind order. With PageHeader, MasterData1 and PageFooter, a new MasterData goes in at index
    // 2, before the footer.
    const auto at = std::find_if(bands.begin(), bands.end(), [kind](const Band& b) {
        return static_cast<int>(b.kind) > static_cast<int>(kind);
    });
    const auto index = static_cast<int>(at - bands.begin());
    bands.insert(at, std::move(band));
    // Object −1 points at the band itself.
    return {index, -1};
}

std::optional<TemplatePlace> addObject(ReportTemplate& reportTemplate, int band, ObjectKind kind,
                                       const std::vector<const ReportDataSource*>& sources) {
    auto& bands = reportTemplate.bands;
    // An out-of-range band index falls back to the first master data band, and a template without
    // one gets no object.
    if (!validBand(reportTemplate, band)) {
        const auto data = std::find_if(bands.begin(), bands.end(),
                                       [](const Band& b) { return b.kind == BandKind::MasterData; });
        if (data == bands.end())
            return std::nullopt;
        band = static_cast<int>(data - bands.begin());
    }
    Band& target = bands[static_cast<size_t>(band)];
    ReportObject o;
    o.kind = kind;
    o.font = newObjectFont();
    // A new object sits at the band's top-left corner, 40 mm wide for a frame and 60 mm otherwise,
    // and at most 6 mm high so it fits a lower band: a 4 mm band gives a 4 mm object.
    o.geometry = QRectF(0.0, 0.0, kind == ObjectKind::Frame ? 40.0 : 60.0, std::min(target.height, 6.0));
    if (kind == ObjectKind::RichText)
        o.field = firstFieldFor(target.dataSource, sources);
    if (kind == ObjectKind::Text)
        o.text = QStringLiteral("Text");
    const QString base = kind == ObjectKind::Frame      ? QStringLiteral("Shape")
                         : kind == ObjectKind::RichText ? QStringLiteral("Rich")
                                                        : QStringLiteral("Memo");
    o.name = unusedObjectName(reportTemplate, base);
    target.objects.push_back(std::move(o));
    // The object was appended, so its index is the last one.
    return TemplatePlace{band, static_cast<int>(target.objects.size()) - 1};
}

std::optional<TemplatePlace> removeAt(ReportTemplate& reportTemplate, TemplatePlace place) {
    if (!validBand(reportTemplate, place.band))
        return std::nullopt;
    auto& bands = reportTemplate.bands;
    auto& objects = bands[static_cast<size_t>(place.band)].objects;
    // A negative object index removes the whole band together with its objects.
    if (place.object < 0) {
        bands.erase(bands.begin() + place.band);
        return TemplatePlace{};
    }
    // An object index past the end leaves the template unchanged and returns nullopt.
    if (place.object >= static_cast<int>(objects.size()))
        return std::nullopt;
    objects.erase(objects.begin() + place.object);
    // After an object is removed, its band's place is returned.
    return TemplatePlace{place.band, -1};
}

} // namespace output
