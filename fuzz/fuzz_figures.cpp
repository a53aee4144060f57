// The figure reader takes whatever a model writes. Every figure it reads must lie inside the text, in
// order and without overlap, spell exactly what stands there and carry a finite magnitude; the check
// and the marks built on it must keep the answer's text whole.
#include "figures/facts.h"
#include "figures/figure_check.h"
#include "figures/figure_reader.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const figures::Facts& facts() {
    static const figures::Facts f = figures::Facts::fromRequestText(
        R"([{"id":"1101","account_type":"Assets","account_name":"Cash","debit":1284560,75,"credit":0,00},)"
        R"({"id":"2101","account_type":"Liabilities","account_name":"Suppliers A7","debit":0,00,"credit":12400,00}])",
        u",");
    return f;
}

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype previousEnd = 0;
    for (const figures::Figure& f : figures::readFigures(text)) {
        require(f.start >= previousEnd && f.length > 0 && f.start + f.length <= text.size());
        require(text.mid(f.start, f.length) == f.text);
        require(std::isfinite(f.reading.value) && f.reading.value >= 0.0 && f.reading.unit > 0.0);
        if (f.otherReading)
            require(std::isfinite(f.otherReading->value) && f.otherReading->value >= 0.0);
        previousEnd = f.start + f.length;
    }
    const figures::FigureCheck check = figures::checkFigures(text, facts());
    require(check.found() <= check.total());
    const QString marked = figures::markNotFound(text, check);
    QString unmarked = check.found() == check.total() ? marked : marked.left(marked.lastIndexOf(u"\n\n"));
    unmarked.remove(QChar(0x2020));
    QString plain = text;
    plain.remove(QChar(0x2020));
    require(unmarked == plain);
    // The same bytes as a request's rows: the facts reader must stop cleanly wherever they break off.
    (void)figures::Facts::fromRequestText(std::string_view(reinterpret_cast<const char*>(data), size), u".");
    return 0;
}
