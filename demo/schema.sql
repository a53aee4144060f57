-- The part of the accounting system's database that Zelmora AI reads, for the demo database.
-- Dialect 1 like the accounting system: DATE holds a date and a time. The database's default
-- character set is NONE, so names without a declared character set hold the bytes of the system's
-- 8-bit code page (WIN1256); a few columns declare UTF8 so both kinds of text are exercised.

SET SQL DIALECT 1;

-- Ledger side ------------------------------------------------------------------------------------

CREATE TABLE TCONVERT (
  SID    INTEGER NOT NULL PRIMARY KEY,    -- account type
  SNAME  VARCHAR(50) CHARACTER SET UTF8,  -- its name as the reports show it
  ENAME  VARCHAR(50)
);

CREATE TABLE SUB (
  SID    VARCHAR(20) NOT NULL PRIMARY KEY, -- account number
  CID    INTEGER NOT NULL,                 -- account type (TCONVERT.SID)
  SNAME  VARCHAR(50),                      -- account name, code page bytes
  ENAME  VARCHAR(50)
);

CREATE TABLE TRANSACTIONTYPE (
  ID     INTEGER NOT NULL PRIMARY KEY,
  ENNAME VARCHAR(30),
  ARNAME VARCHAR(30)
);

-- One row per voucher line; the lines of a voucher balance (debits equal credits).
CREATE TABLE SACCOUNT (
  ID       INTEGER NOT NULL PRIMARY KEY,
  VOUCHER  INTEGER NOT NULL,
  SID      VARCHAR(20) NOT NULL,
  ADATE    DATE NOT NULL,
  ATYPE    INTEGER NOT NULL,
  DEBIT2   DOUBLE PRECISION,
  CREDIT2  DOUBLE PRECISION,
  NOTES    VARCHAR(80)
);

-- Stock side -------------------------------------------------------------------------------------

CREATE TABLE CATEGORY    (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
CREATE TABLE SUBCATEGORY (ID INTEGER NOT NULL PRIMARY KEY, CATEGORY_ID INTEGER NOT NULL, NAME VARCHAR(50));
CREATE TABLE DEPARTMENT  (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
CREATE TABLE JOB         (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
CREATE TABLE CONTACT     (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50));
CREATE TABLE SITE        (ID VARCHAR(3) NOT NULL PRIMARY KEY, NAME VARCHAR(50));

CREATE TABLE ITEMS (
  ITEM        VARCHAR(20) NOT NULL PRIMARY KEY,
  DESCR1      VARCHAR(50),
  CATEGORY_ID INTEGER,
  SUBCAT_ID   INTEGER,
  PRICE       DOUBLE PRECISION
);

-- Receipts and returns add to the stock (positive QTY), issues and sales take from it (negative).
-- TOTAL is in the document's currency; CURRVALLC converts it: local amount = TOTAL / CURRVALLC.
CREATE TABLE STOCKTRANS (
  ID            INTEGER NOT NULL PRIMARY KEY,
  TDATE         DATE NOT NULL,
  FTYPE         VARCHAR(20) NOT NULL,
  ITEM          VARCHAR(20) NOT NULL,
  SITE          VARCHAR(3) NOT NULL,
  DEPARTMENT_ID INTEGER,
  JOB_ID        INTEGER,
  CONTACT_ID    INTEGER,
  QTY           DOUBLE PRECISION,
  TOTAL         DOUBLE PRECISION,
  CURRVALLC     DOUBLE PRECISION NOT NULL
);

SET TERM ^ ;

-- The stock cube: every movement in the date range with the names of what it refers to.
CREATE PROCEDURE PROCUBE (FROMDATE DATE, TODATE DATE)
RETURNS (
  ITEM         VARCHAR(20),
  DESCR1       VARCHAR(50),
  CATEGORYNAME VARCHAR(50),
  SUBCAT1NAME  VARCHAR(50),
  DEPARTNAME   VARCHAR(50),
  JOBNAME      VARCHAR(50),
  CONTACTNAME  VARCHAR(50),
  ALLQTY       DOUBLE PRECISION,
  FTYPE        VARCHAR(20),
  TOTAL        DOUBLE PRECISION,
  CURRVALLC    DOUBLE PRECISION,
  SITE         VARCHAR(3)
)
AS
BEGIN
  FOR SELECT t.ITEM, i.DESCR1, c.NAME, s.NAME, d.NAME, j.NAME, k.NAME,
             t.QTY, t.FTYPE, t.TOTAL, t.CURRVALLC, t.SITE
      FROM STOCKTRANS t
      JOIN ITEMS i ON i.ITEM = t.ITEM
      LEFT JOIN CATEGORY c ON c.ID = i.CATEGORY_ID
      LEFT JOIN SUBCATEGORY s ON s.ID = i.SUBCAT_ID
      LEFT JOIN DEPARTMENT d ON d.ID = t.DEPARTMENT_ID
      LEFT JOIN JOB j ON j.ID = t.JOB_ID
      LEFT JOIN CONTACT k ON k.ID = t.CONTACT_ID
      WHERE t.TDATE BETWEEN :FROMDATE AND :TODATE
      INTO :ITEM, :DESCR1, :CATEGORYNAME, :SUBCAT1NAME, :DEPARTNAME, :JOBNAME, :CONTACTNAME,
           :ALLQTY, :FTYPE, :TOTAL, :CURRVALLC, :SITE
  DO
    SUSPEND;
END^

SET TERM ; ^

-- Any user may read: the program logs in with whatever user its settings name, and on the embedded
-- engine that is often not the owner.
GRANT SELECT ON TCONVERT TO PUBLIC;
GRANT SELECT ON SUB TO PUBLIC;
GRANT SELECT ON TRANSACTIONTYPE TO PUBLIC;
GRANT SELECT ON SACCOUNT TO PUBLIC;
GRANT SELECT ON CATEGORY TO PUBLIC;
GRANT SELECT ON SUBCATEGORY TO PUBLIC;
GRANT SELECT ON DEPARTMENT TO PUBLIC;
GRANT SELECT ON JOB TO PUBLIC;
GRANT SELECT ON CONTACT TO PUBLIC;
GRANT SELECT ON SITE TO PUBLIC;
GRANT SELECT ON ITEMS TO PUBLIC;
GRANT SELECT ON STOCKTRANS TO PUBLIC;
GRANT EXECUTE ON PROCEDURE PROCUBE TO PUBLIC;
