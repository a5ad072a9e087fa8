/*
 * Runs filter texts and connection strings through SkrPostgresFilter and compares the verdict, and
 * a part of the reason, with what a table row expects. Qt Test calls each slot ending in _data
 * first, and the slot of the same name then runs once for each row. In those tables an empty
 * "refused" text stands for acceptance, so one column holds both the verdict and the wording to
 * look for. Two column sets steer the filter check: one with a known list of names and one where
 * the names are not known. The later slots turn to GDAL source strings, where the files named for
 * libpq, repeated keys and the where= text are judged. Nothing here talks to a server.
 */
#include "skrtestutils.h"

#include "skrpostgresfilter.h"

#include <QtTest/QtTest>

#include <sys/stat.h>

// The check of the filters that go to a PostgreSQL server: what a condition over a layer's
// rows needs passes, everything else is refused by name. The server-side rows (what the
// refused filters would have done, and that the twins read the right rows) are in the
// PostGIS provider's test.
class TestSkrPostgresFilter : public QObject
{
    Q_OBJECT

  private:
    // The columns of a layer whose fields are known: a name outside this list is refused, as the
    // row with nosuchcolumn shows. Schema and table are given too, so that parcels.name and
    // "public"."parcels"."gid" can be told from secret.id.
    static SkrPostgresFilter::Columns layerColumns()
    {
      SkrPostgresFilter::Columns c;
      // "Mixed Case" holds a blank and capitals, so a filter can reach it only in double quotes.
      // The other names are in lower case and can be written without quotes.
      c.names = QStringList( { "gid", "name", "small", "born", "seen", "geom", "note", "Mixed Case" } );
      c.schema = QStringLiteral( "public" );
      c.table = QStringLiteral( "parcels" );
      return c;
    }

    //! A raster table's where= as GDAL takes it: columns not known, literals read as the server is set up.
    static SkrPostgresFilter::Columns rasterColumns()
    {
      SkrPostgresFilter::Columns c;
      // With any set there is no list to compare a name with. What keeps a word such as GROUP or
      // LIMIT from passing as a column is then the keyword check alone.
      c.any = true;
      c.schema = QStringLiteral( "public" );
      c.table = QStringLiteral( "rt" );
      // Without plain backslashes it is open whether a backslash in an ordinary literal is a
      // character or escapes the next one. Such a literal is therefore refused for a raster, while
      // the same character passes in the LIKE row for a layer.
      c.plainBackslashes = false;
      return c;
    }

