#pragma once

#include "output/report/page_model.h"
#include "output/report/ui/designer_dialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <vector>

// Shared by the tests that drive the report windows: finding their parts and one edit through the
// designer's property editor.
namespace reporttest {

template <class T> T* child(QWidget& parent, const char* name) {
    auto* w = parent.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

inline void selectInTree(output::DesignerDialog& d, const QString& label) {
    auto* tree = child<QTreeWidget>(d, "designTree");
    const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    tree->setCurrentItem(items.front());
}

// Changes Memo1, the title's first text, through the property editor: its text, font and place.
inline void editMemo1(output::DesignerDialog& d, const QString& text) {
    selectInTree(d, QStringLiteral("Memo1 (Text)"));
    QCOMPARE(d.selectedBand(), 0);
    QCOMPARE(d.selectedObject(), 1);
    child<QPlainTextEdit>(d, "textEdit")->setPlainText(text);
    child<QFontComboBox>(d, "fontFamilyBox")->setCurrentFont(QFont(QStringLiteral("DejaVu Serif")));
    child<QDoubleSpinBox>(d, "fontSizeBox")->setValue(14.0);
    child<QCheckBox>(d, "italicBox")->setChecked(true);
    child<QDoubleSpinBox>(d, "xBox")->setValue(20.0);
    child<QDoubleSpinBox>(d, "yBox")->setValue(5.0);
    child<QDoubleSpinBox>(d, "widthBox")->setValue(90.0);
}

inline std::vector<output::TextLine> allLines(const output::ReportPages& pages) {
    std::vector<output::TextLine> lines;
    for (const auto& page : pages.pages)
        lines.insert(lines.end(), page.lines.begin(), page.lines.end());
    return lines;
}

inline const output::TextLine* lineOf(const std::vector<output::TextLine>& lines, const QString& object) {
    for (const auto& line : lines)
        if (line.objectName == object)
            return &line;
    return nullptr;
}

// Memo1 as laid out after editMemo1: showing `text`, in the font and at the place the editor gave it.
inline void verifyMemo1(const std::vector<output::TextLine>& lines, const QString& text) {
    const output::TextLine* line = lineOf(lines, QStringLiteral("Memo1"));
    QVERIFY(line);
    QCOMPARE(line->text.trimmed(), text);
    QCOMPARE(line->font.family, QStringLiteral("DejaVu Serif"));
    QCOMPARE(line->font.pointSize, 14.0);
    QVERIFY(line->font.italic);
    // Page margin 10 mm plus the object's 20 mm; the title band starts at the top margin.
    QCOMPARE(line->rect.left(), 30.0);
    QCOMPARE(line->rect.width(), 90.0);
    QVERIFY2(line->rect.top() >= 15.0 && line->rect.bottom() <= 23.0,
             qPrintable(QStringLiteral("%1..%2").arg(line->rect.top()).arg(line->rect.bottom())));
}

} // namespace reporttest
