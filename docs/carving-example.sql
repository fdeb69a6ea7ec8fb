-- The worked page of docs/carving.md: page 2 of the file is the leaf of the older calls table.
--   sqlite3 /tmp/carving-example.db < docs/carving-example.sql
-- (Debian's sqlite3 is built with secure_delete on: the pragma below turns it off, as on a phone.)
PRAGMA page_size = 512;
PRAGMA secure_delete = OFF;
CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, duration INTEGER, flags INTEGER, id INTEGER, name TEXT, country_code TEXT);
INSERT INTO call VALUES (1, '+15551230001', 1300000100, 61, 4, -1, NULL, '310');
INSERT INTO call VALUES (2, '+15551230002', 1300000200, 5, 5, -1, NULL, '310');
INSERT INTO call VALUES (3, '+15551230003', 1300000300, 0, 4, -1, NULL, '310');
INSERT INTO call VALUES (4, '+15551230004', 1300000400, 127, 5, -1, 'Dana Whitfield-Okonkwo', '310');
INSERT INTO call VALUES (5, '+15551230005', 1300000500, 42, 4, -1, NULL, '310');
DELETE FROM call WHERE ROWID IN (2, 4);
INSERT INTO call VALUES (6, '911', 1300000600, 9, 5, -1, NULL, NULL);
DELETE FROM call WHERE ROWID = 5;