  private slots:
    // Each row gives the filter, which of the two column sets to use, and a part of the expected
    // reason. To allow a new construct, add a passing row and also the near forms that must still
    // be refused.
    void filters_data()
    {
      QTest::addColumn<QString>( "filter" );
      QTest::addColumn<bool>( "raster" );
      QTest::addColumn<QString>( "refused" ); // part of the reason; empty: the filter passes

      // what filters need
      QTest::newRow( "name and area" ) << "\"name\" ILIKE 'A%' AND ST_Area(geom) > 1000" << false << "";
      QTest::newRow( "casts" ) << "small::int = 1 AND CAST(born AS date) < '2020-01-01' AND seen::timestamp with time zone < now()" << false << "";
      QTest::newRow( "cast with modifier and array" ) << "small::numeric(10,2) > 1.5e3 AND ARRAY[small]::int4[] <> '{}'::integer[]" << false << "";
      // The type modifier holds a word and a number, Polygon and 4326. Polygon must be read as
      // part of the type here, since layerColumns() has no column of that name.
      QTest::newRow( "geometry cast" ) << "geom::geometry(Polygon,4326) && ST_MakeEnvelope(0, 0, 1, 1, 4326)" << false << "";
      QTest::newRow( "in, between, not" ) << "name NOT IN ('a', 'b') AND small BETWEEN SYMMETRIC 2 AND 3 OR NOT (gid > 4)" << false << "";
      // The word year stands once as a quoted text and once bare before FROM. In extract() it is a
      // field name and not a column, and FROM belongs to the call and starts no clause.
      QTest::newRow( "dates" ) << "date_part('year', born) = 2020 AND extract(year from seen) > 1999 AND born < now() - interval '3 days'" << false << "";
      QTest::newRow( "typed literals" ) << "born = date '2020-02-29' AND seen > timestamp with time zone '2020-01-01 00:00+00'" << false << "";
      // FROM and FOR are accepted here as parts of substring(). The row "FOR outside a function"
      // is the counterpart, where the same word is refused.
      QTest::newRow( "text functions" ) << "lower(name) = 'west' AND coalesce(note, '') = '' AND substring(name from 1 for 2) = 'we'" << false << "";
      QTest::newRow( "trim and position" ) << "trim(both ' ' from name) <> '' AND position('e' in name) > 0" << false << "";
      QTest::newRow( "spatial relation" ) << "ST_Intersects(geom, ST_MakeEnvelope(-1, -1, 1.5, 1.5, 4326))" << false << "";
      QTest::newRow( "case, distinct, any" ) << "CASE WHEN small > 2 THEN true ELSE false END AND note IS NOT DISTINCT FROM NULL AND small = ANY(ARRAY[1, 2])" << false << "";
      QTest::newRow( "time zone" ) << "seen AT TIME ZONE 'UTC' > '2000-01-01'" << false << "";
      QTest::newRow( "qualified column" ) << "parcels.name = 'w' AND \"public\".\"parcels\".\"gid\" > 0" << false << "";
      QTest::newRow( "quoted column in mixed case" ) << "\"Mixed Case\" IS NULL" << false << "";
      QTest::newRow( "function of pg_catalog" ) << "pg_catalog.lower(name) = 'west'" << false << "";
      // Three ways to hold a quote or bits in a literal. The C++ text E'we\\'st' reaches the check
      // as E'we\'st', where the backslash keeps the literal open over the inner quote; between the
      // $$ marks a single quote is plain text.
      QTest::newRow( "dollar quote, E and bit literals" ) << "name = $$we'st$$ OR name = E'we\\'st' OR B'101' = B'101'" << false << "";
      // After C++ has read its escapes the end of the filter is ESCAPE '\'. The backslash is a
      // plain character for a layer, so the next quote closes the literal; read as an escape it
      // would leave the literal open.
      QTest::newRow( "regular expression and like with escape" ) << "name ~ '^w' AND name LIKE 'w\\_%' ESCAPE '\\'" << false << "";
      QTest::newRow( "function-style cast" ) << "date(seen) = '2020-02-29' AND text(small) = '1'" << false << "";
      QTest::newRow( "isnull" ) << "note ISNULL OR note NOTNULL" << false << "";
      QTest::newRow( "text search" ) << "to_tsvector('english', note) @@ plainto_tsquery('english', 'road') OR note::tsvector @@ 'a'::tsquery" << false << "";
      // The SRID may be a plain number or one with a sign. Both stay numbers, unlike the texts and
      // casts that are refused further down.
      QTest::newRow( "transform to an SRID" ) << "ST_SRID(ST_Transform(geom, 3857)) = 3857 AND ST_X(ST_Transform(geom, -4326)) > 0" << false << "";

      // what they may not hold
      QTest::newRow( "query given as text" ) << "ts_rewrite('a'::tsquery, 'SELECT dblink_exec(''x'', ''DROP TABLE secret'')') IS NOT NULL" << false << "ts_rewrite";
      QTest::newRow( "query to xml" ) << "query_to_xml('SELECT 1', true, false, '') IS NOT NULL" << false << "query_to_xml";
      QTest::newRow( "cursor to xml" ) << "cursor_to_xml('c', 1, false, false, '') IS NOT NULL" << false << "cursor_to_xml";
      QTest::newRow( "text search statistics" ) << "(ts_stat('SELECT 1')).nentry > 0" << false << "ts_stat";
      QTest::newRow( "second connection" ) << "dblink_exec('dbname=x', 'DROP TABLE secret') IS NOT NULL" << false << "dblink_exec";
      // Blanks around the dot and quotes around the name do not change which function is called.
      // The reason has to show the joined form, public.dblink_exec, so the name is put together
      // before it is judged.
      QTest::newRow( "second connection, qualified" ) << "public . \"dblink_exec\" ('x', 'y') IS NOT NULL" << false << "public.dblink_exec";
      QTest::newRow( "allowed name in another schema" ) << "myschema.lower(name) = 'x'" << false << "myschema.lower";
      // PostgreSQL folds only unquoted names to lower case. "LOWER" in quotes is thus another
      // function than lower, and a check that folded it would accept a name the server reads
      // differently.
      QTest::newRow( "quoted name in the wrong case" ) << "\"LOWER\"(name) = 'x'" << false << "LOWER";
      QTest::newRow( "other sessions ended" ) << "pg_terminate_backend(1)" << false << "pg_terminate_backend";
      // Being in pg_catalog is not enough: lower passes with that prefix, set_config does not.
      QTest::newRow( "setting changed" ) << "pg_catalog.set_config('statement_timeout', '0', true) IS NOT NULL" << false << "set_config";
      QTest::newRow( "sequence advanced" ) << "nextval('counter') > 0" << false << "nextval";
      QTest::newRow( "subquery" ) << "gid IN (SELECT id FROM secret)" << false << "SELECT";
      QTest::newRow( "exists" ) << "EXISTS (SELECT 1)" << false << "exists";
      // ARRAY followed by a bracket is a list and passes in an earlier row; followed by a
      // parenthesis it takes a subquery. The refusal names array, the word that stands before the
      // parenthesis.
      QTest::newRow( "array of a subquery" ) << "small = ANY(ARRAY(SELECT 1))" << false << "array";
      QTest::newRow( "values" ) << "gid IN (VALUES (1))" << false << "values";
      QTest::newRow( "row" ) << "ROW(gid, small) IS NOT NULL" << false << "row";
      QTest::newRow( "operator by name" ) << "gid OPERATOR(pg_catalog.=) 1" << false << "OPERATOR";
      QTest::newRow( "collation" ) << "name COLLATE \"C\" = 'x'" << false << "COLLATE";
      QTest::newRow( "cast to a lookup type" ) << "name::regclass IS NOT NULL" << false << "regclass";
      QTest::newRow( "cast of pg_catalog to a lookup type" ) << "name::pg_catalog.regproc IS NOT NULL" << false << "regproc";
      QTest::newRow( "cast to a type of another schema" ) << "name::public.mydomain IS NOT NULL" << false << "public";
      QTest::newRow( "cast by CAST" ) << "CAST(name AS regprocedure) IS NOT NULL" << false << "regprocedure";
      // A type name followed by a literal is a cast without any cast sign. The type has to be
      // judged here just as after :: and in CAST.
      QTest::newRow( "typed literal of a lookup type" ) << "regprocedure 'now()' IS NOT NULL" << false << "regprocedure";
      QTest::newRow( "quoted typed literal" ) << "\"regclass\" 'secret' IS NOT NULL" << false << "regclass";
      // The same conversion written as a call. Of the types that can be written like this, date
      // and text pass in "function-style cast", so the name decides and not the form.
      QTest::newRow( "cast by a type's name" ) << "regclass('secret') IS NOT NULL" << false << "regclass";
      QTest::newRow( "unknown column" ) << "nosuchcolumn = 1" << false << "nosuchcolumn";
      QTest::newRow( "column of another table" ) << "secret.id = 1" << false << "secret.id";
      QTest::newRow( "statement end" ) << "1=1; DELETE FROM parcels" << false << ";";
      QTest::newRow( "comment" ) << "1=1 -- x" << false << "comment";
      QTest::newRow( "block comment" ) << "1=1 /* x */" << false << "comment";
      // Opening and closing parentheses are equal in number here, so comparing totals would accept
      // the text. It is the order that counts: the first closing one comes when none is open.
      QTest::newRow( "closing parenthesis" ) << "1=1) OR (1=1" << false << "balanced";
      QTest::newRow( "open parenthesis" ) << "(1=1" << false << "balanced";
      QTest::newRow( "open literal" ) << "name = 'west" << false << "not closed";
      // The check sees E'\\' here: two backslashes make one character and the next quote closes
      // the literal, so the semicolon lies outside it. The reason must name the semicolon although
      // an unmatched parenthesis stands before it.
      QTest::newRow( "escaped backslash ends an E literal" ) << "name = E'\\\\'); DELETE FROM parcels; --" << false << ";";
      QTest::newRow( "parameter" ) << "name = $1" << false << "parameter";
      // In a U& name \006B is the character with the code 6B, a k, so the name reads dblink_exec.
      // The whole U& form is refused, which saves decoding it.
      QTest::newRow( "name spelled with escapes" ) << "U&\"dblin\\006B_exec\"('x', 'y') IS NOT NULL" << false << "U&";
      // A dollar sign may be part of a PostgreSQL name, so x$$a$ is one name and opens no dollar
      // quote. A check that saw a quote there would take everything up to the second $$ for text
      // and miss the parentheses and the second EXISTS in between.
      QTest::newRow( "name ending in dollars" ) << "EXISTS(SELECT 1 AS x$$a$) ) OR ( EXISTS(SELECT 1 AS y$$a$)" << false << "EXISTS";
      // A number must end before a name begins. The reason quotes the 0x, so the text is refused
      // as it stands and not split into 0 and a name.
      QTest::newRow( "number run into a name" ) << "gid = 0x1F" << false << "0x";
      QTest::newRow( "FOR outside a function" ) << "true FOR UPDATE" << false << "FOR";
      // The zero character is added as a QChar because a C string would end at it. It has to be
      // refused by itself, since code working with C strings would see a shorter filter than the
      // one checked.
      QTest::newRow( "zero character" ) << QStringLiteral( "name = 'a'" ) + QChar( 0 ) << false << "zero";
      // PROJ text names files of the server for its PROJ to open: only ST_Transform( geom, srid )
      QTest::newRow( "transform to a PROJ string" ) << "ST_SRID(ST_Transform(geom, '+proj=longlat +ellps=GRS80 +nadgrids=/tmp/f +no_defs')) > 0" << false << "PROJ";
      // With three arguments the PROJ text is in the middle and the last one is a plain number.
      // Looking at the last argument alone would let this form through.
      QTest::newRow( "transform from a PROJ string to an SRID" ) << "ST_Transform(geom, '+proj=longlat +nadgrids=/tmp/f', 4326) IS NOT NULL" << false << "PROJ";
      QTest::newRow( "transform between PROJ strings" ) << "ST_Transform(geom, 'EPSG:4326', '+init=/tmp/f:1') IS NOT NULL" << false << "PROJ";
      QTest::newRow( "transform to an SRID written as a text" ) << "ST_Transform(geom, '4326') IS NOT NULL" << false << "PROJ";
      // A column gives no hint of its type in the filter text. An SRID has to be written as a
      // number, so even a column is refused in this place.
      QTest::newRow( "transform to an SRID of a column" ) << "ST_Transform(geom, note) IS NOT NULL" << false << "PROJ";
      // The argument starts with a number, but the cast turns it into a text. The whole argument
      // must be judged, not its first token.
      QTest::newRow( "transform to an SRID cast to a text" ) << "ST_Transform(geom, 4326::text) IS NOT NULL" << false << "PROJ";
      // Named notation puts the argument's name and an arrow before the value, so the value does
      // not stand at the start of the argument.
      QTest::newRow( "transform to an argument by its name" ) << "ST_Transform(geom, to_proj => '+proj=longlat') IS NOT NULL" << false << "PROJ";
      QTest::newRow( "transform of PostGIS's own" ) << "postgis_transform_geometry(geom, 'a', 'b', 0) IS NOT NULL" << false << "postgis_transform_geometry";

      // a raster table's where=: any name that is no keyword is a column
      QTest::newRow( "raster, key" ) << "rid = 1" << true << "";
      QTest::newRow( "raster, GDAL's own condition" ) << "\"rid\" = 2" << true << "";
      QTest::newRow( "raster, extent" ) << "ST_UpperLeftX(rast) > 0 AND name = $$a$$" << true << "";
      // The text closes the parenthesis of a statement around it and opens a new one at its end,
      // so that the whole would be well formed again. The semicolon is what the reason must name,
      // ahead of the earlier GROUP and of the parentheses.
      QTest::newRow( "raster, a statement of its own" ) << "true group by ST_SRID(rast)) foo; DROP TABLE secret; SELECT * FROM (SELECT 1 FROM rt WHERE true" << true << ";";
      QTest::newRow( "raster, grouping" ) << "true GROUP BY ST_SRID(rast)" << true << "GROUP";
      QTest::newRow( "raster, union" ) << "true UNION SELECT 1" << true << "UNION";
      QTest::newRow( "raster, limit" ) << "true LIMIT 1" << true << "LIMIT";
      QTest::newRow( "raster, subquery" ) << "rid IN (SELECT 1)" << true << "SELECT";
      QTest::newRow( "raster, pixels of a server file" ) << "ST_Value(rast, 1, 1) > 0" << true << "st_value";
      QTest::newRow( "raster, typed literal of another type" ) << "regclass $$secret$$ IS NOT NULL" << true << "regclass";
      // The filter text is name = 'a\'. If the backslash escapes the quote, the literal is still
      // open; if not, it is closed. The reason must speak of the backslash and not of an open
      // literal.
      QTest::newRow( "raster, backslash in a literal" ) << "name = 'a\\'" << true << "backslash";
      // Depending on how the backslash is read, OR rid = 1 is either a condition or the rest of
      // the text. The N prefix makes no difference to that.
      QTest::newRow( "raster, backslash in a national text" ) << "name = N'a\\' OR rid = 1" << true << "backslash";
      // An E literal treats backslashes as escapes whatever the server's setting is. E'a\\'
      // therefore has one reading only, and passes even where plain backslashes are refused.
      QTest::newRow( "raster, backslash in an escaped text" ) << "name = E'a\\\\'" << true << "";
      QTest::newRow( "raster, transform to an SRID" ) << "ST_SRID(ST_Transform(ST_Envelope(rast), 4326)) = 4326" << true << "";
      QTest::newRow( "raster, transform to a PROJ string" ) << "ST_SRID(ST_Transform(ST_Envelope(rast), '+proj=longlat +nadgrids=/tmp/f')) > 0" << true << "PROJ";
    }

