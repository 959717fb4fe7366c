/* A season of trade documents on the first list: @LETTERS@ letters of 5 lots, one note per
   two letters (delivering their 10 lots, one package line each), 5,000 cultivars with
   4 sizes each, 20,000 product codes, 3,000 companies, 8 agent parties. */
SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE i INTEGER;
BEGIN
  i = 1;
  WHILE (i <= 20) DO BEGIN
    UPDATE OR INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE, QTYUNIT)
      VALUES (:i, (:i + 7) || '/' || (:i + 8), 1, 1) MATCHING (SIZECODE);
    i = i + 1;
  END
  UPDATE OR INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR) VALUES (1, 'Stuks') MATCHING (UNITCODE);
  UPDATE OR INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR) VALUES (18, 'Per 1000') MATCHING (UNITCODE);
  UPDATE OR INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR) VALUES (19, 'Per 100') MATCHING (UNITCODE);
  i = 1;
  WHILE (i <= 3000) DO BEGIN
    INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, CITY_NAME, COUNTRY_CODE, ROLE_CODE, STREET_NAME,
                           STREET_NUMBER, POSTCODE, ACTIVE, VATNR)
      VALUES (8710000000000 + :i, 'Bedrijf ' || :i, 'Plaats ' || MOD(:i, 97), 'NL',
              DECODE(MOD(:i, 3), 0, 'B', 1, 'S', 'O'), 'Dorpsstraat', MOD(:i, 200) + 1,
              '1234 AB', 1, 'NL00' || :i);
    i = i + 1;
  END
  /* Agent parties 1..8: a general account each, and a seller account for four of them. */
  i = 1;
  WHILE (i <= 8) DO BEGIN
    INSERT INTO IVBS (GLN, DESCRIPTION, ACTIVE, ALLOWEDITORDER)
      VALUES (8710000000000 + :i, 'Veiling ' || :i, 1, MOD(:i, 3));
    IF (MOD(:i, 2) = 0) THEN
      INSERT INTO IVBS (GLN, GLN_SELLER, DESCRIPTION, ACTIVE, ALLOWEDITORDER)
        VALUES (8710000000000 + :i, 8710000000011, 'Veiling ' || :i || ' K', 1, 2);
    i = i + 1;
  END
  i = 1;
  WHILE (i <= 20000) DO BEGIN
    INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, GESLACHT, SOORT, ACTIVE, EIGENNAAM)
      VALUES (100000 + :i, 'Tulipa cultivar ' || :i, 'Cultivar ' || :i, 'Tulipa', 'Enkel', 1,
              IIF(MOD(:i, 10) = 0, 'Eigen ' || :i, ''));
    i = i + 1;
  END
  i = 1;
  WHILE (i <= 5000) DO BEGIN
    INSERT INTO CDATA ("ID", ACTIVE, "PRODUCTCODE", "CULTIVAR", "GESLACHT", "Source", "Hoofdgroep",
                       "ProductType", "Klasse")
      VALUES (:i, 1, 100000 + :i, 'Cultivar ' || :i, 'Tulipa', 'H' || :i, 0, 0, 1);
    INSERT INTO CSIZES ("ID", "IDCDATA", "SIZECODE") VALUES (4 * :i - 3, :i, 1 + MOD(:i, 5));
    INSERT INTO CSIZES ("ID", "IDCDATA", "SIZECODE") VALUES (4 * :i - 2, :i, 6 + MOD(:i, 5));
    INSERT INTO CSIZES ("ID", "IDCDATA", "SIZECODE") VALUES (4 * :i - 1, :i, 11 + MOD(:i, 5));
    INSERT INTO CSIZES ("ID", "IDCDATA", "SIZECODE") VALUES (4 * :i, :i, 16 + MOD(:i, 5));
    i = i + 1;
  END
END^

EXECUTE BLOCK AS
  DECLARE n INTEGER = @LETTERS@;
  DECLARE j INTEGER;
  DECLARE k INTEGER;
  DECLARE lot BIGINT;
  DECLARE list INTEGER;
  DECLARE agent BIGINT;
  DECLARE tt SMALLINT;
  DECLARE t TIMESTAMP;
