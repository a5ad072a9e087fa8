#include "skrogrconversions.h"

#include <QByteArray>
#include <QList>
#include <QTextCodec>

#include <iconv.h>

bool SkrOgrConversions::ogrTypeFromVariant( QVariant::Type type, OGRFieldType &ogrType, OGRFieldSubType &subType )
{
  subType = OFSTNone;
  switch ( type )
  {
    case QVariant::Int:
      ogrType = OFTInteger;
      return true;
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      ogrType = OFTInteger64;
      return true;
    case QVariant::Double:
      ogrType = OFTReal;
      return true;
    case QVariant::String:
    case QVariant::Char:
      ogrType = OFTString;
      return true;
    case QVariant::Date:
      ogrType = OFTDate;
      return true;
    case QVariant::Time:
      ogrType = OFTTime;
      return true;
    case QVariant::DateTime:
      ogrType = OFTDateTime;
      return true;
    case QVariant::Bool:
      ogrType = OFTInteger;
      subType = OFSTBoolean;
      return true;
    case QVariant::ByteArray:
      ogrType = OFTBinary;
      return true;
    case QVariant::StringList:
      ogrType = OFTStringList;
      return true;
    default:
      return false;
  }
}

QString SkrOgrConversions::iconvName( QTextCodec *codec )
{
  if ( !codec )
    return QString();
  QList<QByteArray> names;
  names << codec->name() << codec->aliases();
  for ( const QByteArray &name : qAsConst( names ) )
  {
    iconv_t cd = iconv_open( "UTF-8", name.constData() );
    if ( cd != reinterpret_cast<iconv_t>( -1 ) )
    {
      iconv_close( cd );
      return QString::fromLatin1( name );
    }
  }
  return QString();
}

bool SkrOgrConversions::isSystemEncoding( const QString &encoding )
{
  return encoding.isEmpty() || encoding.compare( QLatin1String( "System" ), Qt::CaseInsensitive ) == 0;
}