    // The verdict is compared first, then the wording. The reason is printed when the verdict is
    // wrong, which tells for an unexpected refusal what the check objected to.
    void filters()
    {
      QFETCH( QString, filter );
      QFETCH( bool, raster );
      QFETCH( QString, refused );
      QString reason;
      const bool accepted = SkrPostgresFilter::check( filter, raster ? rasterColumns() : layerColumns(), &reason );
      QVERIFY2( accepted == refused.isEmpty(), qPrintable( reason ) );
      if ( !accepted )
      {
        QVERIFY( !reason.isEmpty() );
        // Case is ignored because a reason may give a name as it was written or in lower case. The
        // row for ST_Value, for example, looks for st_value.
        QVERIFY2( reason.contains( refused, Qt::CaseInsensitive ), qPrintable( reason ) );
      }
    }

    // The PostGIS functions a filter may call come from what the server's PostGIS declares
    // (the rows of the catalogue's query, here a few of them): those that only compute pass,
    // whatever the program knew of them; the others, the program's own refusals among them,
    // are refused as functions of PostGIS. A name PostGIS does not declare is refused as none
    // of the functions a filter may call, with no word of PostGIS.
    void postgisFunctionsAsTheServerDeclares_data()
    {
      QTest::addColumn<QString>( "filter" );
      QTest::addColumn<QString>( "refused" ); // part of the reason; empty: the filter passes
      // This column separates two kinds of refusal: a function PostGIS declares but a filter may
      // not call, and a name the check does not find at all or refuses on other grounds.
      QTest::addColumn<bool>( "postgis" );    // whether the reason speaks of PostGIS

      QTest::newRow( "geohash" ) << "ST_GeoHash(geom) LIKE 's%'" << "" << false;
      QTest::newRow( "affine" ) << "ST_Equals(ST_Affine(geom, 1, 0, 0, 1, 0, 0), geom)" << "" << false;
      QTest::newRow( "projected point of a geography" ) << "ST_Y(ST_Project(geography(geom), 10, 0)::geometry) > 0" << "" << false;
      // A dot after a parenthesis picks a field from a composite value, so valid and "reason" are
      // accepted although they are no columns of the layer.
      QTest::newRow( "field of a composite value" ) << "(ST_IsValidDetail(geom)).valid AND (ST_IsValidDetail(geom)).\"reason\" IS NULL" << "" << false;
      // ST_HasZ passes because st_hasz is among the declared rows that the test hands over; take
      // it out there and this row fails.
      QTest::newRow( "a function only a newer PostGIS has" ) << "NOT ST_HasZ(geom)" << "" << false;
      QTest::newRow( "pg_catalog's own beside PostGIS's" ) << "lower(name) = 'x' AND ST_Area(geom) > 1" << "" << false;
      QTest::newRow( "a name PostGIS does not have" ) << "ST_AsGeoHash(geom) = 'x'" << "st_asgeohash" << false;
      // The rows handed over do not contain st_length2d. Once the server's list is known it
      // replaces the program's own, so a name missing there is refused.
      QTest::newRow( "a name of the program's own list the server lacks" ) << "ST_Length2D(geom) > 1" << "st_length2d" << false;
      // st_estimatedextent is handed over with false, and that alone is enough for a refusal that
      // speaks of PostGIS.
      QTest::newRow( "statistics of a table" ) << "ST_EstimatedExtent('public', 'secret', 'geom') IS NOT NULL" << "st_estimatedextent" << true;
      // This name comes with true and is refused all the same, as are postgis_getbbox and
      // st_geomfromgml below. True is needed for a function to pass but does not decide it alone.
      QTest::newRow( "internal" ) << "_postgis_index_extent('secret', 'geom') IS NOT NULL" << "_postgis_index_extent" << true;
      QTest::newRow( "administrative" ) << "postgis_getbbox(geom) IS NOT NULL" << "postgis_getbbox" << true;
      QTest::newRow( "XML parser" ) << "ST_GeomFromGML('<x/>') IS NULL" << "st_geomfromgml" << true;
      QTest::newRow( "rows" ) << "ST_Dump(geom) IS NOT NULL" << "st_dump" << true;
      QTest::newRow( "qualified by another schema" ) << "public.ST_Area(geom) > 1" << "public.ST_Area" << false;
      // After a parenthesised value a name may be a field but not a call. Otherwise a function
      // could be reached without its name going through the list.
      QTest::newRow( "field selection that calls" ) << "(geom).st_area(geom) > 1" << "qualifies no name" << false;
      QTest::newRow( "field of a field" ) << "(ST_IsValidDetail(geom)).location.x > 1" << "qualifies no name" << false;
      // the forms that hand PROJ a text, as the server declares them
      QTest::newRow( "transform to an SRID" ) << "ST_SRID(ST_Transform(geom, 3857)) = 3857 AND ST_SRID(ST_SetSRID(geom, 4326)) = 4326" << "" << false;
      QTest::newRow( "transform to a PROJ string" ) << "ST_Transform(geom, '+proj=longlat +nadgrids=/tmp/f') IS NOT NULL" << "PROJ" << false;
      QTest::newRow( "transform from a PROJ string to an SRID" ) << "ST_Transform(geom, '+proj=longlat', 4326) IS NOT NULL" << "PROJ" << false;
      QTest::newRow( "pipeline of PROJ's" ) << "ST_TransformPipeline(geom, '+proj=pipeline +step +proj=hgridshift +grids=/tmp/f') IS NOT NULL" << "PROJ" << false;
      // The place is one for a PROJ text, but the argument is a plain number and names nothing to
      // PROJ. The check passes it and leaves the question of types to the server.
      QTest::newRow( "pipeline with a number where its text goes" ) << "ST_TransformPipeline(geom, 4326) IS NOT NULL" << "" << false;
      QTest::newRow( "variadic form with PROJ text at its end" ) << "ST_ProjAll(geom, 1, 2, 3, 'x') IS NOT NULL" << "PROJ" << false;
    }

