#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace output {

// What the report engine reads rows from. A run visits rows first() .. last() of the range.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    [[nodiscard]] virtual QString userName() const = 0;
    [[nodiscard]] virtual QStringList fieldNames() const = 0;
    // Number of rows in the range a report run prints.
    [[nodiscard]] virtual int rowCount() const = 0;
    // Value of `field` in the range's row `row`; a null QVariant for a null field.
    [[nodiscard]] virtual QVariant value(int row, const QString& field) const = 0;
};

// The in-memory answer table `result`: caseno text 20, name text 100, result (the whole answer).
// Open only while a preview is prepared and shown; closing discards its records.
class AnswerTable {
public:
    struct Record {
        QVariant caseno;
        QVariant name;
        QVariant result;
    };

    void open();
    void close();
    [[nodiscard]] bool isOpen() const { return open_; }

    // Starts a new record; it joins the table when posted. Throws ReportError when the table is closed.
    void append();
    // Sets a field of the record being edited. Texts longer than the field are cut to its size.
    void setField(const QString& field, const QVariant& value);
    void post();

    [[nodiscard]] int recordCount() const { return static_cast<int>(records_.size()); }
    // The current record: the one last posted; none when the table is empty or closed.
    [[nodiscard]] std::optional<int> currentIndex() const;
    [[nodiscard]] const Record& record(int index) const { return records_.at(static_cast<size_t>(index)); }

    static constexpr int casenoSize = 20;
    static constexpr int nameSize = 100;

private:
    bool open_ = false;
    std::optional<Record> editing_;
    std::vector<Record> records_;
    std::optional<int> current_;
};

// The data source `frxtriage` over the answer table: fields caseno, name and result, the range
// running from the current record to the current record. It never closes its table.
class TriageDataSource final : public ReportDataSource {
public:
    explicit TriageDataSource(const AnswerTable& table)
        : table_(table) {}
    [[nodiscard]] QString userName() const override { return QStringLiteral("frxtriage"); }
    [[nodiscard]] QStringList fieldNames() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] QVariant value(int row, const QString& field) const override;

private:
    const AnswerTable& table_;
};

} // namespace output
