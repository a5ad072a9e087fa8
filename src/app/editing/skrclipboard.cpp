/*
 * Holds copied features for pasting inside the application and writes them as text for other
 * programs. replaceWithCopyOf() fills the members and then lets textForContents() build the text
 * from them, so the members must be set first. Pasting goes through copyOf() or
 * transformedCopyOf(), which leave the held list in place. clear() and insert() change only that
 * list, not the system clipboard. The system clipboard methods at the end pass data through by
 * MIME type and touch no member.
 */
#include "skrclipboard.h"

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSettings>

SkrClipboard::SkrClipboard() = default;

SkrClipboard::~SkrClipboard() = default;

void SkrClipboard::replaceWithCopyOf( SkrVectorLayer *src )
{
  if ( !src )
    return;

  QSettings settings;
  const bool copyWkt = settings.value( QStringLiteral( "skerry/copyGeometryAsWKT" ), true ).toBool();

  mFeatureFields = src->pendingFields();
  mFeatureClipboard = src->selectedFeatures();
  mCRS = src->crs();
  mSourceProvider = src->providerType();
  mSource = src->source();

  SkrDebug( QStringLiteral( "replaced Skerry clipboard." ) );

  // With nothing selected the text is just the line of field names, and it still replaces what the
  // system clipboard held.
  QApplication::clipboard()->setText( textForContents( copyWkt ), QClipboard::Clipboard );

  // the text holds the user's data; the trace names only its size
  SkrDebug( QStringLiteral( "replaced system clipboard with %1 feature(s)." ).arg( mFeatureClipboard.size() ) );
}

QString SkrClipboard::textForContents( bool withWkt ) const
{
  QStringList lines;

  QStringList cells;
  if ( withWkt )
    cells << QStringLiteral( "wkt_geom" );
  for ( auto it = mFeatureFields.constBegin(); it != mFeatureFields.constEnd(); ++it )
    cells << textCell( it.value().name() );
  lines << cells.join( QLatin1Char( '\t' ) );

  QSettings settings;
  const QString nullText = settings.value( QStringLiteral( "skerry/nullValue" ), QStringLiteral( "NULL" ) ).toString();

  for ( const SkrFeature &feature : mFeatureClipboard )
  {
    cells.clear();
    if ( withWkt )
    {
      // A feature without geometry gets the configured null text, "NULL" by default, whereas null
      // attributes become empty cells.
      const SkrGeometry *geometry = feature.geometry();
      cells << textCell( geometry ? geometry->exportToWkt() : nullText );
    }
    const SkrAttributeMap &attributes = feature.attributeMap();
    // a null value is an empty cell, also for numbers (whose null would read as 0)
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
      cells << textCell( it.value().isNull() ? QString() : it.value().toString() );
    lines << cells.join( QLatin1Char( '\t' ) );
  }

  // No line feed follows the last line, since parseText() would read one as a further line with a
  // single empty cell.
  return lines.join( QLatin1Char( '\n' ) );
}

QString SkrClipboard::textCell( const QString &value )
{
  const bool needsQuotes = value.contains( QLatin1Char( '\t' ) ) || value.contains( QLatin1Char( '\n' ) )
                           || value.contains( QLatin1Char( '\r' ) ) || value.contains( QLatin1Char( '"' ) );
  if ( !needsQuotes )
    return value;
  // Inner quotes are doubled before the outer ones are added, so that the outer ones stay single:
  // 5" pipe becomes "5"" pipe".
  QString quoted = value;
  quoted.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) );
  return QLatin1Char( '"' ) + quoted + QLatin1Char( '"' );
}

