/*
 * Loads an SVG or raster picture into memory and draws it centred in the item's frame, turned by
 * the item's rotation. Loading settles mMode, and pictureSize() and paint() choose their branch by
 * it, so painting does not go back to the picture file. The angle comes from setRotation(), called
 * directly or through the followed map's rotationChanged() signal. Saving stores the path and the
 * map number rather than the picture data, and readXML() goes through setPictureFile() and
 * setRotationMap() to rebuild the rest.
 */
#include "skrcomposerpicture.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QPainter>

#include "skrcomposermap.h"
#include "skrcomposition.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrsourceaccess.h"

SkrComposerPicture::SkrComposerPicture( SkrComposition *composition )
  : SkrComposerItem( composition )
{
  setBrush( Qt::NoBrush );
}

SkrComposerPicture::~SkrComposerPicture() = default;

void SkrComposerPicture::setPictureFile( const QString &path )
{
  const Busy busy( this );
  // Compares against the old path and place, so it must run before mSourceFile is overwritten;
  // after that, any path would look like the same file named again.
  mPicturePlace = SkrSourceAccess::picturePlace( path, mSourceFile, mPicturePlace );
  mSourceFile = path;
  // The old picture is dropped first, so a failed load ends with mMode at Unknown instead of
  // showing the previous file under the new path.
  mImage = QImage();
  mSVG.load( QByteArray() );
  mMode = Unknown;

  // read as data once, and the toolkit handed bytes: only a regular file, never a pipe or
  // device, and only from the place of whoever named it (the user, or the project read)
  const SkrPicturePlace place = mPicturePlace;
  QByteArray data;
  QString error;
  QString file;
  // The checks run left to right: an empty or missing path stops before error can be filled, so
  // nothing is logged below. The read uses the file name filled in by allows(), not path itself.
  if ( !path.isEmpty() && QFileInfo::exists( path ) && place.allows( path, &file, &error ) && SkrLocalFile::read( file, data, &error ) )
  {
    // an SVG drawing, by its name or its contents, is drawn as a drawing, not as a picture of it
    const bool svg = path.endsWith( QLatin1String( ".svg" ), Qt::CaseInsensitive ) || SkrLocalFile::isSvg( data );
    if ( !svg )
    {
      mImage = SkrLocalFile::imageFromData( data, &error, true, place );
      if ( !mImage.isNull() )
        mMode = RASTER;
    }
    if ( mMode == Unknown )
    {
      // (a picture the image readers do not know may still be a drawing: the picture's reason stays)
      QStringList skipped;
      const QByteArray drawing = SkrLocalFile::selfContainedSvg( data, QFileInfo( file ).path(), svg ? &error : nullptr, &skipped, place );
      for ( const QString &reason : qAsConst( skipped ) )
        SkrLogger::warningOnce( QStringLiteral( "Picture %1: %2" ).arg( path, reason ) );
      if ( !drawing.isEmpty() && mSVG.load( drawing ) && mSVG.isValid() )
        mMode = SVG;
    }
  }
  if ( mMode == Unknown && !error.isEmpty() )
    SkrLogger::warningOnce( QStringLiteral( "The picture %1 could not be read: %2" ).arg( path, error ) );
  update();
  emit settingsChanged();
}

QSizeF SkrComposerPicture::pictureSize() const
{
  switch ( mMode )
  {
    case SVG:
    {
      // The view box keeps fractions while defaultSize() is in whole units: a box of 10.5 x 4
      // keeps its ratio of 2.625.
      const QRectF viewBox = mSVG.viewBoxF();
      if ( viewBox.width() > 0 && viewBox.height() > 0 )
        return viewBox.size();
      return mSVG.defaultSize();
    }
    case RASTER:
      return mImage.size();
    case Unknown:
      break;
  }
  return QSizeF();
}

