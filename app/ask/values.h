#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The words of an ask, as values: which report, which form of the data, how it ended. Text becomes
// one of these where it comes in (the window's list, --kind, the remembered window state, the
// history file) and goes back to text in one place each.
namespace app {

// What a question is about. Trial Balance reads the ledger entries, Stock Transactions the stock
// movements. An image question (--image) reads no rows: it is a kind only as the history keeps asks,
// and is not among the kinds one chooses.
enum class ReportKind { TrialBalance, StockTransactions, ImageQuestion };
inline constexpr std::array kReportKinds{ReportKind::TrialBalance, ReportKind::StockTransactions};

// The kind's name as the window lists it, the history keeps it and reports print it.
[[nodiscard]] QString reportKindName(ReportKind kind);
// The kind whose name `text` is, compared as `cs` says; none for any other text.
[[nodiscard]] std::optional<ReportKind> reportKindNamed(QStringView text,
                                                        Qt::CaseSensitivity cs = Qt::CaseSensitive);

// What the user message holds: the rows of the range, or the server's summary of them.
enum class RequestForm { Rows, Summary };

// How an ask ended. The answer box's text and the command line's exit status both follow from it.
enum class OutcomeKind {
    Answer,
    ServiceError,
    ParseCrash,
    Fallback,
    HttpStatus,
    Failure,    // the exchange failed (transport, encoding)
    Cancelled,  // stopped on request, while reading the rows or during the exchange
    DryRun,     // the request was built and not sent
    NotSent,    // the rows could not be read or the request was refused
    OverBudget, // the request is over the token budget and was not sent
};
inline constexpr std::array kOutcomeKinds{
    OutcomeKind::Answer,     OutcomeKind::ServiceError, OutcomeKind::ParseCrash, OutcomeKind::Fallback,
    OutcomeKind::HttpStatus, OutcomeKind::Failure,      OutcomeKind::Cancelled,  OutcomeKind::DryRun,
    OutcomeKind::NotSent,    OutcomeKind::OverBudget,
};

} // namespace app