    // Judges the rows with a catalogue made by hand. The first list gives each function and its
    // flag; the second gives, for functions that take a PROJ text, the argument counts and the
    // places of that text.
    void postgisFunctionsAsTheServerDeclares()
    {
      QFETCH( QString, filter );
      QFETCH( QString, refused );
      QFETCH( bool, postgis );
      SkrPostgresFilter::Columns columns = layerColumns();
      // In the second list "2-3:1" means two to three arguments with the text at place 1, counted
      // from 0. ST_Transform has three forms, parted by semicolons. "2-:4" has no upper limit:
      // ST_ProjAll( geom, 1, 2, 3, 'x' ) has five arguments, and place 4 is 'x'.
      columns.postgis = SkrPostgresFilter::postgisFunctions(
      {
        { "st_area", true }, { "st_equals", true }, { "st_geohash", true }, { "st_affine", true }, { "st_project", true },
        { "st_y", true }, { "geography", true }, { "st_isvaliddetail", true }, { "st_hasz", true },
        { "st_estimatedextent", false }, { "_postgis_index_extent", true }, { "postgis_getbbox", true },
        { "st_geomfromgml", true }, { "st_dump", false }, { "st_transform", true }, { "st_srid", true }, { "st_setsrid", true },
        { "st_transformpipeline", true }, { "st_projall", true },
      },
      {
        { "st_transform", "2-2:1;3-3:1,2;3-3:1" }, { "st_transformpipeline", "2-3:1" }, { "st_projall", "2-:4" },
      } );
      // Asserted before any filter is judged. If the catalogue did not count as declared, the rows
      // would no longer be about the server's list.
      QVERIFY( columns.postgis.declared );
      QString reason;
      const bool accepted = SkrPostgresFilter::check( filter, columns, &reason );
      QVERIFY2( accepted == refused.isEmpty(), qPrintable( reason ) );
      if ( accepted )
        return;
      QVERIFY2( reason.contains( refused, Qt::CaseInsensitive ), qPrintable( reason ) );
      // This comparison minds the case, unlike the one above it. A refused name such as
      // postgis_getbbox that is merely quoted in the reason does not count as a mention of
      // PostGIS.
      QCOMPARE( reason.contains( QStringLiteral( "PostGIS" ) ), postgis );
    }

