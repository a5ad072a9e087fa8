/*
 * Tests the conversion of a QVariant into what a field can store, where a value is either taken
 * without loss the storage does not allow for, or refused with a reason. A Storage object
 * describes what the target can hold, and the large table in convert_data() pairs fields, storages
 * and values with the expected outcome, which convert() checks row by row. A second table does the
 * same for text encodings. Two plain slots cover the wording of a refusal and sameValue(), which
 * decides whether two values count as equal although their types or last digits differ.
 */
#include "skrtestutils.h"

#include "skrfield.h"
#include "skrvalueconversion.h"

#include <QDate>
#include <QDateTime>
#include <QTextCodec>
#include <QTime>

#include <cmath>
#include <limits>

// QTest columns and QFETCH carry their values through the meta-type system, so Storage must be
// registered before it can be a column type. The macro has to stand at namespace scope, outside
// the class.
Q_DECLARE_METATYPE( SkrValueConversion::Storage )

// The one rule by which a value becomes what a field stores: exactly, or refused.
class TestSkrValueConversion : public QObject
{
    Q_OBJECT

  private:
    // Describes a file-like target by starting from a default Storage and taking away NaN and
    // infinities. The callers adjust copies of the result for a single limit, so a row shows the
    // effect of that limit alone.
    static SkrValueConversion::Storage fileStorage( SkrValueConversion::Storage::RealWidth reals, SkrValueConversion::Storage::TextWidth texts )
    {
      SkrValueConversion::Storage storage;
      storage.nan = false;
      storage.infinities = false;
      // The limit on whole numbers goes with RealCut only. It counts characters with the sign: the
      // rows for a dBase long accept a minus and 17 digits, and refuse 19 digits.
      storage.maxWholeWidth = reals == SkrValueConversion::Storage::RealCut ? 18 : 0;
      storage.realWidth = reals;
      storage.textWidth = texts;
      return storage;
    }

