/*
 * Builds the two report statements as text, one source line per piece joined with newlines, and
 * wraps each in a Query with the columns it expects. Both statements take the named parameters
 * :fromdate and :todate.
 */
#include "ledger/query.h"

#include <QStringList>

namespace ledger {

// The accounting system's statements, kept byte for byte (including the trailing blanks), since the
// prompts and the model's answers were tuned against exactly these columns.
QString ledgerStatement() {
    // The trailing empty string makes the joined text end with a newline.
    return QStringList{
        QStringLiteral("select sub.sid as id,tconvert.sname as account_type, sub.sname as "
                       "account_name,saccount.debit2 as Debit,"),
        QStringLiteral("saccount.credit2 as credit,adate as transaction_date,transactiontype.enname from "
                       "sub,saccount,TCONVERT,transactiontype   "),
        QStringLiteral("where tconvert.sid=sub.cid  and  saccount.sid=sub.sid and saccount.adate between "
                       ":fromdate and :todate and transactiontype.id=saccount.atype"),
        QString(),
    }
        .join(QLatin1Char('\n'));
}

// The newline from join is the only separator between "PROCUBE(:FROMDATE,:TODATE)" and "group by",
// as neither piece has a blank there.
QString stockStatement() {
    return QStringList{
        QStringLiteral("select item as Product_code,descr1 as product_name,categoryname,"),
        QStringLiteral("subcat1name,departname,jobname,contactname,sum(allqty) as qty,ftype as "
                       "transaction_type,"),
        QStringLiteral("sum(total/currvallc) as total,site as warehouse_id from PROCUBE(:FROMDATE,:TODATE)"),
        QStringLiteral("group by item ,descr1,categoryname,"),
        QStringLiteral("subcat1name,departname,jobname,contactname,ftype,site "),
    }
        .join(QLatin1Char('\n'));
}

Query makeLedgerQuery(Connection& connection) {
    // Each entry gives a column name, its kind and a number that is 0 for every Float; the names
    // are the upper-case forms of the statement's aliases.
    return Query(connection, ledgerStatement(),
                 {
                     {QStringLiteral("ID"), FieldKind::Text, 20},
                     {QStringLiteral("ACCOUNT_TYPE"), FieldKind::Text, 50},
                     {QStringLiteral("ACCOUNT_NAME"), FieldKind::Text, 50},
                     {QStringLiteral("DEBIT"), FieldKind::Float, 0},
                     {QStringLiteral("CREDIT"), FieldKind::Float, 0},
                 });
}

Query makeStockQuery(Connection& connection) {
    // Eleven entries, one per selected column, in the order of the select list.
    return Query(connection, stockStatement(),
                 {
                     {QStringLiteral("PRODUCT_CODE"), FieldKind::Text, 20},
                     {QStringLiteral("PRODUCT_NAME"), FieldKind::Text, 50},
                     {QStringLiteral("CATEGORYNAME"), FieldKind::Text, 50},
                     {QStringLiteral("SUBCAT1NAME"), FieldKind::Text, 50},
                     {QStringLiteral("DEPARTNAME"), FieldKind::Text, 50},
                     {QStringLiteral("JOBNAME"), FieldKind::Text, 50},
                     {QStringLiteral("CONTACTNAME"), FieldKind::Text, 50},
                     {QStringLiteral("QTY"), FieldKind::Float, 0},
                     {QStringLiteral("TRANSACTION_TYPE"), FieldKind::Text, 20},
                     {QStringLiteral("TOTAL"), FieldKind::Float, 0},
                     {QStringLiteral("WAREHOUSE_ID"), FieldKind::Text, 3},
                 });
}

} // namespace ledger