    // where no server can be asked (a raster source's where=), the program's own list of
    // PostGIS functions serves: the names PostGIS has, not one it lacks
    void postgisFunctionsUnasked()
    {
      // The names are given in lower case, the form in which the catalogue rows above hold them
      // too. The message of a failure is the name itself.
      for ( const char *name : { "st_geohash", "st_affine", "st_project", "st_isvaliddetail", "st_area", "st_intersects" } )
        QVERIFY2( SkrPostgresFilter::isAllowedFunction( QLatin1String( name ) ), name );
      for ( const char *name : { "st_asgeohash", "st_value", "st_estimatedextent", "postgis_full_version" } )
        QVERIFY2( !SkrPostgresFilter::isAllowedFunction( QLatin1String( name ) ), name );
      // Goes the whole way through check() with a spelling in mixed case and a nested call. No
      // reason is asked for, so that argument may be left out.
      QVERIFY( SkrPostgresFilter::check( QStringLiteral( "ST_GeoHash(ST_Envelope(rast)) LIKE 's%'" ), rasterColumns() ) );
    }

    // the keywords of the server's grammar, as far as this check knows them: those that
    // can be no column are never taken for a column of a raster table
    void keywordsAreNoColumns()
    {
      // select is listed in both cases, since SQL keywords do not depend on case.
      for ( const char *word : { "select", "SELECT", "where", "group", "union", "values", "table", "with", "limit", "window", "into", "returning" } )
      {
        QVERIFY2( SkrPostgresFilter::isSqlKeyword( QLatin1String( word ) ), word );
        // The word is put behind a finished condition, as in "rid = 1 limit x". With
        // rasterColumns() an unknown word would count as a column, so recognising the keyword is
        // what matters here.
        QVERIFY2( !SkrPostgresFilter::check( QStringLiteral( "rid = 1 %1 x" ).arg( QLatin1String( word ) ), rasterColumns() ), word );
      }
      // update and name are words of PostgreSQL's grammar too, but it allows them as column names.
      // Treating them as keywords here would refuse conditions on ordinary columns.
      for ( const char *name : { "rid", "name", "rast", "update", "filename" } )
        QVERIFY2( !SkrPostgresFilter::isSqlKeyword( QLatin1String( name ) ), name );
    }