void SkrComposerPicture::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  const Busy busy( this );

  drawBackground( painter );
  const double w = rect().width();
  const double h = rect().height();

  if ( mMode != Unknown )
  {
    const QSizeF natural = pictureSize();
    double pictureWidth = natural.width();
    double pictureHeight = natural.height();
    // The natural size goes in and the size to draw comes back in the same two variables.
    if ( imageSizeConsideringRotation( pictureWidth, pictureHeight ) )
    {
      painter->save();
      // Set before the painter is turned, so the clip stays the upright frame and cuts off corners
      // that rotate out of it.
      painter->setClipRect( QRectF( 0, 0, w, h ) );
      // With the origin at the frame's centre the picture turns about its own middle: in a 100 x
      // 50 frame, a 40 x 20 picture is centred on (50, 25) and its target starts at (-20, -10).
      painter->translate( w / 2.0, h / 2.0 );
      painter->rotate( mRotation );
      const QRectF target( -pictureWidth / 2.0, -pictureHeight / 2.0, pictureWidth, pictureHeight );
      if ( mMode == SVG )
      {
        const_cast<QSvgRenderer &>( mSVG ).render( painter, target );
      }
      else
      {
        painter->setRenderHint( QPainter::SmoothPixmapTransform, true );
        painter->drawImage( target, mImage, QRectF( 0, 0, mImage.width(), mImage.height() ) );
      }
      painter->restore();
    }
  }
  else if ( mComposition && mComposition->plotStyle() == SkrComposition::Preview && !mSourceFile.isEmpty() )
  {
    // a picture that cannot be read shows as a crossed box on screen only
    painter->save();
    QPen crossPen( QColor( 200, 0, 0 ) );
    crossPen.setWidthF( 0.3 );
    painter->setPen( crossPen );
    painter->drawLine( QPointF( 0, 0 ), QPointF( w, h ) );
    painter->drawLine( QPointF( w, 0 ), QPointF( 0, h ) );
    painter->restore();
  }

  drawFrame( painter );
  drawSelectionBoxes( painter );
}

void SkrComposerPicture::setSceneRect( const QRectF &rectangle )
{
  const Busy busy( this );
  SkrComposerItem::setSceneRect( rectangle );
  emit itemChanged();
}

void SkrComposerPicture::setRotation( double r )
{
  const Busy busy( this );
  SkrComposerItem::setRotation( r );
  emit itemChanged();
}

void SkrComposerPicture::setRotationMap( int composerMapId )
{
  const Busy busy( this );
  if ( mRotationMap )
    disconnect( mRotationMap.data(), &SkrComposerItem::rotationChanged, this, &SkrComposerPicture::setRotation );
  // When no map is found below, the picture follows nothing and keeps the angle it last had.
  mRotationMap = nullptr;

  const SkrComposerMap *map = composerMapId >= 0 && mComposition ? mComposition->getComposerMapById( composerMapId ) : nullptr;
  if ( map && map != static_cast<const SkrComposerItem *>( this ) )
  {
    mRotationMap = map;
    connect( map, &SkrComposerItem::rotationChanged, this, &SkrComposerPicture::setRotation );
    // The signal reports only later changes, so the map's present angle is taken over here.
    setRotation( map->rotation() );
  }
  update();
  emit settingsChanged();
}

int SkrComposerPicture::rotationMap() const
{
  // The QPointer turns null when the map is deleted, so a vanished map reads as -1.
  return mRotationMap ? mRotationMap->id() : -1;
}

bool SkrComposerPicture::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement pictureElem = doc.createElement( QStringLiteral( "ComposerPicture" ) );
  pictureElem.setAttribute( QStringLiteral( "file" ), mSourceFile );
  pictureElem.setAttribute( QStringLiteral( "mapId" ), rotationMap() );
  elem.appendChild( pictureElem );
  return _writeXML( pictureElem, doc );
}

bool SkrComposerPicture::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerPicture" ) )
    return false;
  const bool commonOk = _readXML( itemElem, doc );
  const QString file = itemElem.attribute( QStringLiteral( "file" ) );
  // A file already loaded is not read again when the same path comes back; one that failed before
  // gets another try.
  if ( file != mSourceFile || mMode == Unknown )
    setPictureFile( file );
  const int mapId = itemElem.attribute( QStringLiteral( "mapId" ), QStringLiteral( "-1" ) ).toInt();
  // Runs after _readXML(), so when a map is newly followed its current angle replaces the item's
  // own.
  if ( mapId != rotationMap() )
    setRotationMap( mapId );
  emit itemChanged();
  return commonOk;
}