BEGIN
  SELECT MIN(ID) FROM QUIVANEMASTER INTO :list;
  j = 1;
  WHILE (j <= n) DO BEGIN
    agent = IIF(MOD(j, 9) = 0, 0, 8710000000000 + MOD(j, 9));
    tt = IIF(MOD(j, 5) = 0, 1, 0);
    t = DATEADD(MOD(j * 7, 525600) MINUTE TO TIMESTAMP '2025-07-01 08:00:00');
    INSERT INTO KBRIEVEN (ID, ID_QVMASTER, TRANSACTIONTYPE, DOCUMENTTYPE, AGENTPARTY, BUYER, SELLER,
                          KOOPBRIEFNR, ORDERDATETIME, MUTDATETIME, MSGDATETIME, DOCSTATUS, STATUS,
                          PROVISIEPERCSELL, PROVISIEPERCBUY, FRANCO, OPM, VEILINGNR)
      VALUES (:j, :list, :tt, 'KB', :agent, 8710000000100 + MOD(:j * 13, 2900),
              8710000000011 + MOD(:j * 7, 2980), 'KB' || :j, :t, :t, :t,
              DECODE(MOD(:j, 50), 0, 3, 1, 5, 9), '0000', 2, 1, MOD(:j, 2),
              'Koopbrief ' || :j, 0);
    k = 1;
    WHILE (k <= 5) DO BEGIN
      lot = 5 * (j - 1) + k;
      INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, ID_CSIZES, SIZECODE, QTYVERKOCHT,
                              SELLUNITQTY, SELLUNITCODE, SELLUNITPRICE, PRICEUNITCODE, QTYUNIT,
                              LEVDATETIME, LEVDATETIMETYPE, OOGSTJAAR, PARTIJDOCSTATUS, MUTDATETIME,
                              ARTIKELOMSCHR, VALUTADATE, PAYDAYSAFTERDEL)
        VALUES (:lot, :j, :k, 100000 + 1 + MOD(:lot * 7, 5000), 1 + MOD(:lot * 7, 5000) * 4 + MOD(:lot, 4),
                1 + MOD(:lot, 20), 1000 + MOD(:lot * 37, 9000), 10 + MOD(:lot, 90), 1,
                12.5 + MOD(:lot, 400) / 4.0, IIF(MOD(:lot, 3) = 0, 1, 18), 1,
                DATEADD(30 DAY TO :t), 1, 2025, DECODE(MOD(:lot, 70), 0, 3, 1, 5, 9), :t,
                'Partij ' || :lot, CAST(DATEADD(60 DAY TO :t) AS DATE), 30);
      k = k + 1;
    END
    IF (MOD(j, 2) = 0) THEN BEGIN
      INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, LEVDATE, VALUTADATE, STATUS, AGENT,
                            BUYER, SELLER, VOORSCHOTPERC, ARBEIDSKOSTEN, GEBRUIKSGELD, PAYCONDINDEX)
        VALUES (:j / 2, :list, 'N' || (:j / 2), :tt, CAST(DATEADD(35 DAY TO :t) AS DATE),
                CAST(DATEADD(65 DAY TO :t) AS DATE), ' 1', :agent, 8710000000100 + MOD(:j * 13, 2900),
                8710000000011 + MOD(:j * 7, 2980), 25, 12.5, 3.25, 0);
      k = 1;
      WHILE (k <= 10) DO BEGIN
        lot = 5 * (j - 2) + k;
        INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, QTYUITVALZUUR,
                                 QTYTEKORT, QTYRETOUR, ID_CSIZES)
          VALUES (:lot, :lot, :j / 2, :k, MOD(:lot, 7) * 10, MOD(:lot, 5), MOD(:lot, 3) * 5, 0,
                  IIF(MOD(:lot, 25) = 0, 1 + MOD(:lot * 11, 20000), NULL));
        INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS)
          VALUES (:lot, :lot, 1, 1, 2 + MOD(:lot, 8), 100 + MOD(:lot, 5) * 50, 1.5);
        k = k + 1;
      END
    END
    j = j + 1;
  END
END^

SET TERM ; ^
/* Generators past the seeded keys. */
SET GENERATOR KBRIEVEN_ID_GEN TO @LETTERS@;
SET GENERATOR KBPARTIJEN_ID_GEN TO @LOTS@;
SET GENERATOR LEVNOTAS_ID_GEN TO @LETTERS@;
SET GENERATOR LEVPARTIJEN_ID_GEN TO @LOTS@;
SET GENERATOR LEVPARTIJREGELS_ID_GEN TO @LOTS@;
SET GENERATOR CDATA_ID_GEN TO 5000;
SET GENERATOR CSIZES_ID_GEN TO 20000;
COMMIT;