    // the files a connection names for libpq: regular files or none; a pipe blocks libpq for ever
    void connectionFiles_data()
    {
      // The rows combine keys of a connection string with what lies at the path. "none" must pass,
      // as a path that does not exist is no obstacle to the check.
      QTest::addColumn<QString>( "key" );
      QTest::addColumn<QString>( "kind" ); // "pipe", "file", "folder", "none"
      QTest::addColumn<bool>( "accepted" );
      for ( const char *key : { "sslrootcert", "sslcert", "sslkey", "sslcrl", "passfile" } )
      {
        QTest::newRow( qPrintable( QStringLiteral( "%1, pipe" ).arg( QLatin1String( key ) ) ) ) << key << "pipe" << false;
        QTest::newRow( qPrintable( QStringLiteral( "%1, folder" ).arg( QLatin1String( key ) ) ) ) << key << "folder" << false;
        QTest::newRow( qPrintable( QStringLiteral( "%1, file" ).arg( QLatin1String( key ) ) ) ) << key << "file" << true;
        QTest::newRow( qPrintable( QStringLiteral( "%1, none" ).arg( QLatin1String( key ) ) ) ) << key << "none" << true;
      }
      QTest::newRow( "sslcrldir, pipe" ) << "sslcrldir" << "pipe" << false;
      // sslcrldir names a folder by its meaning, so the verdict is turned round compared with the
      // other keys: a folder passes. A pipe is refused here too.
      QTest::newRow( "sslcrldir, folder" ) << "sslcrldir" << "folder" << true;
      QTest::newRow( "device" ) << "sslrootcert" << "device" << false;
    }