  private slots:
    // A row holds the field, the storage, the incoming value, whether it is accepted, and the
    // result. To cover a new limit, add a row on each side of it, as the rows below do with 2^53
    // and 2^53+1.
    void convert_data()
    {
      typedef SkrValueConversion::Storage S;
      QTest::addColumn<SkrField>( "field" );
      QTest::addColumn<SkrValueConversion::Storage>( "storage" );
      QTest::addColumn<QVariant>( "value" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<QVariant>( "expected" );

      const SkrField i( QStringLiteral( "i" ), QVariant::Int, QStringLiteral( "Integer" ) );
      const SkrField l( QStringLiteral( "l" ), QVariant::LongLong, QStringLiteral( "Integer64" ) );
      const SkrField r( QStringLiteral( "r" ), QVariant::Double, QStringLiteral( "Real" ) );
      const SkrField s( QStringLiteral( "s" ), QVariant::String, QStringLiteral( "String" ) );
      const SkrField b( QStringLiteral( "b" ), QVariant::Bool, QStringLiteral( "Boolean" ) );
      const SkrField d( QStringLiteral( "d" ), QVariant::Date, QStringLiteral( "Date" ) );
      const SkrField dt( QStringLiteral( "dt" ), QVariant::DateTime, QStringLiteral( "DateTime" ) );
      // A default Storage stands for memory: in the rows below it takes NaN, a negative zero and
      // the year 40000, which the narrower storages refuse.
      const S memory;
      const S file = fileStorage( S::RealDecimals, S::TextDeclaredCharacters );
      // Refused rows carry this invalid variant as a filler; convert() returns before it would
      // compare it.
      const QVariant refused;

      // NULL is a null of the field's type, whatever it came as
      QTest::newRow( "invalid -> null int" ) << i << memory << QVariant() << true << QVariant( QVariant::Int );
      // QVariant( QVariant::Date ) is a null that still has a type, unlike QVariant(). The
      // incoming type is dropped and the field's type takes its place, so a null text ends as a
      // null date.
      QTest::newRow( "null text -> null date" ) << d << memory << QVariant( QString() ) << true << QVariant( QVariant::Date );
      QTest::newRow( "null int -> null text" ) << s << memory << QVariant( QVariant::Int ) << true << QVariant( QVariant::String );

      // whole numbers
      QTest::newRow( "int 3.0" ) << i << memory << QVariant( 3.0 ) << true << QVariant( 3 );
      // Fractions are neither rounded nor cut off: 12.7 must become neither 13 nor 12. A real is
      // taken only if it is whole, as 3.0 is above.
      QTest::newRow( "int 12.7" ) << i << memory << QVariant( 12.7 ) << false << refused;
      QTest::newRow( "int 2.5" ) << i << memory << QVariant( 2.5 ) << false << refused;
      // Blanks around the digits are passed over, so " 12 " gives 12, while the text 12.7 is
      // refused just like the number.
      QTest::newRow( "int '12'" ) << i << memory << QVariant( QStringLiteral( " 12 " ) ) << true << QVariant( 12 );
      QTest::newRow( "int '12.7'" ) << i << memory << QVariant( QStringLiteral( "12.7" ) ) << false << refused;
      // An int ends at 2^31-1, so 2^31 is the first value too large, while -2^31 in the next row
      // is still the smallest int.
      QTest::newRow( "int 2^31" ) << i << memory << QVariant( Q_INT64_C( 2147483648 ) ) << false << refused;
      QTest::newRow( "int -2^31" ) << i << memory << QVariant( Q_INT64_C( -2147483648 ) ) << true << QVariant( std::numeric_limits<int>::min() );
      QTest::newRow( "int true" ) << i << memory << QVariant( true ) << true << QVariant( 1 );
      QTest::newRow( "int date" ) << i << memory << QVariant( QDate( 2020, 1, 2 ) ) << false << refused;
      // Cast to a signed 64-bit integer, 2^63 would wrap round to -2^63 and 2^64-1 to -1, so the
      // range must be checked while the value is still unsigned.
      QTest::newRow( "long 2^63" ) << l << memory << QVariant( Q_UINT64_C( 9223372036854775808 ) ) << false << refused;
      QTest::newRow( "long 2^64-1" ) << l << memory << QVariant( std::numeric_limits<quint64>::max() ) << false << refused;
      QTest::newRow( "long -1e19" ) << l << memory << QVariant( -1e19 ) << false << refused;
      // The largest qlonglong, 2^63-1, has no exact double and rounds up to 2^63. A check of the
      // form "not greater than the maximum", done in doubles, would therefore let this value
      // through. The lower bound -2^63 is exact and is accepted in the next row.
      QTest::newRow( "long 2^63 as real" ) << l << memory << QVariant( 9223372036854775808.0 ) << false << refused;
      QTest::newRow( "long -2^63 as real" ) << l << memory << QVariant( -9223372036854775808.0 ) << true << QVariant( std::numeric_limits<qlonglong>::min() );
      QTest::newRow( "long NaN" ) << l << memory << QVariant( std::nan( "" ) ) << false << refused;
      QTest::newRow( "long text beyond 64 bits" ) << l << memory << QVariant( QStringLiteral( "18446744073709551616" ) ) << false << refused;
      // Read by way of a double, this text would round to 2^63 and fall out of range. It has to be
      // read as an integer to come out exactly.
      QTest::newRow( "long 2^63-1 as text" ) << l << memory << QVariant( QStringLiteral( "9223372036854775807" ) ) << true << QVariant( std::numeric_limits<qlonglong>::max() );

      // reals: a double must hold the number exactly
      QTest::newRow( "real 2^53+1" ) << r << memory << QVariant( Q_INT64_C( 9007199254740993 ) ) << false << refused;
      // A double has 53 significant bits. Up to 2^53 it holds every whole number, but 2^53+1 in
      // the row above would silently become 2^53.
      QTest::newRow( "real 2^53" ) << r << memory << QVariant( Q_INT64_C( 9007199254740992 ) ) << true << QVariant( 9007199254740992.0 );
      QTest::newRow( "real 2^64 as text" ) << r << memory << QVariant( QStringLiteral( "18446744073709551616" ) ) << true << QVariant( 18446744073709551616.0 );
      // Just above 2^64 neighbouring doubles are 4096 apart, so 2^64+1 would turn into 2^64. The
      // size is not what matters: 2^64 itself is a power of two and passes, although it fits no
      // 64-bit integer.
      QTest::newRow( "real 2^64+1 as text" ) << r << memory << QVariant( QStringLiteral( "18446744073709551617" ) ) << false << refused;
      QTest::newRow( "real '2.5'" ) << r << memory << QVariant( QStringLiteral( "2.5" ) ) << true << QVariant( 2.5 );
      QTest::newRow( "real 'abc'" ) << r << memory << QVariant( QStringLiteral( "abc" ) ) << false << refused;
      // NaN is unequal to itself, so convert() looks for this expected value with isnan() and not
      // by comparison.
      QTest::newRow( "real NaN, memory" ) << r << memory << QVariant( std::nan( "" ) ) << true << QVariant( std::nan( "" ) );
      QTest::newRow( "real NaN, file" ) << r << file << QVariant( std::nan( "" ) ) << false << refused;
      QTest::newRow( "real inf, file" ) << r << file << QVariant( std::numeric_limits<double>::infinity() ) << false << refused;

      // texts: numbers as their shortest exact text, binary data refused
      QTest::newRow( "text 2.5" ) << s << memory << QVariant( 2.5 ) << true << QVariant( QStringLiteral( "2.5" ) );
      // The double nearest to 0.1 is not exactly 0.1. The text wanted is the shortest one that
      // reads back as the same double, not a long row of its digits.
      QTest::newRow( "text 0.1" ) << s << memory << QVariant( 0.1 ) << true << QVariant( QStringLiteral( "0.1" ) );
      // The unsigned value must be written as such; taken as signed, the text would start with a
      // minus.
      QTest::newRow( "text 2^63" ) << s << memory << QVariant( Q_UINT64_C( 9223372036854775808 ) ) << true << QVariant( QStringLiteral( "9223372036854775808" ) );
      QTest::newRow( "text date" ) << s << memory << QVariant( QDate( 2020, 1, 2 ) ) << true << QVariant( QStringLiteral( "2020-01-02" ) );
      QTest::newRow( "text time ms" ) << s << memory << QVariant( QTime( 8, 5, 0, 250 ) ) << true << QVariant( QStringLiteral( "08:05:00.250" ) );
      QTest::newRow( "text bytes" ) << s << memory << QVariant( QByteArray( "abc" ) ) << false << refused;
      // The lambda receives a copy of file, so clearing nulCharacters affects this row only. The
      // text has three characters, with the NUL in the middle, where code that stops at a NUL
      // would keep just "a".
      QTest::newRow( "text with NUL, file" ) << s << []( S st ) { st.nulCharacters = false; return st; }( file ) << QVariant( QString( QStringLiteral( "a" ) + QChar( 0 ) + QStringLiteral( "b" ) ) ) << false << refused;

      // booleans, dates
      QTest::newRow( "bool 1" ) << b << memory << QVariant( 1 ) << true << QVariant( true );
      // A number is not taken as true merely for being non-zero: 1 is accepted, 2 is refused
      // because the 2 could not be read back.
      QTest::newRow( "bool 2" ) << b << memory << QVariant( 2 ) << false << refused;
      QTest::newRow( "bool 'false'" ) << b << memory << QVariant( QStringLiteral( "false" ) ) << true << QVariant( false );
      // Midnight adds nothing to a date, so the time part can go without loss. At noon, in the
      // next row, dropping it would lose twelve hours. The texts further down follow the same
      // rule: T00:00:00 passes and T13:45 does not.
      QTest::newRow( "date from midnight" ) << d << memory << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 0, 0 ) ) ) << true << QVariant( QDate( 2020, 1, 2 ) );
      QTest::newRow( "date from noon" ) << d << memory << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 12, 0 ) ) ) << false << refused;
      QTest::newRow( "date '2020-13-01'" ) << d << memory << QVariant( QStringLiteral( "2020-13-01" ) ) << false << refused;
      QTest::newRow( "date-time from date" ) << dt << memory << QVariant( QDate( 2020, 1, 2 ) ) << true << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 0, 0 ) ) );
      // ISO texts: what the field keeps, or refused (Qt's reading passes over the rest)
      const SkrField t( QStringLiteral( "t" ), QVariant::Time, QStringLiteral( "Time" ) );
      QTest::newRow( "date '2020-01-02'" ) << d << memory << QVariant( QStringLiteral( " 2020-01-02 " ) ) << true << QVariant( QDate( 2020, 1, 2 ) );
      QTest::newRow( "date '2020/01/02', as OGR writes it" ) << d << memory << QVariant( QStringLiteral( "2020/01/02" ) ) << true << QVariant( QDate( 2020, 1, 2 ) );
      QTest::newRow( "date '2020-01-02T00:00:00'" ) << d << memory << QVariant( QStringLiteral( "2020-01-02T00:00:00" ) ) << true << QVariant( QDate( 2020, 1, 2 ) );
      QTest::newRow( "date '2020-01-02T13:45'" ) << d << memory << QVariant( QStringLiteral( "2020-01-02T13:45" ) ) << false << refused;
      QTest::newRow( "date '2020-01-02 13:45:30'" ) << d << memory << QVariant( QStringLiteral( "2020-01-02 13:45:30" ) ) << false << refused;
      // Whatever follows the date must be understood as well. A reader that stops after ten
      // characters would accept this text and the next one.
      QTest::newRow( "date '2020-01-02x'" ) << d << memory << QVariant( QStringLiteral( "2020-01-02x" ) ) << false << refused;
      QTest::newRow( "date '2020-01-02 and more'" ) << d << memory << QVariant( QStringLiteral( "2020-01-02 and more" ) ) << false << refused;
      QTest::newRow( "time '13:45'" ) << t << memory << QVariant( QStringLiteral( "13:45" ) ) << true << QVariant( QTime( 13, 45 ) );
      // The comma is a decimal mark here, and the digits after it are a fraction of a second: 25
      // means 0.25 s, so 250 ms and not 25.
      QTest::newRow( "time '13:45:30,25'" ) << t << memory << QVariant( QStringLiteral( "13:45:30,25" ) ) << true << QVariant( QTime( 13, 45, 30, 250 ) );
      QTest::newRow( "time '13:45:30.1230'" ) << t << memory << QVariant( QStringLiteral( "13:45:30.1230" ) ) << true << QVariant( QTime( 13, 45, 30, 123 ) );
      // QTime counts whole milliseconds. The fraction .1230 above loses only a zero and gives 123
      // ms, but .1239 would lose 0.9 ms.
      QTest::newRow( "time '13:45:30.1239'" ) << t << memory << QVariant( QStringLiteral( "13:45:30.1239" ) ) << false << refused;
      // A QTime has no place for an offset, and dropping it would change which moment is meant. Z
      // is refused in the same way.
      QTest::newRow( "time '13:45:30+02:00'" ) << t << memory << QVariant( QStringLiteral( "13:45:30+02:00" ) ) << false << refused;
      QTest::newRow( "time '13:45:30Z'" ) << t << memory << QVariant( QStringLiteral( "13:45:30Z" ) ) << false << refused;
      QTest::newRow( "date-time '2020-01-02'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02" ) ) << true << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 0, 0 ) ) );
      QTest::newRow( "date-time '2020-01-02 13:45:30'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02 13:45:30" ) ) << true << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 13, 45, 30 ) ) );
      // The time of day stays 13:45:30.5 and the offset is kept as 7200 seconds, two hours;
      // nothing is shifted to UTC or to local time.
      QTest::newRow( "date-time '2020-01-02T13:45:30.5+02:00'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02T13:45:30.5+02:00" ) ) << true
          << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 13, 45, 30, 500 ), Qt::OffsetFromUTC, 7200 ) );
      QTest::newRow( "date-time '2020-01-02T13:45:30Z'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02T13:45:30Z" ) ) << true
          << QVariant( QDateTime( QDate( 2020, 1, 2 ), QTime( 13, 45, 30 ), Qt::UTC ) );
      QTest::newRow( "date-time '2020-01-02T13:45:30Zjunk'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02T13:45:30Zjunk" ) ) << false << refused;
      // Four decimals would need a tenth of a millisecond, so the limit on fractions holds for
      // date-times as well as for times.
      QTest::newRow( "date-time '2020-01-02T13:45:30.1234'" ) << dt << memory << QVariant( QStringLiteral( "2020-01-02T13:45:30.1234" ) ) << false << refused;

      // widths and precisions
      const SkrField real62( QStringLiteral( "w" ), QVariant::Double, QStringLiteral( "Real" ), 6, 2 );
      // For a width of 6 with 2 decimals this storage may drop closing zeros: 1234.50 has seven
      // characters, but 1234.5 has six and is the same number. 12.345 is refused because its third
      // decimal is not a zero.
      const S dbase = fileStorage( S::RealCut, S::TextUnbounded );
      QTest::newRow( "dBase (6,2) 123456789.891" ) << real62 << dbase << QVariant( 123456789.891 ) << false << refused;
      QTest::newRow( "dBase (6,2) 1e300" ) << real62 << dbase << QVariant( 1e300 ) << false << refused;
      QTest::newRow( "dBase (6,2) 12.345" ) << real62 << dbase << QVariant( 12.345 ) << false << refused;
      QTest::newRow( "dBase (6,2) 1234.5, cut" ) << real62 << dbase << QVariant( 1234.5 ) << true << QVariant( 1234.5 );
      QTest::newRow( "dBase (6,2) -1.25" ) << real62 << dbase << QVariant( -1.25 ) << true << QVariant( -1.25 );
      const S mapInfo = fileStorage( S::RealBounded, S::TextDeclaredBytes );
      // The same number fails here, since RealBounded does not allow the cut: written with both
      // decimals, 1234.50 is seven characters wide and the field has six.
      QTest::newRow( "MapInfo (6,2) 1234.5" ) << real62 << mapInfo << QVariant( 1234.5 ) << false << refused;
      const S numeric = fileStorage( S::RealDigits, S::TextDeclaredCharacters );
      // RealDigits counts digits without the point, so 1234.50 is exactly six. 12345.50 would be
      // seven, and 0.125 needs a third decimal.
      QTest::newRow( "numeric(6,2) 1234.5" ) << real62 << numeric << QVariant( 1234.5 ) << true << QVariant( 1234.5 );
      QTest::newRow( "numeric(6,2) 12345.5" ) << real62 << numeric << QVariant( 12345.5 ) << false << refused;
      QTest::newRow( "numeric(6,2) 0.125" ) << real62 << numeric << QVariant( 0.125 ) << false << refused;
      QTest::newRow( "dBase long of 18 characters" ) << l << dbase << QVariant( Q_INT64_C( -99999999999999999 ) ) << true << QVariant( Q_INT64_C( -99999999999999999 ) );
      QTest::newRow( "dBase long of 19 characters" ) << l << dbase << QVariant( Q_INT64_C( 4611686018427387905 ) ) << false << refused;
      const SkrField real2415( QStringLiteral( "w" ), QVariant::Double, QStringLiteral( "Real" ), 24, 15 );
      // Fifteen decimals of 1/3 do not read back as quite the same double, yet the value is
      // accepted and passed on unchanged. So a declared number of decimals this large is not held
      // to strict equality.
      QTest::newRow( "dBase (24,15) 1/3" ) << real2415 << dbase << QVariant( 1.0 / 3 ) << true << QVariant( 1.0 / 3 );
      // With fifteen decimals this takes 10 + 1 + 15 = 26 characters, two more than the width of
      // 24. The two that are cut are zeros.
      QTest::newRow( "dBase (24,15) 1397715000" ) << real2415 << dbase << QVariant( 1397715000.0 ) << true << QVariant( 1397715000.0 );
      // a database GDAL writes reals to as their text of fifteen significant digits (PostgreSQL)
      S fifteen = fileStorage( S::RealUnbounded, S::TextDeclaredCharacters );
      fifteen.realDigits = 15;
      // The sum is the double written 0.30000000000000004. At fifteen digits it would become 0.3,
      // which is a different double, so it is refused, while 0.3 itself passes in the next row.
      QTest::newRow( "fifteen digits 0.1 + 0.2" ) << r << fifteen << QVariant( 0.1 + 0.2 ) << false << refused;
      QTest::newRow( "fifteen digits 0.3" ) << r << fifteen << QVariant( 0.3 ) << true << QVariant( 0.3 );
      QTest::newRow( "fifteen digits 2^60" ) << r << fifteen << QVariant( std::ldexp( 1.0, 60 ) ) << false << refused;
      // 2^49 is 562949953421312, exactly fifteen digits. 2^60 in the row above has nineteen and
      // would lose the last ones.
      QTest::newRow( "fifteen digits 2^49" ) << r << fifteen << QVariant( std::ldexp( 1.0, 49 ) ) << true << QVariant( std::ldexp( 1.0, 49 ) );
      QTest::newRow( "fifteen digits '0.30000000000000004'" ) << r << fifteen << QVariant( QStringLiteral( "0.30000000000000004" ) ) << false << refused;
      // Both limits apply together: 12.25 has four digits in all and two decimals, within fifteen
      // digits and within (6,2).
      QTest::newRow( "fifteen digits, numeric(6,2) 12.25" ) << real62 << fifteen << QVariant( 12.25 ) << true << QVariant( 12.25 );
      // a shapefile keeps the fifteen digits its field's decimals hold, as GDAL writes them
      QTest::newRow( "dBase (24,15) 0.1 + 0.2" ) << real2415 << dbase << QVariant( 0.1 + 0.2 ) << true << QVariant( 0.1 + 0.2 );
      const SkrField text5( QStringLiteral( "t" ), QVariant::String, QStringLiteral( "String" ), 5 );
      QTest::newRow( "text(5) 6 characters" ) << text5 << file << QVariant( QStringLiteral( "abcdef" ) ) << false << refused;
      // The declared length counts characters here, so five letters fit although UTF-8 needs ten
      // bytes for them. In the next row the length counts bytes, and three such letters already
      // take six.
      QTest::newRow( "text(5) 5 characters" ) << text5 << file << QVariant( QStringLiteral( "ééééé" ) ) << true << QVariant( QStringLiteral( "ééééé" ) );
      QTest::newRow( "text(5) in bytes, UTF-8" ) << text5 << mapInfo << QVariant( QStringLiteral( "ééé" ) ) << false << refused;
      // UTF-8 bytes counted as UTF-8 writes them: two, three, four for a character beyond 16 bits
      QTest::newRow( "text(5) in bytes, 2 + 3" ) << text5 << mapInfo << QVariant( QStringLiteral( "\u00e9\u20ac" ) ) << true << QVariant( QStringLiteral( "\u00e9\u20ac" ) );
      // The character beyond 16 bits is a surrogate pair, two units in a QString but four bytes in
      // UTF-8. Counting each half by itself as three bytes would give 1 + 6 = 7 and refuse a text
      // that takes exactly five.
      QTest::newRow( "text(5) in bytes, 1 + 4" ) << text5 << mapInfo << QVariant( QStringLiteral( "a\U0001F600" ) ) << true << QVariant( QStringLiteral( "a\U0001F600" ) );
      QTest::newRow( "text(5) in bytes, 2 + 4" ) << text5 << mapInfo << QVariant( QStringLiteral( "\u00e9\U0001F600" ) ) << false << refused;
      // TextUnbounded means that the declared length is no limit: 18 characters go into a field of
      // 5 without being cut.
      QTest::newRow( "text(5) grows, dBase" ) << text5 << dbase << QVariant( QStringLiteral( "a much longer text" ) ) << true << QVariant( QStringLiteral( "a much longer text" ) );

      // a format GDAL writes reals to as OGR's text of them (CSV, GML): what that text holds
      S ogrText = fileStorage( S::RealDecimals, S::TextDeclaredCharacters );
      // With a declared width and decimals there is a limit to the size of the number. The rows
      // close in on it: 1e78 with its 79 digits passes, 1e80 with 81 does not.
      QTest::newRow( "OGR's text (24,15) 1e300" ) << real2415 << ogrText << QVariant( 1e300 ) << false << refused;
      QTest::newRow( "OGR's text (24,15) 1e80" ) << real2415 << ogrText << QVariant( 1e80 ) << false << refused;
      QTest::newRow( "OGR's text (24,15) 1e78, its 79 digits" ) << real2415 << ogrText << QVariant( 1e78 ) << true << QVariant( 1e78 );
      // This is 65 digits, a point and 15 decimals, 81 characters in all. It passes because what
      // is cut consists of zeros after the point.
      QTest::newRow( "OGR's text (24,15) 1e64, decimals cut" ) << real2415 << ogrText << QVariant( 1e64 ) << true << QVariant( 1e64 );
      QTest::newRow( "OGR's text (24,15) -1e63" ) << real2415 << ogrText << QVariant( -1e63 ) << true << QVariant( -1e63 );
      QTest::newRow( "OGR's text (24,15) 2.5" ) << real2415 << ogrText << QVariant( 2.5 ) << true << QVariant( 2.5 );
      // Without a declared width the limit above does not apply, and even 1e300 is accepted.
      QTest::newRow( "OGR's text, no width 1e300" ) << r << ogrText << QVariant( 1e300 ) << true << QVariant( 1e300 );

      // the sign of zero, where the storage loses it
      S unsignedZero = file;
      // A copy of file with one flag cleared, so a difference between these rows and those for
      // memory comes from the sign of zero.
      unsignedZero.negativeZero = false;
      QTest::newRow( "real -0, memory" ) << r << memory << QVariant( -0.0 ) << true << QVariant( -0.0 );
      QTest::newRow( "real -0, zero without sign" ) << r << unsignedZero << QVariant( -0.0 ) << false << refused;
      // The text is refused for the number it stands for: read as a real it is -0, whose sign
      // would be lost.
      QTest::newRow( "real '-0', zero without sign" ) << r << unsignedZero << QVariant( QStringLiteral( "-0" ) ) << false << refused;
      QTest::newRow( "real 0, zero without sign" ) << r << unsignedZero << QVariant( 0.0 ) << true << QVariant( 0.0 );
      // The flag concerns reals. A text field writes the sign as a character, so the same storage
      // accepts "-0".
      QTest::newRow( "text -0, zero without sign" ) << s << unsignedZero << QVariant( -0.0 ) << true << QVariant( QStringLiteral( "-0" ) );

      // the years of the dates a storage keeps; a text field takes none ISO's four digits do not write
      S fourDigits = file;
      fourDigits.firstYear = 1;
      // Both bounds belong to the range: 0001-01-01 and 9999-12-31 pass, the year 10000 is
      // refused.
      fourDigits.lastYear = 9999;
      QTest::newRow( "date 40000, memory" ) << d << memory << QVariant( QDate( 40000, 1, 1 ) ) << true << QVariant( QDate( 40000, 1, 1 ) );
      QTest::newRow( "date 40000, four digits" ) << d << fourDigits << QVariant( QDate( 40000, 1, 1 ) ) << false << refused;
      QTest::newRow( "date 10000, four digits" ) << d << fourDigits << QVariant( QDate( 10000, 1, 1 ) ) << false << refused;
      QTest::newRow( "date 9999-12-31, four digits" ) << d << fourDigits << QVariant( QDate( 9999, 12, 31 ) ) << true << QVariant( QDate( 9999, 12, 31 ) );
      QTest::newRow( "date 0001-01-01, four digits" ) << d << fourDigits << QVariant( QDate( 1, 1, 1 ) ) << true << QVariant( QDate( 1, 1, 1 ) );
      // QDate has no year 0, so year -1 comes directly before year 1. This is the last day below
      // the lower bound.
      QTest::newRow( "date 1 BC, four digits" ) << d << fourDigits << QVariant( QDate( -1, 12, 31 ) ) << false << refused;
      QTest::newRow( "date -5, four digits" ) << d << fourDigits << QVariant( QDate( -5, 1, 1 ) ) << false << refused;
      QTest::newRow( "date-time 40000, four digits" ) << dt << fourDigits << QVariant( QDateTime( QDate( 40000, 1, 1 ), QTime( 8, 0 ) ) ) << false << refused;
      // The range is applied to a plain date too when it becomes a date-time, so the change of
      // type is no way round the limit.
      QTest::newRow( "date-time from date 40000, four digits" ) << dt << fourDigits << QVariant( QDate( 40000, 1, 1 ) ) << false << refused;
      // Memory keeps this date in a date field, as shown above; only the text form is refused,
      // because the year has five digits.
      QTest::newRow( "text date 40000" ) << s << memory << QVariant( QDate( 40000, 1, 1 ) ) << false << refused;
      QTest::newRow( "text date-time -5" ) << s << memory << QVariant( QDateTime( QDate( -5, 1, 1 ), QTime( 8, 0 ) ) ) << false << refused;

      // instants: a format that keeps the time of day only takes a local time, never one with a zone
      S wallClock = mapInfo;
      // Starts from the storage with the bounded reals and byte-counted texts; only the missing
      // zones matter to the four rows below.
      wallClock.timeZones = false;
      const QDateTime local( QDate( 2024, 7, 1 ), QTime( 8, 30 ), Qt::LocalTime );
      QTest::newRow( "wall clock, +02:00" ) << dt << wallClock << QVariant( QDateTime( QDate( 2024, 7, 1 ), QTime( 8, 30 ), Qt::OffsetFromUTC, 7200 ) ) << false << refused;
      // UTC counts as a zone. Keeping just 08:30 would make it a local time, a different instant
      // wherever local time is not UTC.
      QTest::newRow( "wall clock, UTC" ) << dt << wallClock << QVariant( QDateTime( QDate( 2024, 7, 1 ), QTime( 8, 30 ), Qt::UTC ) ) << false << refused;
      // The offset inside a text has to be noticed and refused, not skipped on the way to a
      // date-time.
      QTest::newRow( "wall clock, text with offset" ) << dt << wallClock << QVariant( QStringLiteral( "2024-07-01T08:30:00+02:00" ) ) << false << refused;
      QTest::newRow( "wall clock, local" ) << dt << wallClock << QVariant( local ) << true << QVariant( local );
      // a database that takes a time without zone in its own: the instant it is here
      S withOffset = fileStorage( S::RealUnbounded, S::TextDeclaredCharacters );
      withOffset.localTimesWithOffset = true;
      // The result is no longer of local time spec but carries an offset. The comparison with a
      // local expected value still holds, because QDateTime compares instants; convert() checks
      // spec and offset separately.
      QTest::newRow( "with offset, local" ) << dt << withOffset << QVariant( local ) << true << QVariant( local );
    }

    // Runs once for each row of the table. A refusal has to give a reason and leave the output
    // alone; a success must match in type, nullness and value, and for reals also in the sign.
    void convert()
    {
      QFETCH( SkrField, field );
      QFETCH( SkrValueConversion::Storage, storage );
      QFETCH( QVariant, value );
      QFETCH( bool, ok );
      QFETCH( QVariant, expected );

      // This starting value makes a stray write visible. After a refusal the variant must still
      // hold it, so callers can go on using what they had before the call.
      QVariant converted( QStringLiteral( "untouched" ) );
      QString reason;
      QCOMPARE( SkrValueConversion::convert( value, field, converted, reason, storage ), ok );
      if ( !ok )
      {
        QVERIFY( !reason.isEmpty() );
        QCOMPARE( converted, QVariant( QStringLiteral( "untouched" ) ) );
        return;
      }
      // Comparing two variants can convert between number types, so the int 3 and the real 3.0 may
      // count as equal. The type therefore has a check of its own, and so has being null.
      QCOMPARE( converted.type(), field.type() );
      QCOMPARE( converted.isNull(), expected.isNull() );
      if ( storage.localTimesWithOffset && value.type() == QVariant::DateTime )
      {
        // the same instant and time of day, with the offset it has here (UTC's: a spec of its own)
        QVERIFY( converted.toDateTime().timeSpec() != Qt::LocalTime );
        // Offset and time of day are compared one by one with the incoming value, since equal
        // instants alone would also allow a shift to another zone, such as 08:30+02:00 becoming
        // 06:30 UTC.
        QCOMPARE( converted.toDateTime().offsetFromUtc(), value.toDateTime().offsetFromUtc() );
        QCOMPARE( converted.toDateTime().time(), value.toDateTime().time() );
      }
      if ( expected.type() == QVariant::Double && std::isnan( expected.toDouble() ) )
        QVERIFY( std::isnan( converted.toDouble() ) );
      else
        QCOMPARE( converted, expected );
      // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign; signbit() can.
      if ( expected.type() == QVariant::Double )
        QCOMPARE( std::signbit( converted.toDouble() ), std::signbit( expected.toDouble() ) );
      // what is kept as it is, is kept by the conversion's rule (never taken past a bound)
      if ( SkrValueConversion::keptAsIs( value, field, storage ) )
        QCOMPARE( converted, value );
    }

    // A user must be able to tell from the reason what went wrong, so the text has to name both
    // the refused date and the bound it broke. keptAsIs() has to agree with convert() that such a
    // value cannot stay as it is.
    void refusedDatesAreNamed()
    {
      SkrValueConversion::Storage fourDigits;
      fourDigits.firstYear = 1;
      fourDigits.lastYear = 9999;
      QVariant converted;
      QString reason;
      QVERIFY( !SkrValueConversion::keptAsIs( QVariant( QDate( 40000, 1, 1 ) ), SkrField( QStringLiteral( "d" ), QVariant::Date ), fourDigits ) );
      QVERIFY( !SkrValueConversion::convert( QVariant( QDate( 40000, 1, 1 ) ), SkrField( QStringLiteral( "d" ), QVariant::Date ), converted, reason, fourDigits ) );
      QVERIFY2( reason.contains( QLatin1String( "40000-01-01" ) ) && reason.contains( QLatin1String( "9999" ) ), qPrintable( reason ) );
      // The lambda is called on the spot to build a storage that differs from the default in one
      // flag. In that storage -0.0 would lose its sign, so it may not be reported as kept.
      QVERIFY( !SkrValueConversion::keptAsIs( QVariant( -0.0 ), SkrField( QStringLiteral( "r" ), QVariant::Double ), []
      {
        SkrValueConversion::Storage storage;
        storage.negativeZero = false;
        return storage;
      }() ) );
    }

    // The target encoding comes either as a name in recoding or as a Qt codec; the rows with
    // neither stand for UTF-8. The column writes tells whether the encoding can be used at all,
    // survives whether this text comes through it whole.
    void encodings_data()
    {
      QTest::addColumn<QString>( "recoding" );
      QTest::addColumn<QByteArray>( "codec" );
      QTest::addColumn<bool>( "writes" );
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "survives" );

      QTest::newRow( "UTF-16 (GDAL)" ) << QStringLiteral( "UTF-16" ) << QByteArray() << false << QStringLiteral( "abc" ) << false;
      QTest::newRow( "UTF-32BE (GDAL)" ) << QStringLiteral( "UTF-32BE" ) << QByteArray() << false << QStringLiteral( "abc" ) << false;
      // Plain ASCII letters do not help when the encoding itself is not written: the text counts
      // as lost together with it.
      QTest::newRow( "windows-1258 (GDAL)" ) << QStringLiteral( "WINDOWS-1258" ) << QByteArray() << false << QStringLiteral( "name" ) << false;
      QTest::newRow( "ISO-8859-1 (GDAL), é" ) << QStringLiteral( "ISO-8859-1" ) << QByteArray() << true << QStringLiteral( "Éischen" ) << true;
      QTest::newRow( "ISO-8859-1 (GDAL), 中" ) << QStringLiteral( "ISO-8859-1" ) << QByteArray() << true << QStringLiteral( "中" ) << false;
      // The euro sign has a byte in CP1252 but none in ISO-8859-1, so the character repertoire has
      // to be that of the named encoding.
      QTest::newRow( "CP1252 (GDAL), €" ) << QStringLiteral( "CP1252" ) << QByteArray() << true << QStringLiteral( "5 €" ) << true;
      QTest::newRow( "UTF-16 (codec)" ) << QString() << QByteArray( "UTF-16" ) << false << QStringLiteral( "abc" ) << false;
      QTest::newRow( "ISO-8859-1 (codec), 中" ) << QString() << QByteArray( "ISO-8859-1" ) << true << QStringLiteral( "中" ) << false;
      // U+D800 is only the first half of a surrogate pair. It stands for no character, and UTF-8
      // has no valid form for it, so even an encoding that covers all of Unicode cannot keep it.
      QTest::newRow( "UTF-8, lone surrogate" ) << QString() << QByteArray() << true << QString( QChar( 0xd800 ) ) << false;
      QTest::newRow( "UTF-8, 中" ) << QString() << QByteArray() << true << QStringLiteral( "中" ) << true;
    }

    // Asks the same question at three levels: whether the encoding is usable, whether the text
    // survives it, and whether convert() acts on that answer for a text field.
    void encodings()
    {
      QFETCH( QString, recoding );
      QFETCH( QByteArray, codec );
      QFETCH( bool, writes );
      QFETCH( QString, text );
      QFETCH( bool, survives );

      SkrValueConversion::Storage storage;
      storage.recoding = recoding;
      // An empty name leaves the codec null. Otherwise the pointer belongs to Qt, which keeps its
      // codecs itself, so it must not be deleted here.
      storage.codec = codec.isEmpty() ? nullptr : QTextCodec::codecForName( codec );
      storage.asciiBytes = true;
      QString reason;
      QCOMPARE( SkrValueConversion::encodingWrites( storage, &reason ), writes );
      // The reason must be there exactly when the encoding is refused. This is checked before
      // convert() below is handed the same string and may write to it.
      QCOMPARE( reason.isEmpty(), writes );
      QCOMPARE( SkrValueConversion::textSurvives( text, storage ), survives );

      // a text field refuses what does not survive
      QVariant converted;
      const bool ok = SkrValueConversion::convert( text, SkrField( QStringLiteral( "t" ), QVariant::String ), converted, reason, storage );
      QCOMPARE( ok, survives );
    }

    // Equality here is looser than for variants in some ways and stricter in others: types and the
    // last digits of a real may differ, while null, zero, instants and the sign of zero are told
    // apart.
    void sameValue()
    {
      // A typed null and an invalid variant both mean no value and match. The number 0 in the next
      // line is a value and must not match a null.
      QVERIFY( SkrValueConversion::sameValue( QVariant( QVariant::Int ), QVariant() ) );
      QVERIFY( !SkrValueConversion::sameValue( QVariant( 0 ), QVariant( QVariant::Int ) ) );
      QVERIFY( SkrValueConversion::sameValue( QVariant( 5 ), QVariant( Q_INT64_C( 5 ) ) ) );
      // The second number is 1/3 to fifteen digits, off by about 3.3e-16. That much is put down to
      // writing as text, whereas 123456789.891 against 123456 in the next line is a number cut
      // short.
      QVERIFY( SkrValueConversion::sameValue( QVariant( 1.0 / 3 ), QVariant( 0.333333333333333 ) ) );
      QVERIFY( !SkrValueConversion::sameValue( QVariant( 123456789.891 ), QVariant( 123456.0 ) ) );
      // One text is the beginning of the other, as after a cut to five characters, and that must
      // count as a difference.
      QVERIFY( !SkrValueConversion::sameValue( QVariant( QStringLiteral( "a muc" ) ), QVariant( QStringLiteral( "a much" ) ) ) );
      QVERIFY( SkrValueConversion::sameValue( QVariant( QDate( 2020, 1, 2 ) ), QVariant( QDate( 2020, 1, 2 ) ) ) );
      // an instant is the same only as that instant; a time without zone may come back as its time of day
      const QDate day( 2024, 7, 1 );
      const QTime clock( 8, 30 );
      // 08:30 at +02:00 and 06:30 UTC are the same moment, so they match although clock and zone
      // differ.
      QVERIFY( SkrValueConversion::sameValue( QVariant( QDateTime( day, clock, Qt::OffsetFromUTC, 7200 ) ), QVariant( QDateTime( day, QTime( 6, 30 ), Qt::UTC ) ) ) );
      // An hour is added to the local offset of that day, so the two times below have the same
      // clock reading but differ as instants in whatever zone the test runs.
      const int elsewhere = QDateTime( day, clock, Qt::LocalTime ).offsetFromUtc() + 3600;
      QVERIFY( !SkrValueConversion::sameValue( QVariant( QDateTime( day, clock, Qt::OffsetFromUTC, elsewhere ) ), QVariant( QDateTime( day, clock, Qt::LocalTime ) ) ) );
      // Here the first value is local, without a fixed zone, so the equal time of day is enough
      // even where local time is not UTC.
      QVERIFY( SkrValueConversion::sameValue( QVariant( QDateTime( day, clock, Qt::LocalTime ) ), QVariant( QDateTime( day, clock, Qt::UTC ) ) ) );
      // a zero comes back with its sign
      QVERIFY( !SkrValueConversion::sameValue( QVariant( -0.0 ), QVariant( 0.0 ) ) );
      // The sign is compared in both directions, so neither a lost nor a gained minus goes
      // unnoticed.
      QVERIFY( !SkrValueConversion::sameValue( QVariant( 0.0 ), QVariant( -0.0 ) ) );
      QVERIFY( SkrValueConversion::sameValue( QVariant( -0.0 ), QVariant( -0.0 ) ) );
      // An integer zero has no sign and matches the positive real zero.
      QVERIFY( SkrValueConversion::sameValue( QVariant( 0 ), QVariant( 0.0 ) ) );
    }
};

// The test class with its Q_OBJECT is defined in a source file, not a header, so the code moc
// generates for it is included after the class.
SKERRY_TEST_MAIN( TestSkrValueConversion )
#include "testskrvalueconversion.moc"