QList<QStringList> SkrClipboard::parseText( const QString &text )
{
  QList<QStringList> lines;
  if ( text.isEmpty() )
    return lines;

  QStringList cells;
  QString cell;
  const int n = text.size();
  int i = 0;
  // A quote opens a quoted cell only at the start of a cell; further in, as in 5", it is an
  // ordinary character.
  bool atCellStart = true;
  while ( i < n )
  {
    const QChar c = text.at( i );
    if ( atCellStart && c == QLatin1Char( '"' ) )
    {
      // quoted cell: up to the quote that is not doubled (or the end of the text)
      ++i;
      while ( i < n )
      {
        if ( text.at( i ) == QLatin1Char( '"' ) )
        {
          // A doubled quote adds one quote to the cell and skips both; a single one, also at the
          // very end of the text, closes the cell.
          if ( i + 1 < n && text.at( i + 1 ) == QLatin1Char( '"' ) )
          {
            cell += QLatin1Char( '"' );
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += text.at( i );
        ++i;
      }
      // The index already stands behind the closing quote. Characters before the next tab or line
      // feed are appended to the same cell, so "a"b reads as ab.
      atCellStart = false;
      continue;
    }

    atCellStart = false;
    // Only unquoted characters get here, so tabs and line breaks inside quotes stay part of their
    // cell. A carriage return without a line feed after it is kept as text.
    if ( c == QLatin1Char( '\t' ) )
    {
      cells << cell;
      cell.clear();
      atCellStart = true;
    }
    else if ( c == QLatin1Char( '\n' ) )
    {
      cells << cell;
      lines << cells;
      cells.clear();
      cell.clear();
      atCellStart = true;
    }
    else if ( c == QLatin1Char( '\r' ) && i + 1 < n && text.at( i + 1 ) == QLatin1Char( '\n' ) )
    {
      // dropped: the line feed that follows ends the line
    }
    else
    {
      cell += c;
    }
    ++i;
  }
  // The last cell has no separator after it and is added here, even when empty: "a" plus a line
  // feed gives two lines, the second with one empty cell.
  cells << cell;
  lines << cells;
  return lines;
}

SkrFeatureList SkrClipboard::copyOf()
{
  SkrDebug( QStringLiteral( "returning clipboard." ) );
  return mFeatureClipboard;
}

SkrFeatureList SkrClipboard::transformedCopyOf( SkrCoordinateReferenceSystem destCRS, SkrFeatureIds *failedIds )
{
  SkrFeatureList features = copyOf();
  SkrCoordinateTransform ct( crs(), destCRS );

  SkrDebug( QStringLiteral( "transforming clipboard." ) );
  for ( auto it = features.begin(); it != features.end(); )
  {
    SkrGeometry *geometry = it->geometry();
    // Features without geometry have nothing to transform and stay in the result.
    if ( !geometry )
    {
      ++it;
      continue;
    }
    // If transform() throws, the step to the next feature is skipped and the iterator still points
    // at the failed one. Its id is read before erase(), which returns the next feature, so the
    // loop must not advance again.
    try
    {
      geometry->transform( ct );
      ++it;
    }
    catch ( SkrCsException & )
    {
      SkrDebug( QStringLiteral( "feature %1 cannot be transformed." ).arg( it->id() ) );
      if ( failedIds )
        failedIds->insert( it->id() );
      it = features.erase( it );
    }
  }
  return features;
}

bool SkrClipboard::isEmpty() const
{
  return mFeatureClipboard.isEmpty();
}

// An empty provider means that nothing has been copied yet, so no layer can match.
bool SkrClipboard::copiedFrom( const SkrVectorLayer *layer ) const
{
  return layer && !mSourceProvider.isEmpty() && layer->providerType() == mSourceProvider && layer->source() == mSource;
}

void SkrClipboard::clear()
{
  // Provider and source stay as well, so copiedFrom() answers as before.
  mFeatureClipboard.clear();
  SkrDebug( QStringLiteral( "cleared clipboard." ) );
}

void SkrClipboard::insert( SkrFeature &feature )
{
  // Nothing is converted here: the geometry should already be in mCRS, because transformedCopyOf()
  // will transform it from there.
  mFeatureClipboard.push_back( feature );
  SkrDebug( QStringLiteral( "inserted feature %1." ).arg( feature.id() ) );
}

void SkrClipboard::setSystemClipboardData( const QString &mimeType, const QByteArray &data, const QString *text )
{
  QMimeData *mdata = new QMimeData();
  mdata->setData( mimeType, data );
  if ( text )
    mdata->setText( *text );
  // the clipboard takes the object over
  QApplication::clipboard()->setMimeData( mdata, QClipboard::Clipboard );
}

bool SkrClipboard::systemClipboardHasFormat( const QString &mimeType ) const
{
  const QMimeData *mdata = QApplication::clipboard()->mimeData( QClipboard::Clipboard );
  return mdata && mdata->hasFormat( mimeType );
}

QByteArray SkrClipboard::systemClipboardData( const QString &mimeType ) const
{
  const QMimeData *mdata = QApplication::clipboard()->mimeData( QClipboard::Clipboard );
  // An empty result can also mean empty data; systemClipboardHasFormat() tells the two apart.
  return mdata ? mdata->data( mimeType ) : QByteArray();
}