    // Makes the thing that the row describes, then names it in several spellings of a source. Each
    // spelling must give the same verdict, or one of them would be a way round the check.
    void connectionFiles()
    {
      QFETCH( QString, key );
      QFETCH( QString, kind );
      QFETCH( bool, accepted );
      // A new folder for each row, so the name "named" never meets what an earlier row has made.
      // For the kind "none" no branch below applies and the path stays missing.
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      QString path = dir.filePath( QStringLiteral( "named" ) );
      if ( kind == QLatin1String( "pipe" ) )
        QCOMPARE( ::mkfifo( QFile::encodeName( path ).constData(), 0600 ), 0 );
      else if ( kind == QLatin1String( "file" ) )
      {
        QFile file( path );
        QVERIFY( file.open( QIODevice::WriteOnly ) && file.write( "x" ) == 1 );
      }
      else if ( kind == QLatin1String( "folder" ) )
        QVERIFY( QDir().mkpath( path ) );
      else if ( kind == QLatin1String( "device" ) )
        path = QStringLiteral( "/dev/zero" );

      // in both forms of the string, and as GDAL's raster driver hands it on
      const QStringList sources
      {
        QStringLiteral( "PG:dbname=gis host=127.0.0.1 %1='%2'" ).arg( key, path ),
        QStringLiteral( "PG:postgresql://127.0.0.1/gis?%1=%2" ).arg( key, path ),
        QStringLiteral( "PG:dbname=gis table='a\"b %1=%2 application_name=x\"y'" ).arg( key, path ),
      };
      // The first form has keywords and values, the second is an address with the key in its
      // query. In the third the key stands inside the quoted value of table, behind a double
      // quote, and must be found there as well.
      for ( const QString &source : sources )
      {
        QString error;
        QCOMPARE( SkrPostgresFilter::checkGdalSource( source, &error ), accepted );
        if ( !accepted )
          QVERIFY2( error.contains( key ) && error.contains( path ), qPrintable( error ) );
      }
      // The function for connections alone must agree with the one for whole GDAL sources. It is
      // given the keyword form, with the PG: prefix still in front.
      QCOMPARE( SkrPostgresFilter::checkConnectionFiles( sources.at( 0 ) ), accepted );
    }

