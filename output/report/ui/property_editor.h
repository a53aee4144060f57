#pragma once

#include "output/report/data_source.h"
#include "output/report/report_template.h"
#include "output/report/template_edit.h"

#include <QStackedWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace output {

// The designer's property editor: one page each for the page setup, a band and an object. Edits the
// template in place, one property at a time, so an edit never touches what the user did not change.
class PropertyEditor : public QStackedWidget {
    Q_OBJECT
public:
    // `design` and `sources` must outlive the editor; the sources fill the data source and field lists,
    // the variables follow the fields.
    PropertyEditor(ReportTemplate& design, const std::vector<const ReportDataSource*>& sources,
                   QWidget* parent = nullptr, const ReportVariables& variables = {});

    // Shows the editor for `place`, filled from the template.
    void load(TemplatePlace place);

signals:
    // The user changed a property of what is shown.
    void edited();

private:
    QWidget* buildPageEditor();
    QWidget* buildBandEditor(const std::vector<const ReportDataSource*>& sources);
    QWidget* buildObjectEditor(const std::vector<const ReportDataSource*>& sources,
                               const ReportVariables& variables);
    void applyPage();
    void applyBand();
    void applyObject();
    Band* currentBand();
    ReportObject* currentObject();

    ReportTemplate& design_;
    TemplatePlace place_;
    bool loading_ = false;

    // Page
    QDoubleSpinBox* pageWidth_ = nullptr;
    QDoubleSpinBox* pageHeight_ = nullptr;
    QCheckBox* landscape_ = nullptr;
    QDoubleSpinBox* margins_[4] = {};
    // Band
    QLineEdit* bandName_ = nullptr;
    QDoubleSpinBox* bandHeight_ = nullptr;
    QComboBox* bandSource_ = nullptr;
    QCheckBox* bandStretch_ = nullptr;
    // Object
    QLineEdit* name_ = nullptr;
    QDoubleSpinBox* x_ = nullptr;
    QDoubleSpinBox* y_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* field_ = nullptr;
    QFontComboBox* fontFamily_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QComboBox* align_ = nullptr;
    QComboBox* valign_ = nullptr;
    QComboBox* direction_ = nullptr;
    QCheckBox* wordWrap_ = nullptr;
    QCheckBox* stretch_ = nullptr;
    QDoubleSpinBox* radius_ = nullptr;
    QDoubleSpinBox* lineWidth_ = nullptr;
};

} // namespace output
