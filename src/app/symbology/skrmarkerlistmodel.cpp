/*
 * Gives a list view its rows from a fixed list of marker names and draws each row's picture only
 * when the view asks for the icon.
 */
#include "skrmarkerlistmodel.h"

#include <QBrush>
#include <QPen>
#include <QPixmap>
#include <QPixmapCache>

#include "skrmarkercatalogue.h"
#include "skrshowntext.h"

SkrMarkerListModel::SkrMarkerListModel( const QStringList &markers, QObject *parent )
  : QAbstractListModel( parent )
  , mMarkers( markers )
{
}

SkrMarkerListModel::~SkrMarkerListModel() = default;

int SkrMarkerListModel::rowCount( const QModelIndex &parent ) const
{
  // A list has no children, so a valid parent gets 0 rows.
  return parent.isValid() ? 0 : mMarkers.size();
}

QPixmap SkrMarkerListModel::markerPreview( const QString &name )
{
  // QPixmapCache is shared by the whole process, so the prefix keeps these keys apart from those
  // of other code.
  const QString key = QStringLiteral( "ssd_" ) + name;
  QPixmap pixmap;
  // The cache may drop entries when it is full, in which case the picture is drawn again.
  if ( QPixmapCache::find( key, &pixmap ) )
    return pixmap;
  const QImage image = SkrMarkerCatalogue::instance()->imageMarker( name, 18, QPen( QColor( 0, 0, 255, 255 ) ),
                       QBrush( QColor( 220, 220, 220, 255 ), Qt::SolidPattern ), 1.0 );
  pixmap = QPixmap::fromImage( image );
  QPixmapCache::insert( key, pixmap );
  return pixmap;
}

QVariant SkrMarkerListModel::data( const QModelIndex &index, int role ) const
{
  if ( !index.isValid() || index.row() < 0 || index.row() >= mMarkers.size() )
    return QVariant();
  const QString name = mMarkers.at( index.row() );
  switch ( role )
  {
    case Qt::DecorationRole:
      return markerPreview( name );
    case Qt::ToolTipRole:
      return SkrShownText::toolTip( name );
    case Qt::UserRole:
      return name;
    default:
      return QVariant();
  }
}
