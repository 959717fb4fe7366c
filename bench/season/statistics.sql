/* Index statistics as on a database in use: the engine plans with them (a fresh index has 0). */
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE idx VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$INDEX_INACTIVE, 0) = 0 INTO :idx DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX "' || REPLACE(:idx, '"', '""') || '"';
END^
SET TERM ; ^
COMMIT;
