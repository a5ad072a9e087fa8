#ifndef SKRPOSTGRESPROVIDER_P_H
#define SKRPOSTGRESPROVIDER_P_H

// What the parts of SkrPostgresProvider (skrpostgresprovider*.cpp) share, within the provider
// only: the type ids of the server's built-in types, the integers of its binary results and
// the literal of an array of texts.

#include <QString>
#include <QStringList>
#include <QtEndian>

namespace SkrPostgresProviderDetail
{
  // type ids of the server's built-in types
  enum PgType : unsigned int
  {
    PgBool = 16,
    PgInt8 = 20,
    PgInt2 = 21,
    PgInt4 = 23,
    PgOid = 26,
    PgFloat4 = 700,
    PgFloat8 = 701,
    PgDate = 1082,
    PgTime = 1083,
    PgTimestamp = 1114,
    PgTimestampTz = 1184,
    PgNumeric = 1700,
    PgName = 19,
    PgText = 25,
    PgVarchar = 1043,
  };

  //! \a texts as the literal of an array of texts.
  inline QString textArray( const QStringList &texts )
  {
    QStringList items;
    for ( QString text : texts )
    {
      text.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '"' ), QLatin1String( "\\\"" ) );
      items << QLatin1Char( '"' ) + text + QLatin1Char( '"' );
    }
    return QLatin1Char( '{' ) + items.join( QLatin1Char( ',' ) ) + QLatin1Char( '}' );
  }

  //! The integer of the eight bytes at \a data, in the server's (network) byte order: an int8 of a binary result.
  inline qint64 readInt64( const char *data )
  {
    return qFromBigEndian<qint64>( reinterpret_cast<const uchar *>( data ) );
  }
}

#endif // SKRPOSTGRESPROVIDER_P_H