    // what GDAL's raster driver puts into its statements besides where=: names only
    void rasterSources_data()
    {
      // Each row is a complete source string. A refusal is recognised by a part of its message,
      // here the key, the character or the clause that is at fault.
      QTest::addColumn<QString>( "source" );
      QTest::addColumn<QString>( "refused" ); // part of the message; empty: accepted
      // Ends in a blank so that a row can add its keys directly. It already holds host and user,
      // which is why a further host= or user= counts as a second one.
      const QString c = QStringLiteral( "PG:host=127.0.0.1 dbname=gis user=anna " );
      QTest::newRow( "table and where" ) << c + "table=rt column=rast where='rid = 1' mode=2" << "";
      QTest::newRow( "GDAL's own sublayer" ) << c + "schema='public' table='rt' column='rast' where='\"rid\" = 1'" << "";
      // The where text is given after a colon instead of an equals sign. That GROUP is named shows
      // that this spelling reaches the filter check too.
      QTest::newRow( "where in GDAL's other spelling" ) << c + "table=rt where:'true group by rid'" << "GROUP";
      QTest::newRow( "file for libpq after a bar, which GDAL reads on" ) << c + "table=rt application_name=x| sslrootcert=/dev/zero" << "sslrootcert";
      // The bar lies inside a value, x|y, and the keys after it still count. Stopping at the first
      // bar would miss sslkey.
      QTest::newRow( "file for libpq in a value run on over a bar" ) << c + "table=rt application_name=x|y sslkey=/dev/zero" << "sslkey";
      QTest::newRow( "second host after a bar" ) << c + "table=rt| host=203.0.113.9" << "host twice";
      QTest::newRow( "second user, GDAL's reading" ) << c + "table=rt user='bob'" << "user twice";
      // Inside the quotes of where= the bars are the SQL operator that joins texts. They must not
      // end the source there.
      QTest::newRow( "a bar in a where=" ) << c + "table=rt where='name || $$x$$ = $$ax$$'" << "";
      QTest::newRow( "where after a bar, which GDAL reads on" ) << c + "table=rt application_name=x|y where='rid = 1 AND pg_read_file($$/etc/passwd$$) IS NULL'" << "pg_read_file";
      // To one reading dbname has a quoted value that contains everything up to the next single
      // quote; to another a where= begins after the double quote. The semicolon in it must be
      // found, so the second reading is checked as well.
      QTest::newRow( "where hidden in a quoted value" ) << c + "dbname='x\" where=true;drop \"' table=rt" << ";";
      QTest::newRow( "quote in the table" ) << c + "table='rt\\\"x'" << "quote";
      // In the string itself the schema is 'a\\', two backslashes. The backslash alone is reason
      // enough, as a schema is only ever a name here.
      QTest::newRow( "backslash in the schema" ) << c + "schema='a\\\\' table=rt" << "backslash";
      QTest::newRow( "no raster keys" ) << c << "";
      // The text contains where= and a semicolon but has no PG: in front. It is a file name and
      // must not be taken apart as a connection.
      QTest::newRow( "file" ) << "/data/where=x;drop.tif" << "";
      QTest::newRow( "libpq address" ) << "postgresql://127.0.0.1/gis" << "";
    }

    // Runs checkGdalSource() on the source alone, without any file or server being there.
    void rasterSources()
    {
      QFETCH( QString, source );
      QFETCH( QString, refused );
      QString error;
      QCOMPARE( SkrPostgresFilter::checkGdalSource( source, &error ), refused.isEmpty() );
      // For accepted rows the expected text is empty, and a string always contains the empty one,
      // so this line only has an effect on the refused rows.
      QVERIFY2( error.contains( refused, Qt::CaseInsensitive ), qPrintable( error ) );
    }
};

// The moc output is included after this because the class with Q_OBJECT is declared in this source
// file and not in a header.
SKERRY_TEST_MAIN( TestSkrPostgresFilter )
#include "testskrpostgresfilter.moc"
