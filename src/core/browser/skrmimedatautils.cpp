/*
 * Packs layer descriptions into MIME data and reads them back. Each Uri becomes one escaped string
 * of four fields, and the strings travel as a QDataStream string list. encodeUriList() and
 * decodeUriList() must agree on field order, escaping and stream version, or dropped layers are
 * lost.
 */
#include "skrmimedatautils.h"

#include "skrlayeritem.h"

#include <QByteArray>
#include <QDataStream>
#include <QMimeData>
#include <QStringList>

namespace
{
  QString mimeEscapedUriField( QString field )
  {
    // Backslashes go first; otherwise those added for ":" would be doubled in turn. "C:\a" becomes
    // "C\:\\a".
    field.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) );
    field.replace( QLatin1Char( ':' ), QLatin1String( "\\:" ) );
    return field;
  }

  //! The fields of \a encoded, split at the unescaped ":" and unescaped.
  QStringList mimeSplitUriFields( const QString &encoded )
  {
    QStringList fields;
    QString field;
    for ( int i = 0; i < encoded.size(); ++i )
    {
      const QChar c = encoded.at( i );
      // The character after a backslash is taken literally, whatever it is. A backslash at the
      // very end has nothing to escape and is kept as text.
      if ( c == QLatin1Char( '\\' ) && i + 1 < encoded.size() )
      {
        field += encoded.at( ++i );
      }
      else if ( c == QLatin1Char( ':' ) )
      {
        fields << field;
        field.clear();
      }
      else
      {
        field += c;
      }
    }
    // The last field has no ":" after it, so it is added here; an empty text therefore gives one
    // empty field, not none.
    fields << field;
    return fields;
  }
}

SkrMimeDataUtils::Uri::Uri( const SkrLayerItem *layer )
{
  if ( !layer )
    return;
  layerType = layer->mapLayerType() == SkrMapLayer::RasterLayer ? QStringLiteral( "raster" ) : QStringLiteral( "vector" );
  providerKey = layer->providerKey();
  name = layer->newLayerName();
  uri = layer->uri();
}

SkrMimeDataUtils::Uri::Uri( const QString &encoded )
{
  const QStringList fields = mimeSplitUriFields( encoded );
  // With any other number of fields all members stay empty, which isValid() reports as false.
  if ( fields.size() != 4 )
    return;
  layerType = fields.at( 0 );
  providerKey = fields.at( 1 );
  name = fields.at( 2 );
  uri = fields.at( 3 );
}

QString SkrMimeDataUtils::Uri::data() const
{
  return mimeEscapedUriField( layerType ) + ':' + mimeEscapedUriField( providerKey ) + ':'
         + mimeEscapedUriField( name ) + ':' + mimeEscapedUriField( uri );
}

bool SkrMimeDataUtils::Uri::isValid() const
{
  // The name is not required: a layer without one can still be built.
  return !layerType.isEmpty() && !providerKey.isEmpty() && !uri.isEmpty();
}

QString SkrMimeDataUtils::mimeType()
{
  return QStringLiteral( "application/x-vnd.skerry.skerry.uri" );
}

QMimeData *SkrMimeDataUtils::encodeUriList( const UriList &layers )
{
  QStringList entries;
  for ( const Uri &layer : layers )
    entries << layer.data();

  QByteArray bytes;
  QDataStream stream( &bytes, QIODevice::WriteOnly );
  stream.setVersion( QDataStream::Qt_5_15 );
  stream << entries;

  QMimeData *data = new QMimeData();
  data->setData( mimeType(), bytes );
  return data;
}

bool SkrMimeDataUtils::isUriList( const QMimeData *data )
{
  return data && data->hasFormat( mimeType() );
}

SkrMimeDataUtils::UriList SkrMimeDataUtils::decodeUriList( const QMimeData *data )
{
  UriList layers;
  if ( !isUriList( data ) )
    return layers;

  const QByteArray bytes = data->data( mimeType() );
  QDataStream stream( bytes );
  stream.setVersion( QDataStream::Qt_5_15 );
  // read entry by entry: a damaged count must not make us reserve room for it
  quint32 count = 0;
  stream >> count;
  for ( quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i )
  {
    QString entry;
    stream >> entry;
    // A cut-off entry ends the loop; layers decoded before it are still returned.
    if ( stream.status() != QDataStream::Ok )
      break;
    const Uri layer( entry );
    if ( layer.isValid() )
      layers << layer;
  }
  return layers;
}
