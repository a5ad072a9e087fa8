#include "skrtestutils.h"

#include "skrcomposerarrow.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemcommand.h"
#include "skrcomposeritemgroup.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlayeritem.h"
#include "skrcomposerlegend.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposerscalebar.h"
#include "skrcomposershape.h"
#include "skrcomposition.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrlabel.h"
#include "skrlabelattributes.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpallabeling.h"
#include "skrpallayersettings.h"
#include "skrpaperitem.h"
#include "skrrasterlayer.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QtMath>
#include <QUndoStack>

#include <functional>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include <gdal.h>

/**
 * The print composition of the core library: every item's drawing, the XML of a whole
 * composition, undo and redo with merged commands, image, PDF and SVG output (PDFs read
 * back through pdftoppm and pdftotext) and a map item's scale and extent.
 */
class TestSkrComposition : public QObject
{
    Q_OBJECT

  private:
    //! A memory layer of three red squares in a 100 x 100 m square (metres, no CRS transform).
    SkrVectorLayer *squaresLayer()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Polygon?field=name:string(20)&field=value:integer" ), QStringLiteral( "squares" ),
          QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      const QStringList names = { QStringLiteral( "west" ), QStringLiteral( "middle" ), QStringLiteral( "east" ) };
      for ( int i = 0; i < 3; ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((%1 40, %2 40, %2 60, %1 60, %1 40))" ).arg( 10 + i * 30 ).arg( 30 + i * 30 ) ) );
        f.addAttribute( 0, names.at( i ) );
        f.addAttribute( 1, 3 - i );
        features << f;
      }
      layer->dataProvider()->addFeatures( features );
      layer->updateExtents();
      layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                            << new SkrSimpleFillSymbolLayerV2( QColor( 255, 0, 0 ), Qt::SolidPattern, QColor( 255, 0, 0 ), Qt::NoPen ) ) ) );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    //! A renderer showing \a layer over (0, 0, 100, 100).
    std::unique_ptr<SkrMapRenderer> rendererFor( SkrVectorLayer *layer )
    {
      std::unique_ptr<SkrMapRenderer> renderer( new SkrMapRenderer );
      renderer->setOutputSize( QSize( 400, 400 ), 96 );
      renderer->setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      renderer->setLayerSet( QStringList() << layer->id() );
      return renderer;
    }

    //! The composition's page as an image at \a dpi in the Print style.
    static QImage renderPage( SkrComposition &c, int dpi )
    {
      c.setPrintResolution( dpi );
      return c.printPageAsImage().convertToFormat( QImage::Format_ARGB32 );
    }

    //! Pixel of \a image at \a x, \a y millimetres for \a dpi.
    static QColor pixelAt( const QImage &image, double x, double y, int dpi )
    {
      return image.pixelColor( static_cast<int>( x * dpi / 25.4 ), static_cast<int>( y * dpi / 25.4 ) );
    }

    static bool isRed( const QColor &c ) { return c.red() > 200 && c.green() < 60 && c.blue() < 60 && c.alpha() > 200; }
    static bool isDark( const QColor &c ) { return c.alpha() > 150 && c.red() < 100 && c.green() < 100 && c.blue() < 100; }
    static bool isWhite( const QColor &c ) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

    //! Number of pixels of \a image within \a r (millimetres at \a dpi) for which \a test holds.
    static int countPixels( const QImage &image, const QRectF &r, int dpi, const std::function<bool( const QColor & )> &test )
    {
      int n = 0;
      const QRect px( static_cast<int>( r.left() * dpi / 25.4 ), static_cast<int>( r.top() * dpi / 25.4 ),
                      static_cast<int>( r.width() * dpi / 25.4 ), static_cast<int>( r.height() * dpi / 25.4 ) );
      for ( int y = px.top(); y <= px.bottom(); ++y )
        for ( int x = px.left(); x <= px.right(); ++x )
          if ( image.valid( x, y ) && test( image.pixelColor( x, y ) ) )
            ++n;
      return n;
    }

    //! Writes a 20 x 20 SVG: a red disc on a transparent ground.
    QString redDiscSvg()
    {
      const QString path = mTmp.filePath( QStringLiteral( "disc.svg" ) );
      QFile f( path );
      if ( f.open( QIODevice::WriteOnly ) )
        f.write( "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20' viewBox='0 0 20 20'>"
                 "<circle cx='10' cy='10' r='10' fill='#ff0000'/></svg>" );
      return path;
    }

    /**
     * A composition holding one item of every kind, on a 200 x 150 mm page: the map shows
     * the squares layer at 1:1000 in (10, 10, 100 x 100 mm).
     */
    void fillComposition( SkrComposition &c, SkrVectorLayer *layer )
    {
      c.setPaperSize( 200, 150 );
      SkrComposerMap *map = new SkrComposerMap( &c, 10, 10, 100, 100 );
      map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
      c.addComposerMap( map );

      SkrComposerLabel *label = new SkrComposerLabel( &c );
      label->setText( QStringLiteral( "Skerry harbour" ) );
      label->setSceneRect( QRectF( 120, 10, 70, 12 ) );
      c.addComposerLabel( label );

      SkrComposerScaleBar *bar = new SkrComposerScaleBar( &c );
      bar->setComposerMap( map );
      bar->setNumUnitsPerSegment( 20 );
      bar->setUnitLabeling( QStringLiteral( "m" ) );
      bar->setItemPosition( 10, 120 );
      bar->update();
      c.addComposerScaleBar( bar );

      SkrComposerLegend *legend = new SkrComposerLegend( &c );
      legend->setComposerMap( map );
      legend->model()->setLayerSet( QStringList() << layer->id() );
      legend->setItemPosition( 120, 30 );
      legend->adjustBoxSize();
      c.addComposerLegend( legend );

      SkrComposerPicture *picture = new SkrComposerPicture( &c );
      picture->setPictureFile( redDiscSvg() );
      picture->setSceneRect( QRectF( 170, 120, 20, 20 ) );
      picture->setRotationMap( map->id() );
      c.addComposerPicture( picture );

      SkrComposerShape *shape = new SkrComposerShape( 150, 100, 15, 10, &c );
      shape->setShapeType( SkrComposerShape::Triangle );
      shape->setTransparentFill( false );
      shape->setFillColor( QColor( 0, 0, 255 ) );
      c.addComposerShape( shape );

      SkrComposerArrow *arrow = new SkrComposerArrow( QPointF( 120, 140 ), QPointF( 160, 140 ), &c );
      arrow->setMarkerMode( SkrComposerArrow::SvgMarker );
      arrow->setEndMarker( redDiscSvg() );
      c.addComposerArrow( arrow );

      SkrComposerAttributeTable *table = new SkrComposerAttributeTable( &c );
      table->setVectorLayer( layer );
      table->setComposerMap( map );
      table->setFieldAliasMap( QMap<int, QString> { { 0, QStringLiteral( "Name" ) } } );
      table->setSortAttributes( QList<QPair<int, bool>>() << qMakePair( 1, true ) );
      table->setSceneRect( QRectF( 120, 60, 50, 30 ) );
      c.addComposerTable( table );

      SkrComposerItemGroup *group = new SkrComposerItemGroup( &c );
      group->addItem( shape );
      group->addItem( picture );
    }

    //! The "Composer" element of \a c as a document's text.
    static QString composerXml( SkrComposition &c )
    {
      QDomDocument doc;
      QDomElement composerElem = doc.createElement( QStringLiteral( "Composer" ) );
      doc.appendChild( composerElem );
      c.writeItemsXML( composerElem, doc );
      c.writeXML( composerElem, doc );
      return doc.toString( 1 );
    }

    //! Reads the composer element of \a xml into \a c.
    static void readComposerXml( SkrComposition &c, const QString &xml, QMap<SkrComposerMap *, int> *maps = nullptr )
    {
      QDomDocument doc;
      doc.setContent( xml );
      const QDomElement composerElem = doc.documentElement();
      c.readXML( composerElem.firstChildElement( QStringLiteral( "Composition" ) ), doc );
      c.addItemsFromXML( composerElem, doc, maps );
    }


    /**
     * A layer of one red rectangle, (10, 30)-(90, 70) in metres, labelled over its middle by
     * its name in 12 point black text with a white halo of \a bufferMm millimetres: by the
     * labelling engine, or with \a classic by the layer's classic labels.
     */
    SkrVectorLayer *labelledRectangleLayer( double bufferMm, bool classic )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Polygon?field=name:string(20)" ), QStringLiteral( "sound" ), QStringLiteral( "memory" ), false );
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((10 30, 90 30, 90 70, 10 70, 10 30))" ) ) );
      f.addAttribute( 0, QStringLiteral( "Skerry Sound" ) );
      layer->dataProvider()->addFeatures( SkrFeatureList() << f );
      layer->updateExtents();
      layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                            << new SkrSimpleFillSymbolLayerV2( QColor( 255, 0, 0 ), Qt::SolidPattern, QColor( 255, 0, 0 ), Qt::NoPen ) ) ) );
      if ( classic )
      {
        SkrLabel *label = layer->label();
        label->setLabelField( SkrLabel::Text, 0 );
        label->labelAttributes()->setColor( Qt::black );
        label->labelAttributes()->setSize( 12, SkrLabelAttributes::PointUnits );
        label->labelAttributes()->setBufferEnabled( true );
        label->labelAttributes()->setBufferColor( Qt::white );
        label->labelAttributes()->setBufferSize( bufferMm * 72 / 25.4, SkrLabelAttributes::PointUnits );
        layer->enableLabels( true );
        SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
        return layer;
      }
      SkrPalLayerSettings s;
      s.labelingEnabled = true;
      s.fieldName = QStringLiteral( "name" );
      s.placement = SkrPalLayerSettings::PlaceOver;
      s.labelTextFont.setPointSizeF( 12 );
      s.labelTextColor = Qt::black;
      s.bufferSize = bufferMm;
      s.bufferColor = Qt::white;
      s.writeToLayer( layer );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    //! Where a label's pixels lie in an image, in millimetres of the page.
    struct LabelInk
    {
      //! The box and the centre of the text's dark pixels.
      QRectF text;
      QPointF centre;
      //! The box of the halo's white pixels.
      QRectF halo;
    };

    /**
     * The label's pixels in \a image within \a area (millimetres of the page), the image's
     * pixel (0, 0) lying at \a origin and \a pixelsPerMm pixels to a millimetre: dark ones are
     * its text, white ones its halo (the area being red otherwise).
     */
    static LabelInk labelInk( const QImage &image, const QRectF &area, const QPointF &origin, double pixelsPerMm )
    {
      LabelInk ink;
      double sx = 0, sy = 0;
      int dark = 0;
      const QRect px( static_cast<int>( ( area.left() - origin.x() ) * pixelsPerMm ), static_cast<int>( ( area.top() - origin.y() ) * pixelsPerMm ),
                      static_cast<int>( area.width() * pixelsPerMm ), static_cast<int>( area.height() * pixelsPerMm ) );
      for ( int y = px.top(); y <= px.bottom(); ++y )
      {
        for ( int x = px.left(); x <= px.right(); ++x )
        {
          if ( !image.valid( x, y ) )
            continue;
          const QColor c = image.pixelColor( x, y );
          const QRectF pixel( origin.x() + x / pixelsPerMm, origin.y() + y / pixelsPerMm, 1 / pixelsPerMm, 1 / pixelsPerMm );
          if ( isDark( c ) )
          {
            ink.text = ink.text.isNull() ? pixel : ink.text.united( pixel );
            sx += pixel.center().x();
            sy += pixel.center().y();
            ++dark;
          }
          else if ( isWhite( c ) )
            ink.halo = ink.halo.isNull() ? pixel : ink.halo.united( pixel );
        }
      }
      if ( dark > 0 )
        ink.centre = QPointF( sx / dark, sy / dark );
      return ink;
    }

    //! \a image drawn on white paper.
    static QImage onWhite( const QImage &image )
    {
      QImage flattened( image.size(), QImage::Format_ARGB32 );
      flattened.fill( Qt::white );
      QPainter p( &flattened );
      p.drawImage( 0, 0, image );
      p.end();
      return flattened;
    }


    /**
     * The page of \a c exported as \a format ("png", "pdf" or "svg") at \a dpi, read back as
     * an image on white paper at that resolution: a PDF through pdftoppm, an SVG through the
     * toolkit's renderer. Null when the export or its reading failed.
     */
    QImage exportedPage( SkrComposition &c, const QString &format, int dpi )
    {
      c.setPrintResolution( dpi );
      QString error;
      const QString file = mTmp.filePath( QStringLiteral( "exported." ) + format );
      QImage page;
      if ( format == QLatin1String( "png" ) )
      {
        if ( c.exportAsImage( file, format, &error ) )
          page = QImage( file );
      }
      else if ( format == QLatin1String( "pdf" ) )
      {
        if ( !c.exportAsPdf( file, &error ) )
          return QImage();
        QProcess pdftoppm;
        pdftoppm.start( QStringLiteral( "pdftoppm" ), QStringList() << QStringLiteral( "-r" ) << QString::number( dpi ) << QStringLiteral( "-png" )
                        << QStringLiteral( "-singlefile" ) << file << mTmp.filePath( QStringLiteral( "exportedpdf" ) ) );
        if ( pdftoppm.waitForFinished( 60000 ) && pdftoppm.exitCode() == 0 )
          page = QImage( mTmp.filePath( QStringLiteral( "exportedpdf.png" ) ) );
      }
      else if ( c.exportAsSvg( file, QString(), &error ) )
      {
        QSvgRenderer svg( file );
        if ( !svg.isValid() )
          return QImage();
        page = QImage( c.printPageSizePixels(), QImage::Format_ARGB32_Premultiplied );
        page.fill( Qt::white );
        QPainter p( &page );
        svg.render( &p );
      }
      if ( !error.isEmpty() )
        qWarning() << error;
      return page.isNull() ? page : onWhite( page );
    }

    QTemporaryDir mTmp;

  private slots:
    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // drawing of each item, checked by its pixels
    void itemDrawing_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "paper" ) << "paper";
      QTest::newRow( "map" ) << "map";
      QTest::newRow( "rotated map" ) << "rotated map";
      QTest::newRow( "map grid" ) << "map grid";
      QTest::newRow( "label" ) << "label";
      QTest::newRow( "label markup" ) << "label markup";
      QTest::newRow( "picture" ) << "picture";
      QTest::newRow( "rectangle" ) << "rectangle";
      QTest::newRow( "ellipse" ) << "ellipse";
      QTest::newRow( "triangle" ) << "triangle";
      QTest::newRow( "arrow" ) << "arrow";
      QTest::newRow( "scale bar" ) << "scale bar";
      QTest::newRow( "numeric scale bar" ) << "numeric scale bar";
      QTest::newRow( "legend" ) << "legend";
      QTest::newRow( "attribute table" ) << "attribute table";
    }

    void itemDrawing()
    {
      QFETCH( QString, kind );
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      c.setPaperSize( 100, 100 );
      const int dpi = 100;

      auto addMap = [&]( double rotation ) {
        SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 100, 100 );
        map->setFrame( false );
        map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
        map->setMapRotation( rotation );
        c.addComposerMap( map );
        return map;
      };

      if ( kind == QLatin1String( "paper" ) )
      {
        const QImage page = renderPage( c, dpi );
        QCOMPARE( page.size(), QSize( 393, 393 ) ); // 100 dpi x 100 mm / 25.4
        QVERIFY( isWhite( pixelAt( page, 50, 50, dpi ) ) );
      }
      else if ( kind == QLatin1String( "map" ) )
      {
        addMap( 0 );
        const QImage page = renderPage( c, dpi );
        // the squares lie at x 10-30, 40-60, 70-90 and y 40-60 (map units = millimetres here)
        QVERIFY( isRed( pixelAt( page, 20, 50, dpi ) ) );
        QVERIFY( isRed( pixelAt( page, 80, 50, dpi ) ) );
        QVERIFY( isWhite( pixelAt( page, 35, 50, dpi ) ) );
        QVERIFY( isWhite( pixelAt( page, 50, 20, dpi ) ) );
      }
      else if ( kind == QLatin1String( "rotated map" ) )
      {
        addMap( 90 );
        const QImage page = renderPage( c, dpi );
        // turned a quarter clockwise: the row of squares stands upright in the middle
        QVERIFY( isRed( pixelAt( page, 50, 20, dpi ) ) );
        QVERIFY( isRed( pixelAt( page, 50, 80, dpi ) ) );
        QVERIFY( isWhite( pixelAt( page, 20, 50, dpi ) ) );
      }
      else if ( kind == QLatin1String( "map grid" ) )
      {
        SkrComposerMap *map = addMap( 0 );
        map->setGridEnabled( true );
        map->setGridIntervalX( 25 );
        map->setGridIntervalY( 25 );
        QPen gridPen( QColor( 0, 0, 0 ) );
        gridPen.setWidthF( 1.0 );
        map->setGridPen( gridPen );
        const QImage page = renderPage( c, dpi );
        QVERIFY( isDark( pixelAt( page, 25, 10, dpi ) ) );
        QVERIFY( isDark( pixelAt( page, 10, 75, dpi ) ) );
        QVERIFY( isWhite( pixelAt( page, 12, 12, dpi ) ) );
        // the grid pen's width changes, its colour stays
        map->setGridPenWidth( 0.5 );
        QCOMPARE( map->gridPen().color(), QColor( 0, 0, 0 ) );
        QCOMPARE( map->gridPen().widthF(), 0.5 );
      }
      else if ( kind == QLatin1String( "label" ) || kind == QLatin1String( "label markup" ) )
      {
        SkrComposerLabel *label = new SkrComposerLabel( &c );
        QFont font;
        font.setPointSizeF( 36 );
        label->setFont( font );
        label->setText( kind == QLatin1String( "label" ) ? QStringLiteral( "MMMM" ) : QStringLiteral( "<b>MMMM</b>" ) );
        label->setFrame( false );
        label->setSceneRect( QRectF( 10, 10, 80, 30 ) );
        c.addComposerLabel( label );
        const QImage page = renderPage( c, dpi );
        QVERIFY( countPixels( page, QRectF( 10, 10, 80, 30 ), dpi, isDark ) > 200 );
        QCOMPARE( countPixels( page, QRectF( 10, 50, 80, 40 ), dpi, isDark ), 0 );
        // the text as stored keeps its markup
        QCOMPARE( label->displayText(), label->text() );
      }
      else if ( kind == QLatin1String( "picture" ) )
      {
        SkrComposerPicture *picture = new SkrComposerPicture( &c );
        picture->setPictureFile( redDiscSvg() );
        QVERIFY( picture->pictureLoaded() );
        picture->setFrame( false );
        picture->setSceneRect( QRectF( 20, 20, 60, 60 ) );
        c.addComposerPicture( picture );
        const QImage page = renderPage( c, dpi );
        QVERIFY( isRed( pixelAt( page, 50, 50, dpi ) ) );
        QVERIFY( !isRed( pixelAt( page, 22, 22, dpi ) ) ); // outside the disc
        // a missing file is refused without harm
        picture->setPictureFile( mTmp.filePath( QStringLiteral( "missing.svg" ) ) );
        QVERIFY( !picture->pictureLoaded() );
        const QImage empty = renderPage( c, dpi );
        QVERIFY( isWhite( pixelAt( empty, 50, 50, dpi ) ) );
      }
      else if ( kind == QLatin1String( "rectangle" ) || kind == QLatin1String( "ellipse" ) || kind == QLatin1String( "triangle" ) )
      {
        SkrComposerShape *shape = new SkrComposerShape( 20, 20, 60, 60, &c );
        shape->setShapeType( kind == QLatin1String( "rectangle" ) ? SkrComposerShape::Rectangle
                             : kind == QLatin1String( "ellipse" ) ? SkrComposerShape::Ellipse : SkrComposerShape::Triangle );
        shape->setTransparentFill( false );
        shape->setFillColor( QColor( 255, 0, 0 ) );
        shape->setOutlineColor( QColor( 255, 0, 0 ) );
        c.addComposerShape( shape );
        const QImage page = renderPage( c, dpi );
        QVERIFY( isRed( pixelAt( page, 50, 60, dpi ) ) );
        const bool cornerRed = isRed( pixelAt( page, 23, 23, dpi ) );
        QCOMPARE( cornerRed, kind == QLatin1String( "rectangle" ) );
        // a triangle's apex is at the top centre, its base along the bottom
        if ( kind == QLatin1String( "triangle" ) )
        {
          QVERIFY( isRed( pixelAt( page, 23, 77, dpi ) ) );
          QVERIFY( isRed( pixelAt( page, 50, 24, dpi ) ) );
        }
        // turned, the shape stays inside its frame
        shape->setRotation( 45 );
        const QImage turned = renderPage( c, dpi );
        QCOMPARE( countPixels( turned, QRectF( 0, 0, 19, 100 ), dpi, isRed ), 0 );
      }
      else if ( kind == QLatin1String( "arrow" ) )
      {
        SkrComposerArrow *arrow = new SkrComposerArrow( QPointF( 10, 50 ), QPointF( 90, 50 ), &c );
        arrow->setOutlineWidth( 1.0 );
        arrow->setArrowHeadWidth( 8 );
        c.addComposerArrow( arrow );
        const QImage page = renderPage( c, dpi );
        QVERIFY( isDark( pixelAt( page, 30, 50, dpi ) ) );
        // the head is wider than the line
        QVERIFY( isDark( pixelAt( page, 87, 51.5, dpi ) ) );
        QVERIFY( isWhite( pixelAt( page, 30, 52, dpi ) ) );
      }
      else if ( kind == QLatin1String( "scale bar" ) || kind == QLatin1String( "numeric scale bar" ) )
      {
        SkrComposerMap *map = addMap( 0 );
        map->setPreviewMode( SkrComposerMap::Rectangle );
        map->setSceneRect( QRectF( 0, 0, 100, 40 ) );
        map->setNewExtent( SkrRectangle( 0, 0, 100, 40 ) );
        SkrComposerScaleBar *bar = new SkrComposerScaleBar( &c );
        bar->setComposerMap( map );
        bar->setNumUnitsPerSegment( 20 );
        bar->setItemPosition( 5, 50 );
        if ( kind == QLatin1String( "numeric scale bar" ) )
          bar->setStyle( QStringLiteral( "Numeric" ) );
        bar->update();
        bar->setFrame( false );
        bar->setBrush( Qt::NoBrush );
        c.addComposerScaleBar( bar );
        // 20 map units of a map 100 mm wide over 100 units
        QCOMPARE( bar->segmentMillimeters(), 20.0 );
        const QImage page = renderPage( c, dpi );
        const QRectF box( bar->transform().dx(), bar->transform().dy(), bar->rect().width(), bar->rect().height() );
        QVERIFY( countPixels( page, box, dpi, isDark ) > 50 );
        if ( kind == QLatin1String( "scale bar" ) )
        {
          QCOMPARE( bar->style(), QStringLiteral( "Single Box" ) );
          QVERIFY( box.width() > 40 ); // two segments and the labels
          QList<QPair<double, double>> segments;
          bar->segmentPositions( segments );
          QCOMPARE( segments.size(), 2 );
          QCOMPARE( segments.at( 1 ).first - segments.at( 0 ).first, 20.0 );
          // a wider extent shortens the segments
          map->setNewExtent( SkrRectangle( 0, 0, 200, 80 ) );
          QCOMPARE( bar->segmentMillimeters(), 10.0 );
        }
        else
        {
          QCOMPARE( bar->style(), QStringLiteral( "Numeric" ) );
          QCOMPARE( map->scale(), 1000.0 );
        }
        // an unknown style keeps the current one
        const QString style = bar->style();
        bar->setStyle( QStringLiteral( "Zigzag" ) );
        QCOMPARE( bar->style(), style );
      }
      else if ( kind == QLatin1String( "legend" ) )
      {
        SkrComposerLegend *legend = new SkrComposerLegend( &c );
        legend->model()->setLayerSet( QStringList() << layer->id() );
        legend->setItemPosition( 10, 10 );
        legend->setSymbolWidth( 10 );
        legend->setSymbolHeight( 8 );
        legend->adjustBoxSize();
        c.addComposerLegend( legend );
        QVERIFY( legend->rect().height() > 8 );
        const QImage page = renderPage( c, dpi );
        // the layer's red symbol and dark title text
        QVERIFY( countPixels( page, QRectF( 10, 10, legend->rect().width(), legend->rect().height() ), dpi, isRed ) > 100 );
        QVERIFY( countPixels( page, QRectF( 10, 10, legend->rect().width(), 10 ), dpi, isDark ) > 20 );
      }
      else if ( kind == QLatin1String( "attribute table" ) )
      {
        SkrComposerAttributeTable *table = new SkrComposerAttributeTable( &c );
        table->setVectorLayer( layer );
        table->setItemPosition( 10, 10 );
        table->adjustFrameToSize();
        c.addComposerTable( table );
        const double oneRowHeight = table->rect().height();
        table->setMaximumNumberOfFeatures( 1 );
        table->adjustFrameToSize();
        QVERIFY( table->rect().height() < oneRowHeight );
        const QImage page = renderPage( c, dpi );
        QVERIFY( countPixels( page, QRectF( 10, 10, table->rect().width(), table->rect().height() ), dpi, isDark ) > 50 );
      }
      else
      {
        QFAIL( "unknown item kind" );
      }
    }

    // an attribute table's rows: sorting, visible extent, aliases, no cap at 99 rows
    void attributeTableRows()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=id:integer&field=name:string(10)" ), QStringLiteral( "points" ),
          QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( int i = 0; i < 150; ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 %2)" ).arg( i ).arg( i ) ) );
        f.addAttribute( 0, i );
        f.addAttribute( 1, QStringLiteral( "p%1" ).arg( i ) );
        features << f;
      }
      layer->dataProvider()->addFeatures( features );
      layer->updateExtents();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );

      class TableProbe : public SkrComposerAttributeTable
      {
        public:
          using SkrComposerAttributeTable::SkrComposerAttributeTable;
          QList<SkrAttributeMap> rows()
          {
            QList<SkrAttributeMap> r;
            getFeatureAttributes( r );
            return r;
          }
          QMap<int, QString> headers() const { return getHeaderLabels(); }
      };
      TableProbe *table = new TableProbe( &c );
      table->setVectorLayer( layer );
      table->setMaximumNumberOfFeatures( 120 );
      QCOMPARE( table->rows().size(), 120 );

      table->setSortAttributes( QList<QPair<int, bool>>() << qMakePair( 0, false ) );
      QList<SkrAttributeMap> rows = table->rows();
      QCOMPARE( rows.size(), 120 );
      QCOMPARE( rows.first().value( 0 ).toInt(), 149 ); // sorted over all features, then cut
      QCOMPARE( rows.last().value( 0 ).toInt(), 30 );

      table->setDisplayAttributes( QSet<int>() << 1 );
      table->setFieldAliasMap( QMap<int, QString> { { 1, QStringLiteral( "Place" ) } } );
      QCOMPARE( table->headers(), ( QMap<int, QString> { { 1, QStringLiteral( "Place" ) } } ) );
      rows = table->rows();
      QCOMPARE( rows.first().keys(), QList<int>() << 1 );
      QCOMPARE( rows.first().value( 1 ).toString(), QStringLiteral( "p149" ) );

      SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 50, 50 );
      map->setNewExtent( SkrRectangle( 9.5, 9.5, 19.5, 19.5 ) );
      table->setComposerMap( map );
      table->setDisplayOnlyVisibleFeatures( true );
      QCOMPARE( table->rows().size(), 10 );

      table->setMaximumNumberOfFeatures( -1 ); // refused
      QCOMPARE( table->maximumNumberOfFeatures(), 120 );
    }

    /**
     * An attribute table prints NULL as an empty cell in a field of any type (a number's
     * null is not 0), beside a 0 that is one; also in a composition read back from its XML.
     */
    void attributeTableNullCellsStayEmpty()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=name:string(10)&field=n:integer&field=r:double&field=t:string(10)" ),
          QStringLiteral( "nulls" ), QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      const QList<QVariantList> rows
      {
        { QStringLiteral( "none" ), QVariant( QVariant::Int ), QVariant( QVariant::Double ), QVariant( QVariant::String ) },
        { QStringLiteral( "zero" ), 0, 0.0, QStringLiteral( "0" ) },
        { QStringLiteral( "some" ), 7, 2.5, QStringLiteral( "x" ) },
      };
      for ( int i = 0; i < rows.size(); ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 %1)" ).arg( 10 * i + 10 ) ) );
        for ( int c = 0; c < rows.at( i ).size(); ++c )
          f.addAttribute( c, rows.at( i ).at( c ) );
        features << f;
      }
      QVERIFY( layer->dataProvider()->addFeatures( features ) );
      layer->updateExtents();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );

      // the texts of the SVG, in the order drawn (column by column)
      auto drawnTexts = [this]( SkrComposition & c, const QString & name )
      {
        QStringList texts;
        const QString svg = mTmp.filePath( name );
        QString error;
        if ( !c.exportAsSvg( svg, QString(), &error ) )
          return QStringList { QStringLiteral( "export failed: " ) + error };
        QFile file( svg );
        QDomDocument doc;
        if ( !file.open( QIODevice::ReadOnly ) || !doc.setContent( &file ) )
          return QStringList { QStringLiteral( "unreadable" ) };
        const QDomNodeList nodes = doc.elementsByTagName( QStringLiteral( "text" ) );
        for ( int i = 0; i < nodes.size(); ++i )
        {
          const QString text = nodes.at( i ).toElement().text().trimmed();
          if ( !text.isEmpty() )
            texts << text;
        }
        return texts;
      };
      const QStringList expected { "name", "none", "zero", "some", "n", "0", "7", "r", "0", "2.5", "t", "0", "x" };

      SkrComposition c( renderer.get() );
      c.setPaperSize( 150, 80 );
      c.setPrintResolution( 72 );
      SkrComposerAttributeTable *table = new SkrComposerAttributeTable( &c );
      table->setVectorLayer( layer );
      table->setItemPosition( 10, 10 );
      table->adjustFrameToSize();
      c.addComposerTable( table );
      QCOMPARE( drawnTexts( c, QStringLiteral( "nulls.svg" ) ), expected );

      SkrComposition reopened( renderer.get() );
      reopened.setPaperSize( 150, 80 );
      reopened.setPrintResolution( 72 );
      readComposerXml( reopened, composerXml( c ) );
      QCOMPARE( drawnTexts( reopened, QStringLiteral( "nulls-reopened.svg" ) ), expected );
    }

    // saving a whole composition twice gives the same text; reading restores it
    void xmlRoundTrip()
    {
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      fillComposition( c, layer );
      c.setPrintResolution( 150 );
      c.setSnapToGridEnabled( true );
      c.setGridStyle( SkrComposition::Crosses );

      const QString first = composerXml( c );
      QVERIFY( first.contains( QStringLiteral( "<ComposerLegend" ) ) );
      QVERIFY( first.contains( QStringLiteral( "<ComposerItemGroup" ) ) );

      SkrComposition copy( renderer.get() );
      QSignalSpy mapsAdded( &copy, &SkrComposition::composerMapAdded );
      QSignalSpy labelsAdded( &copy, &SkrComposition::composerLabelAdded );
      QMap<SkrComposerMap *, int> mapsToRestore;
      readComposerXml( copy, first, &mapsToRestore );
      QCOMPARE( mapsAdded.count(), 1 );
      QCOMPARE( labelsAdded.count(), 1 );
      // the map waits in rectangle mode until it is shown
      QCOMPARE( mapsToRestore.size(), 1 );
      QCOMPARE( mapsToRestore.first(), static_cast<int>( SkrComposerMap::Cache ) );
      mapsToRestore.firstKey()->setPreviewMode( static_cast<SkrComposerMap::PreviewMode>( mapsToRestore.first() ) );

      QCOMPARE( composerXml( copy ), first );

      QCOMPARE( copy.paperWidth(), 200.0 );
      QCOMPARE( copy.printResolution(), 150 );
      QCOMPARE( copy.gridStyle(), SkrComposition::Crosses );
      const SkrComposerMap *map = copy.getComposerMapById( 0 );
      QVERIFY( map );
      QCOMPARE( map->extent(), SkrRectangle( 0, 0, 100, 100 ) );
      // references to the map survive
      for ( SkrComposerItem *item : copy.zOrderedItems() )
      {
        if ( SkrComposerScaleBar *bar = dynamic_cast<SkrComposerScaleBar *>( item ) )
          QCOMPARE( bar->composerMap(), map );
        if ( SkrComposerPicture *picture = dynamic_cast<SkrComposerPicture *>( item ) )
          QCOMPARE( picture->rotationMap(), map->id() );
        if ( SkrComposerItemGroup *group = dynamic_cast<SkrComposerItemGroup *>( item ) )
          QCOMPARE( group->items().size(), 2 );
        if ( SkrComposerAttributeTable *table = dynamic_cast<SkrComposerAttributeTable *>( item ) )
        {
          QCOMPARE( table->vectorLayer(), layer );
          QCOMPARE( table->fieldAliasMap().value( 0 ), QStringLiteral( "Name" ) );
        }
      }

      // pasting the same items again gives the maps new numbers, and the references follow
      QDomDocument doc;
      doc.setContent( first );
      QPointF pastePos( 5, 5 );
      copy.addItemsFromXML( doc.documentElement(), doc, nullptr, true, &pastePos );
      QCOMPARE( copy.composerMapItems().size(), 2 );
      const SkrComposerMap *pastedMap = copy.getComposerMapById( 1 );
      QVERIFY( pastedMap );
      QCOMPARE( pastedMap->transform().dx(), 5.0 ); // moved so the items' corner (the map's, at 10) is at 5
      int barsOnPastedMap = 0;
      for ( SkrComposerItem *item : copy.zOrderedItems() )
        if ( SkrComposerScaleBar *bar = dynamic_cast<SkrComposerScaleBar *>( item ) )
          barsOnPastedMap += bar->composerMap() == pastedMap;
      QCOMPARE( barsOnPastedMap, 1 );
    }

    // broken or foreign input changes nothing
    void xmlRefusals()
    {
      SkrComposition c( nullptr );
      c.setPaperSize( 210, 297 );
      QDomDocument doc;
      doc.setContent( QStringLiteral( "<skerry><Other paperWidth='5'/></skerry>" ) );
      QVERIFY( !c.readXML( doc.documentElement().firstChildElement( QStringLiteral( "Composition" ) ), doc ) );
      QVERIFY( !c.readXML( doc.documentElement().firstChildElement(), doc ) );
      c.addItemsFromXML( doc.documentElement(), doc );
      QCOMPARE( c.items().size(), 1 ); // the paper alone
      QCOMPARE( c.paperWidth(), 210.0 );

      // a composition element with nonsense keeps the bounds
      doc.setContent( QStringLiteral( "<Composition paperWidth='-4' paperHeight='abc' printResolution='0'/>" ) );
      QVERIFY( c.readXML( doc.documentElement(), doc ) );
      QCOMPARE( c.paperWidth(), 210.0 );
      QCOMPARE( c.paperHeight(), 297.0 );
      QVERIFY( c.printResolution() >= 1 );

      // an item element without its common part is not made
      doc.setContent( QStringLiteral( "<Composer><ComposerLabel labelText='x'/><ComposerShape/></Composer>" ) );
      c.addItemsFromXML( doc.documentElement(), doc );
      QCOMPARE( c.items().size(), 1 );

      // bounds of the setters
      c.setPaperSize( 0.5, 100 );
      QCOMPARE( c.paperWidth(), 210.0 );
      c.setPrintResolution( 0 );
      QVERIFY( c.printResolution() >= 1 );
      SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 50, 50 );
      const SkrRectangle extent = map->extent();
      map->setNewExtent( SkrRectangle( 5, 5, 5, 10 ) );
      QCOMPARE( map->extent(), extent );
      map->setNewScale( 0 );
      map->setNewScale( -3 );
      QCOMPARE( map->extent(), extent );
    }

    // counts and precisions given from outside are bounded where they are set
    void numbersWithoutBounds()
    {
      SkrComposition c( nullptr );
      c.setPaperSize( 60, 40 );
      c.setPrintResolution( 50 );
      SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 40, 40 );
      c.addComposerMap( map );
      map->setNewExtent( SkrRectangle( 0, 0, 10, 10 ) );
      map->setGridEnabled( true );
      map->setGridIntervalX( 2.5 );
      map->setGridIntervalY( 2.5 );
      map->setShowGridAnnotation( true );
      map->setGridAnnotationPrecision( std::numeric_limits<int>::max() );
      QCOMPARE( map->gridAnnotationPrecision(), MAXIMUM_DECIMALS );
      map->setGridAnnotationPrecision( -4 );
      QCOMPARE( map->gridAnnotationPrecision(), 0 );

      SkrComposerScaleBar *bar = new SkrComposerScaleBar( &c );
      c.addComposerScaleBar( bar );
      bar->setComposerMap( map );
      bar->setNumUnitsPerSegment( 1 );
      bar->setNumSegments( std::numeric_limits<int>::max() );
      bar->setNumSegmentsLeft( std::numeric_limits<int>::max() );
      QCOMPARE( bar->numSegments(), SkrComposerScaleBar::MAXIMUM_SEGMENTS );
      QCOMPARE( bar->numSegmentsLeft(), SkrComposerScaleBar::MAXIMUM_SEGMENTS );
      QList<QPair<double, double>> positions;
      bar->segmentPositions( positions );
      QCOMPARE( positions.size(), 2 * SkrComposerScaleBar::MAXIMUM_SEGMENTS );
      bar->setNumSegments( -1 );
      QCOMPARE( bar->numSegments(), 0 );

      map->setGridAnnotationPrecision( std::numeric_limits<int>::max() );
      bar->update();
      QElapsedTimer timer;
      timer.start();
      QVERIFY( !c.printPageAsImage().isNull() );
      QVERIFY( timer.elapsed() < 30000 );
    }

    // a composition and its maps learn that the map renderer they draw with was deleted
    void mapRendererDeleted()
    {
      auto *renderer = new SkrMapRenderer();
      SkrComposition c( renderer );
      c.setPaperSize( 60, 40 );
      c.setPrintResolution( 50 );
      SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 40, 40 );
      c.addComposerMap( map );
      QCOMPARE( map->mapRenderer(), renderer );
      delete renderer;
      QVERIFY( !c.mapRenderer() && !map->mapRenderer() );
      map->setNewExtent( SkrRectangle( 0, 0, 10, 10 ) );
      QVERIFY( !c.printPageAsImage().isNull() );
      // items made afterwards do without one
      SkrComposerLegend *legend = new SkrComposerLegend( &c );
      c.addComposerLegend( legend );
      QVERIFY( !c.printPageAsImage().isNull() );
    }

    // undo and redo, merging of consecutive commands of one context
    void undoRedo()
    {
      SkrComposition c( nullptr );
      QUndoStack *stack = c.undoStack();
      SkrComposerLabel *label = new SkrComposerLabel( &c );
      label->setText( QStringLiteral( "a" ) );
      c.addComposerLabel( label );
      SkrComposerLabel *other = new SkrComposerLabel( &c );
      c.addComposerLabel( other );

      // three keystrokes in one context fold into one entry
      for ( const QString &text : { QStringLiteral( "ab" ), QStringLiteral( "abc" ), QStringLiteral( "abcd" ) } )
      {
        label->beginCommand( QStringLiteral( "Label text changed" ), SkrComposerMergeCommand::ComposerLabelSetText );
        label->setText( text );
        label->endCommand();
      }
      QCOMPARE( stack->count(), 1 );
      // the same context on another item is a new entry
      other->beginCommand( QStringLiteral( "Label text changed" ), SkrComposerMergeCommand::ComposerLabelSetText );
      other->setText( QStringLiteral( "z" ) );
      other->endCommand();
      QCOMPARE( stack->count(), 2 );
      // Unknown never merges
      for ( double margin : { 2.0, 3.0 } )
      {
        label->beginCommand( QStringLiteral( "Label margin changed" ) );
        label->setMargin( margin );
        label->endCommand();
      }
      QCOMPARE( stack->count(), 4 );
      // a command without change is dropped, a cancelled one too
      label->beginCommand( QStringLiteral( "Nothing" ) );
      label->endCommand();
      label->beginCommand( QStringLiteral( "Cancelled" ) );
      label->setText( QStringLiteral( "gone" ) );
      label->cancelCommand();
      QCOMPARE( stack->count(), 4 );
      label->setText( QStringLiteral( "abcd" ) );

      stack->undo();
      stack->undo();
      QCOMPARE( label->margin(), 1.0 );
      stack->undo();
      QCOMPARE( other->text(), QString() );
      stack->undo();
      QCOMPARE( label->text(), QStringLiteral( "a" ) );
      stack->redo();
      QCOMPARE( label->text(), QStringLiteral( "abcd" ) );

      // moving an item by the mouse path: position and size through the command
      label->beginCommand( QStringLiteral( "Item position changed" ) );
      label->setItemPosition( 100, 50, 20, 10, SkrComposerItem::LowerRight );
      label->endCommand();
      QCOMPARE( label->transform().dx(), 80.0 );
      QCOMPARE( label->transform().dy(), 40.0 );
      stack->undo();
      QCOMPARE( label->transform().dx(), 0.0 );

      // removal and its undo
      QSignalSpy removed( &c, &SkrComposition::itemRemoved );
      QSignalSpy added( &c, &SkrComposition::composerLabelAdded );
      c.removeComposerItem( other );
      QCOMPARE( removed.count(), 1 );
      QVERIFY( !other->scene() );
      stack->undo();
      QCOMPARE( other->scene(), &c );
      QCOMPARE( added.count(), 1 );
      stack->redo();
      QVERIFY( !other->scene() );

      // an item deleted outside the stack: its commands do nothing
      label->beginCommand( QStringLiteral( "Label text changed" ), SkrComposerMergeCommand::Unknown );
      label->setText( QStringLiteral( "last" ) );
      label->endCommand();
      delete label;
      stack->undo();
      stack->redo();
    }

    // stacking order and alignment of the selection
    void stackingAndAlignment()
    {
      SkrComposition c( nullptr );
      SkrComposerShape *a = new SkrComposerShape( 10, 10, 10, 10, &c );
      SkrComposerShape *b = new SkrComposerShape( 30, 20, 20, 10, &c );
      SkrComposerShape *d = new SkrComposerShape( 60, 40, 10, 20, &c );
      QCOMPARE( c.zOrderedItems(), ( QList<SkrComposerItem *>() << a << b << d ) );
      c.raiseItem( a );
      QCOMPARE( c.zOrderedItems(), ( QList<SkrComposerItem *>() << b << a << d ) );
      c.moveItemToBottom( d );
      QCOMPARE( c.zOrderedItems(), ( QList<SkrComposerItem *>() << d << b << a ) );
      QVERIFY( d->zValue() < b->zValue() && b->zValue() < a->zValue() );
      a->setSelected( true );
      c.lowerSelectedItems();
      QCOMPARE( c.zOrderedItems(), ( QList<SkrComposerItem *>() << d << a << b ) );
      c.moveSelectedItemsToTop();
      QCOMPARE( c.zOrderedItems().last(), a );

      b->setSelected( true );
      d->setSelected( true );
      c.alignSelectedItemsLeft();
      QCOMPARE( a->transform().dx(), 10.0 );
      QCOMPARE( b->transform().dx(), 10.0 );
      QCOMPARE( d->transform().dx(), 10.0 );
      c.alignSelectedItemsBottom();
      QCOMPARE( d->transform().dy() + d->rect().height(), 60.0 );
      QCOMPARE( a->transform().dy() + a->rect().height(), 60.0 );
      c.alignSelectedItemsHCenter();
      QCOMPARE( a->transform().dx() + a->rect().width() / 2, 20.0 );
      QCOMPARE( b->transform().dx() + b->rect().width() / 2, 20.0 );
      // one undo entry per alignment
      c.undoStack()->undo();
      QCOMPARE( a->transform().dx(), 10.0 );
      QCOMPARE( d->transform().dx(), 10.0 );

      QCOMPARE( c.composerItemAt( QPointF( 15, 55 ) ), static_cast<SkrComposerItem *>( a ) );
      QVERIFY( !c.composerItemAt( QPointF( 150, 150 ) ) );

      // snapping
      c.setSnapToGridEnabled( true );
      c.setSnapGridResolution( 5 );
      c.setSnapGridOffsetX( 1 );
      QCOMPARE( c.snapPointToGrid( QPointF( 12.4, 8 ) ), QPointF( 11, 10 ) );
      c.setSnapToGridEnabled( false );
      QCOMPARE( c.snapPointToGrid( QPointF( 12.4, 8 ) ), QPointF( 12.4, 8 ) );
    }

    // a map item's scale and extent against the canvas's renderer
    void mapScaleAndExtent()
    {
      SkrVectorLayer *layer = squaresLayer();
      SkrMapRenderer canvasRenderer;
      // 400 px at 96 dpi = 105.833 mm showing 1000 m: 1:9449
      canvasRenderer.setOutputSize( QSize( 400, 200 ), 96 );
      canvasRenderer.setExtent( SkrRectangle( 0, 0, 1000, 500 ) );
      canvasRenderer.setLayerSet( QStringList() << layer->id() );
      SkrComposition c( &canvasRenderer );

      const double widthMM = 400 * 25.4 / 96;
      SkrComposerMap *map = new SkrComposerMap( &c, 0, 0, 100, 100 );
      map->setSceneRect( QRectF( 0, 0, widthMM, 50 ) );
      map->setNewExtent( canvasRenderer.extent() );
      QCOMPARE( map->extent(), canvasRenderer.extent() );
      // the frame takes the extent's aspect ratio
      QVERIFY( qAbs( map->rect().height() - widthMM / 2 ) < 1e-9 );
      QVERIFY( qAbs( map->scale() - canvasRenderer.scale() ) / canvasRenderer.scale() < 1e-3 );

      // a new scale zooms about the centre
      map->setNewScale( canvasRenderer.scale() * 2 );
      QVERIFY( qAbs( map->extent().width() - 2000 ) < 2 );
      QVERIFY( qAbs( map->extent().center().x() - 500 ) < 1e-6 );

      // widening the frame keeps the extent's width and changes the scale
      QSignalSpy extentChanged( map, &SkrComposerMap::extentChanged );
      const double scaleBefore = map->scale();
      map->setSceneRect( QRectF( 0, 0, widthMM * 2, widthMM ) );
      QCOMPARE( extentChanged.count(), 1 );
      QVERIFY( qAbs( map->scale() - scaleBefore / 2 ) / scaleBefore < 1e-3 );

      // moving the content by 10 mm moves the extent by 10 mm's worth of map units
      const SkrRectangle before = map->extent();
      map->moveContent( 10, 0 );
      QVERIFY( qAbs( before.xMinimum() - map->extent().xMinimum() - 10 * map->mapUnitsPerMillimetre() ) < 1e-6 );

      // the kept layer set stays while the canvas changes
      map->storeCurrentLayerSet();
      map->setKeepLayerSet( true );
      canvasRenderer.setLayerSet( QStringList() );
      QCOMPARE( map->layerSet(), QStringList() << layer->id() );
      QVERIFY( !map->containsWMSLayer() );
    }

    // output: image size, PDF read back and compared with the image, SVG, refused writes
    void output()
    {
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      fillComposition( c, layer );
      const int dpi = 50;
      c.setPrintResolution( dpi );

      QString error;
      const QString png = mTmp.filePath( QStringLiteral( "page.png" ) );
      QVERIFY2( c.exportAsImage( png, QStringLiteral( "png" ), &error ), qPrintable( error ) );
      const QImage image( png );
      QCOMPARE( image.size(), QSize( 393, 295 ) ); // 50 dpi x 200 mm and 150 mm / 25.4, truncated
      QCOMPARE( image.dotsPerMeterX(), 1968 );

      const QString pdf = mTmp.filePath( QStringLiteral( "page.pdf" ) );
      QVERIFY2( c.exportAsPdf( pdf, &error ), qPrintable( error ) );
      QCOMPARE( c.plotStyle(), SkrComposition::Preview );

      // read the PDF back at the same resolution and compare with the image
      QProcess pdftoppm;
      pdftoppm.start( QStringLiteral( "pdftoppm" ), QStringList() << QStringLiteral( "-r" ) << QString::number( dpi ) << QStringLiteral( "-png" )
                      << QStringLiteral( "-singlefile" ) << pdf << mTmp.filePath( QStringLiteral( "frompdf" ) ) );
      QVERIFY2( pdftoppm.waitForFinished( 60000 ) && pdftoppm.exitCode() == 0, "pdftoppm failed" );
      const QImage fromPdf = QImage( mTmp.filePath( QStringLiteral( "frompdf.png" ) ) ).convertToFormat( QImage::Format_ARGB32 );
      QVERIFY( qAbs( fromPdf.width() - image.width() ) <= 1 && qAbs( fromPdf.height() - image.height() ) <= 1 );
      // the transparent page of the image is white on paper
      QImage flattened( image.size(), QImage::Format_ARGB32 );
      flattened.fill( Qt::white );
      {
        QPainter p( &flattened );
        p.drawImage( 0, 0, image );
      }
      // a pixel differs when no pixel around it in the other image comes close: edges of
      // anti-aliased lines and glyphs may fall half a pixel apart, and a line thinner than a
      // pixel is grey in one and black in the other (both stay grey, not white or coloured)
      auto grey = []( const QColor &c ) { return qAbs( c.red() - c.green() ) < 40 && qAbs( c.green() - c.blue() ) < 40; };
      auto close = [&grey]( const QColor &a, const QColor &b ) {
        if ( qAbs( a.red() - b.red() ) + qAbs( a.green() - b.green() ) + qAbs( a.blue() - b.blue() ) <= 150 )
          return true;
        return grey( a ) && grey( b ) && qAbs( a.lightness() - b.lightness() ) <= 170;
      };
      int differing = 0;
      const int w = std::min( fromPdf.width(), flattened.width() );
      const int h = std::min( fromPdf.height(), flattened.height() );
      for ( int y = 0; y < h; ++y )
        for ( int x = 0; x < w; ++x )
        {
          bool matched = false;
          for ( int dy = -1; dy <= 1 && !matched; ++dy )
            for ( int dx = -1; dx <= 1 && !matched; ++dx )
              matched = flattened.valid( x + dx, y + dy ) && close( fromPdf.pixelColor( x, y ), flattened.pixelColor( x + dx, y + dy ) );
          if ( !matched )
            ++differing;
        }
      // anti-aliased edges and glyph hinting differ; the drawing does not
      QVERIFY2( differing < w * h / 200, qPrintable( QStringLiteral( "%1 of %2 pixels differ" ).arg( differing ).arg( w * h ) ) );
      QVERIFY( isRed( fromPdf.pixelColor( static_cast<int>( 30 * dpi / 25.4 ), static_cast<int>( 60 * dpi / 25.4 ) ) ) );

      // the label's text is text in the PDF
      QProcess pdftotext;
      pdftotext.start( QStringLiteral( "pdftotext" ), QStringList() << pdf << QStringLiteral( "-" ) );
      QVERIFY( pdftotext.waitForFinished( 60000 ) );
      QVERIFY( QString::fromUtf8( pdftotext.readAllStandardOutput() ).contains( QStringLiteral( "Skerry harbour" ) ) );

      // the map is vectors: a finer resolution does not blow the file up
      const qint64 smallSize = QFileInfo( pdf ).size();
      c.setPrintResolution( 600 );
      QVERIFY( c.exportAsPdf( pdf, &error ) );
      QVERIFY2( QFileInfo( pdf ).size() < smallSize * 2, qPrintable( QStringLiteral( "%1 -> %2 bytes" ).arg( smallSize ).arg( QFileInfo( pdf ).size() ) ) );

      // print as raster puts one image of the page into the PDF
      c.setPrintResolution( 100 );
      c.setPrintAsRaster( true );
      QVERIFY( c.exportAsPdf( pdf, &error ) );
      QVERIFY( QFileInfo( pdf ).size() > smallSize );
      c.setPrintAsRaster( false );

      const QString svg = mTmp.filePath( QStringLiteral( "page.svg" ) );
      QVERIFY2( c.exportAsSvg( svg, QStringLiteral( "Harbour" ), &error ), qPrintable( error ) );
      QFile svgFile( svg );
      QVERIFY( svgFile.open( QIODevice::ReadOnly ) );
      QDomDocument svgDoc;
      QVERIFY( svgDoc.setContent( &svgFile ) );
      QCOMPARE( svgDoc.documentElement().firstChildElement( QStringLiteral( "title" ) ).text(), QStringLiteral( "Harbour" ) );
      QVERIFY( svgDoc.elementsByTagName( QStringLiteral( "path" ) ).size() + svgDoc.elementsByTagName( QStringLiteral( "polygon" ) ).size() > 0 );

      // writes that cannot succeed say so
      const QString nowhere = mTmp.filePath( QStringLiteral( "no/such/dir/page" ) );
      error.clear();
      QVERIFY( !c.exportAsImage( nowhere + QStringLiteral( ".png" ), QStringLiteral( "png" ), &error ) );
      QVERIFY( !error.isEmpty() );
      error.clear();
      QVERIFY( !c.exportAsPdf( nowhere + QStringLiteral( ".pdf" ), &error ) );
      QVERIFY( !error.isEmpty() );
      error.clear();
      QVERIFY( !c.exportAsSvg( nowhere + QStringLiteral( ".svg" ), QString(), &error ) );
      QVERIFY( !error.isEmpty() );
      QVERIFY( !c.exportAsImage( mTmp.filePath( QStringLiteral( "page.xyz" ) ), QStringLiteral( "no-such-format" ), &error ) );
    }

    void labelsInOutputAsOnTheCanvas_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<int>( "dpi" );
      QTest::addColumn<bool>( "classic" );
      QTest::newRow( "png at 96 dpi" ) << QStringLiteral( "png" ) << 96 << false;
      QTest::newRow( "png at 150 dpi" ) << QStringLiteral( "png" ) << 150 << false;
      QTest::newRow( "png at 300 dpi" ) << QStringLiteral( "png" ) << 300 << false;
      QTest::newRow( "png at 600 dpi" ) << QStringLiteral( "png" ) << 600 << false;
      QTest::newRow( "pdf at 300 dpi" ) << QStringLiteral( "pdf" ) << 300 << false;
      QTest::newRow( "pdf at 72 dpi" ) << QStringLiteral( "pdf" ) << 72 << false;
      QTest::newRow( "svg at 300 dpi" ) << QStringLiteral( "svg" ) << 300 << false;
      QTest::newRow( "svg at 96 dpi" ) << QStringLiteral( "svg" ) << 96 << false;
      // the classic labels draw their halos alike
      QTest::newRow( "classic, png at 300 dpi" ) << QStringLiteral( "png" ) << 300 << true;
      QTest::newRow( "classic, pdf at 300 dpi" ) << QStringLiteral( "pdf" ) << 300 << true;
      QTest::newRow( "classic, svg at 300 dpi" ) << QStringLiteral( "svg" ) << 300 << true;
    }

    /**
     * A label in an export sits and is haloed as on the canvas, whatever the resolution: its
     * text centred on the polygon's label point and as wide on paper as on the screen, its
     * halo around the whole text, as wide as set.
     */
    void labelsInOutputAsOnTheCanvas()
    {
      QFETCH( QString, format );
      QFETCH( int, dpi );
      QFETCH( bool, classic );
      const double bufferMm = 1.0;
      SkrVectorLayer *layer = labelledRectangleLayer( bufferMm, classic );
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      renderer->setLabelingEngine( new SkrPalLabeling );

      // the map at 1:1000, a metre a millimetre: on a 96 dpi canvas and on paper at (10, 10)
      const double canvasPixelsPerMm = 96 / 25.4;
      SkrMapRenderer canvas;
      canvas.setOutputSize( QSizeF( 100 * canvasPixelsPerMm, 100 * canvasPixelsPerMm ), 96 );
      canvas.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      canvas.setLayerSet( QStringList() << layer->id() );
      canvas.setLabelingEngine( new SkrPalLabeling );
      QImage screen( qCeil( 100 * canvasPixelsPerMm ), qCeil( 100 * canvasPixelsPerMm ), QImage::Format_ARGB32_Premultiplied );
      screen.fill( Qt::white );
      {
        QPainter p( &screen );
        canvas.render( &p );
      }
      // the rectangle on the page, less a margin where its edge blends with the paper
      const QRectF rectangle( 20.5, 40.5, 79, 39 );
      const LabelInk expected = labelInk( screen.convertToFormat( QImage::Format_ARGB32 ), rectangle, QPointF( 10, 10 ), canvasPixelsPerMm );
      QVERIFY( !expected.text.isEmpty() );
      QVERIFY2( qAbs( expected.centre.x() - 60 ) < 1 && qAbs( expected.centre.y() - 60 ) < 1.5,
                qPrintable( QStringLiteral( "%1,%2" ).arg( expected.centre.x() ).arg( expected.centre.y() ) ) );
      QVERIFY( expected.halo.contains( expected.text.adjusted( -0.7 * bufferMm, -0.7 * bufferMm, 0.7 * bufferMm, 0.7 * bufferMm ) ) );

      SkrComposition c( renderer.get() );
      c.setPaperSize( 120, 120 );
      SkrComposerMap *map = new SkrComposerMap( &c, 10, 10, 100, 100 );
      map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
      c.addComposerMap( map );

      const QImage page = exportedPage( c, format, dpi );
      QVERIFY( !page.isNull() );
      const LabelInk ink = labelInk( page, rectangle, QPointF( 0, 0 ), dpi / 25.4 );
      const QString said = QStringLiteral( "text %1,%2 %3 x %4 mm centred at %5,%6, halo %7,%8 %9 x %10 mm; on the canvas: text %11 x %12 mm centred at %13,%14" )
                           .arg( ink.text.left() ).arg( ink.text.top() ).arg( ink.text.width() ).arg( ink.text.height() )
                           .arg( ink.centre.x() ).arg( ink.centre.y() )
                           .arg( ink.halo.left() ).arg( ink.halo.top() ).arg( ink.halo.width() ).arg( ink.halo.height() )
                           .arg( expected.text.width() ).arg( expected.text.height() ).arg( expected.centre.x() ).arg( expected.centre.y() );
      QVERIFY2( !ink.text.isEmpty(), qPrintable( said ) );
      // centred where the canvas centres it, as large
      QVERIFY2( qAbs( ink.centre.x() - expected.centre.x() ) < 0.75 && qAbs( ink.centre.y() - expected.centre.y() ) < 0.75, qPrintable( said ) );
      QVERIFY2( qAbs( ink.text.width() / expected.text.width() - 1 ) < 0.1, qPrintable( said ) );
      QVERIFY2( qAbs( ink.text.height() / expected.text.height() - 1 ) < 0.2, qPrintable( said ) );
      // the halo reaches the buffer's width beyond the text on every side
      const QRectF least = ink.text.adjusted( -0.7 * bufferMm, -0.7 * bufferMm, 0.7 * bufferMm, 0.7 * bufferMm );
      const QRectF most = ink.text.adjusted( -1.5 * bufferMm, -1.5 * bufferMm, 1.5 * bufferMm, 1.5 * bufferMm );
      QVERIFY2( ink.halo.contains( least ) && most.contains( ink.halo ), qPrintable( said ) );
    }

    void editingMarksNotInOutput_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::newRow( "png" ) << QStringLiteral( "png" );
      QTest::newRow( "pdf" ) << QStringLiteral( "pdf" );
      QTest::newRow( "svg" ) << QStringLiteral( "svg" );
    }

    /**
     * The vertex markers of a layer in editing mode are marks of the canvas, not of the map:
     * an export shows none (nor does the composer's own view of the map). The layer's
     * polygons are drawn invisible, so that every mark there is a vertex marker.
     */
    void editingMarksNotInOutput()
    {
      QFETCH( QString, format );
      SkrVectorLayer *layer = squaresLayer();
      layer->setRendererV2( new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                            << new SkrSimpleFillSymbolLayerV2( QColor( 0, 0, 0, 0 ), Qt::NoBrush, QColor( 0, 0, 0, 0 ), Qt::NoPen ) ) ) );
      QVERIFY( layer->startEditing() );
      QVERIFY( layer->isEditable() );
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      auto marked = []( const QImage & image, const QRect & area )
      {
        int n = 0;
        for ( int y = area.top(); y <= area.bottom(); ++y )
          for ( int x = area.left(); x <= area.right(); ++x )
            n += image.valid( x, y ) && !isWhite( image.pixelColor( x, y ) );
        return n;
      };

      // the canvas shows the markers
      QImage canvas( 400, 400, QImage::Format_ARGB32 );
      canvas.fill( Qt::white );
      {
        QPainter p( &canvas );
        renderer->render( &p );
      }
      QVERIFY( marked( canvas, canvas.rect() ) > 0 );

      SkrComposition c( renderer.get() );
      c.setPaperSize( 120, 120 );
      SkrComposerMap *map = new SkrComposerMap( &c, 10, 10, 100, 100 );
      map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
      c.addComposerMap( map );
      const int dpi = 100;
      const QImage page = exportedPage( c, format, dpi );
      QVERIFY( !page.isNull() );
      // within the map's frame
      const int inset = static_cast<int>( 12 * dpi / 25.4 );
      const int size = static_cast<int>( 96 * dpi / 25.4 );
      QCOMPARE( marked( page, QRect( inset, inset, size, size ) ), 0 );

      // nor the composer's own view of the map
      QImage view( 400, 400, QImage::Format_ARGB32 );
      view.fill( Qt::white );
      {
        QPainter p( &view );
        c.render( &p, QRectF( 0, 0, 400, 400 ), QRectF( 12, 12, 96, 96 ) );
      }
      QCOMPARE( marked( view, view.rect() ), 0 );
      layer->rollBack();
    }

    void outputRefusedOrLeftUndone_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::newRow( "png" ) << QStringLiteral( "png" );
      QTest::newRow( "jpg" ) << QStringLiteral( "jpg" );
      QTest::newRow( "pdf" ) << QStringLiteral( "pdf" );
      QTest::newRow( "svg" ) << QStringLiteral( "svg" );
    }

    /**
     * A named pipe under the name is refused at once, not waited on until something reads
     * it; an export that fails half-way (a page image too large to make) leaves no file, and
     * an earlier file of that name as it was.
     */
    void outputRefusedOrLeftUndone()
    {
      QFETCH( QString, format );
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      fillComposition( c, layer );
      c.setPrintResolution( 50 );
      QTemporaryDir dir;
      auto exportTo = [&]( const QString & name, QString * error )
      {
        if ( format == QLatin1String( "pdf" ) )
          return c.exportAsPdf( name, error );
        if ( format == QLatin1String( "svg" ) )
          return c.exportAsSvg( name, QString(), error );
        return c.exportAsImage( name, format, error );
      };

      const QString fifo = dir.filePath( QStringLiteral( "pipe." ) + format );
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      QString error;
      bool exported = true;
      const bool blocked = SkrTestUtils::blocksOnPipe( fifo, [&] { exported = exportTo( fifo, &error ); }, 10 );
      QVERIFY2( !blocked, "the export waited for a reader of the pipe" );
      QVERIFY( !exported );
      // the file named once, in one message
      QVERIFY2( error.contains( fifo ), qPrintable( error ) );
      QVERIFY2( error.count( fifo ) == 1 && error.count( QStringLiteral( "Could not write" ) ) == 1, qPrintable( error ) );

      // print as raster at a resolution whose page image cannot be made (an SVG is drawn
      // as vectors whatever the flag says: it has no such page image)
      if ( format == QLatin1String( "svg" ) )
        return;
      c.setPrintAsRaster( true );
      c.setPrintResolution( 200000 );
      QVERIFY( QImage( c.printPageSizePixels(), QImage::Format_ARGB32_Premultiplied ).isNull() );
      const QStringList before = QDir( dir.path() ).entryList( QDir::Files | QDir::System | QDir::Hidden );
      const QString fresh = dir.filePath( QStringLiteral( "fresh." ) + format );
      QVERIFY( !exportTo( fresh, &error ) );
      QCOMPARE( QDir( dir.path() ).entryList( QDir::Files | QDir::System | QDir::Hidden ), before );

      const QString earlier = dir.filePath( QStringLiteral( "earlier." ) + format );
      {
        QFile file( earlier );
        QVERIFY( file.open( QIODevice::WriteOnly ) );
        file.write( "earlier page" );
      }
      QVERIFY( !exportTo( earlier, &error ) );
      QFile file( earlier );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QCOMPARE( file.readAll(), QByteArray( "earlier page" ) );
      QCOMPARE( QDir( dir.path() ).entryList( QDir::Files | QDir::System | QDir::Hidden ).size(), before.size() + 1 );
    }

    void svgStaysVectors_data()
    {
      QTest::addColumn<double>( "width" );
      QTest::addColumn<double>( "height" );
      QTest::addColumn<int>( "dpi" );
      QTest::newRow( "the composition's page at 100 dpi" ) << 200.0 << 150.0 << 100;
      // 118110 x 167007 pixels: far too many for one image
      QTest::newRow( "B0 at 3000 dpi" ) << 1000.0 << 1414.0 << 3000;
    }

    /**
     * An SVG holds the drawing as vectors whatever "print as raster" says: paths in the
     * map's colour and no picture of the page, also for a page too large for one image.
     */
    void svgStaysVectors()
    {
      QFETCH( double, width );
      QFETCH( double, height );
      QFETCH( int, dpi );
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      fillComposition( c, layer );
      c.setPaperSize( width, height );
      c.setPrintResolution( dpi );
      c.setPrintAsRaster( true );

      const QString svg = mTmp.filePath( QStringLiteral( "raster-flag.svg" ) );
      QString error;
      QVERIFY2( c.exportAsSvg( svg, QString(), &error ), qPrintable( error ) );
      QCOMPARE( c.plotStyle(), SkrComposition::Preview );
      QVERIFY( c.printAsRaster() );
      QFile file( svg );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QDomDocument doc;
      QVERIFY( doc.setContent( &file ) );
      const QSize size = c.printPageSizePixels();
      QCOMPARE( doc.documentElement().attribute( QStringLiteral( "viewBox" ) ),
                QStringLiteral( "0 0 %1 %2" ).arg( size.width() ).arg( size.height() ) );
      QCOMPARE( doc.elementsByTagName( QStringLiteral( "image" ) ).size(), 0 );
      // the map's red squares are paths of a group filled red
      int redPaths = 0;
      const QDomNodeList paths = doc.elementsByTagName( QStringLiteral( "path" ) );
      for ( int i = 0; i < paths.size(); ++i )
      {
        const QDomElement group = paths.at( i ).parentNode().toElement();
        if ( group.attribute( QStringLiteral( "fill" ) ).compare( QLatin1String( "#ff0000" ), Qt::CaseInsensitive ) == 0 )
          ++redPaths;
      }
      QVERIFY2( redPaths >= 3, qPrintable( QStringLiteral( "%1 red paths of %2" ).arg( redPaths ).arg( paths.size() ) ) );
    }

    /**
     * A raster in an SVG is one picture however many pixels it has: pictures of strips
     * laid side by side show seams where a viewer smooths their edges. The picture holds
     * the raster as an image of the page does.
     */
    void svgRasterIsOnePicture()
    {
      const QString path = mTmp.filePath( QStringLiteral( "grey.tif" ) );
      const double gt[6] = { 0, 0.1, 0, 100, 0, -0.1 };
      QVERIFY( SkrTestUtils::writeRaster( path, 1000, 1000, 1, GDT_Byte, []( int, int x, int y ) { return double( 40 + ( x + y ) / 16 ); }, gt, 32633 ) );
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "grey" ) );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSize( 400, 400 ), 96 );
      renderer.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      renderer.setLayerSet( QStringList() << layer->id() );
      SkrComposition c( &renderer );
      c.setPaperSize( 160, 160 );
      // 150 mm at 300 dpi: 1772 x 1772 pixels, more than one strip of the raster's drawing
      c.setPrintResolution( 300 );
      SkrComposerMap *map = new SkrComposerMap( &c, 5.3, 5.3, 150, 150 );
      map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
      c.addComposerMap( map );

      const QString svg = mTmp.filePath( QStringLiteral( "raster.svg" ) );
      QString error;
      QVERIFY2( c.exportAsSvg( svg, QString(), &error ), qPrintable( error ) );
      QFile file( svg );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QDomDocument doc;
      QVERIFY( doc.setContent( &file ) );
      QCOMPARE( doc.elementsByTagName( QStringLiteral( "image" ) ).size(), 1 );

      // drawn at another scale, the map is grey all through: no row lets the page through
      QSvgRenderer drawing( svg );
      QVERIFY( drawing.isValid() );
      QImage image( 997, 997, QImage::Format_ARGB32 );
      image.fill( Qt::white );
      {
        QPainter p( &image );
        p.setRenderHint( QPainter::Antialiasing );
        p.setRenderHint( QPainter::SmoothPixmapTransform );
        drawing.render( &p );
      }
      const double pxPerMm = 997 / 160.0;
      int light = 0;
      for ( int y = static_cast<int>( 7 * pxPerMm ); y < static_cast<int>( 153 * pxPerMm ); ++y )
        for ( int x = static_cast<int>( 7 * pxPerMm ); x < static_cast<int>( 153 * pxPerMm ); x += 7 )
          light += qGray( image.pixel( x, y ) ) > 180 ? 1 : 0;
      QCOMPARE( light, 0 );
    }

    void svgTextsEscaped_data()
    {
      QTest::addColumn<QString>( "title" );
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "family" );
      QTest::newRow( "ampersand" ) << "Roads & Rivers" << "Roads & Rivers" << "Sans";
      QTest::newRow( "markup and quotes" ) << "<b>\"bold\"</b> 'quoted' &amp;" << "x < 1 & y > 2 \"q\"" << "Serif";
      QTest::newRow( "a font family with markup" ) << "plain" << "plain" << "Odd & \"Family\" <1>";
      QTest::newRow( "beyond the basic plane" ) << QString::fromUtf8( "Fj\xc3\xb6rd \xf0\x9f\x8c\x8a" )
                                                << QString::fromUtf8( "Fj\xc3\xb6rd" ) << "Sans";
    }

    /**
     * Every text an SVG carries reads back as it was given: the title, the texts drawn and
     * the names of their fonts, whatever characters of XML's own they hold.
     */
    void svgTextsEscaped()
    {
      QFETCH( QString, title );
      QFETCH( QString, text );
      QFETCH( QString, family );
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      c.setPaperSize( 100, 50 );
      c.setPrintResolution( 72 );
      SkrComposerLabel *label = new SkrComposerLabel( &c );
      label->setText( text );
      label->setFont( QFont( family, 12 ) );
      label->setSceneRect( QRectF( 10, 10, 80, 20 ) );
      c.addComposerLabel( label );

      const QString svg = mTmp.filePath( QStringLiteral( "texts.svg" ) );
      QString error;
      QVERIFY2( c.exportAsSvg( svg, title, &error ), qPrintable( error ) );
      QFile file( svg );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QByteArray bytes = file.readAll();
      QString readError;
      int line = 0, column = 0;
      QDomDocument doc;
      QVERIFY2( doc.setContent( bytes, &readError, &line, &column ), qPrintable( QStringLiteral( "%1 at %2:%3" ).arg( readError ).arg( line ).arg( column ) ) );
      QCOMPARE( doc.documentElement().firstChildElement( QStringLiteral( "title" ) ).text(), title );

      QString drawn;
      QStringList families;
      const QDomNodeList texts = doc.elementsByTagName( QStringLiteral( "text" ) );
      for ( int i = 0; i < texts.size(); ++i )
        drawn += texts.at( i ).toElement().text();
      QVERIFY2( drawn.contains( text ), qPrintable( drawn ) );
      const QDomNodeList groups = doc.elementsByTagName( QStringLiteral( "g" ) );
      for ( int i = 0; i < groups.size(); ++i )
        families << groups.at( i ).toElement().attribute( QStringLiteral( "font-family" ) );
      for ( int i = 0; i < texts.size(); ++i )
        families << texts.at( i ).toElement().attribute( QStringLiteral( "font-family" ) );
      QVERIFY2( families.contains( family ), qPrintable( families.join( QLatin1String( " | " ) ) ) );
    }

    //! A title XML cannot hold even escaped is refused, and an earlier file stays.
    void svgTitleXmlCannotHold()
    {
      SkrVectorLayer *layer = squaresLayer();
      std::unique_ptr<SkrMapRenderer> renderer = rendererFor( layer );
      SkrComposition c( renderer.get() );
      c.setPaperSize( 100, 50 );
      c.setPrintResolution( 72 );
      const QString svg = mTmp.filePath( QStringLiteral( "kept.svg" ) );
      QString error;
      QVERIFY2( c.exportAsSvg( svg, QStringLiteral( "first" ), &error ), qPrintable( error ) );
      QFile file( svg );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QByteArray before = file.readAll();
      file.close();
      const QStringList titles { QStringLiteral( "bell \u0007" ), QString( QChar( 0xd800 ) ) + QStringLiteral( "lone" ), QString( QChar( 0xfffe ) ) };
      for ( const QString &title : titles )
      {
        error.clear();
        QVERIFY( !c.exportAsSvg( svg, title, &error ) );
        QVERIFY2( error.contains( QLatin1String( "U+" ) ), qPrintable( error ) );
        QVERIFY( file.open( QIODevice::ReadOnly ) );
        QCOMPARE( file.readAll(), before );
        file.close();
      }
    }

    void whitePageEveryPixelWhite_data()
    {
      QTest::addColumn<double>( "width" );
      QTest::addColumn<double>( "height" );
      QTest::addColumn<int>( "dpi" );
      QTest::addColumn<QSize>( "pixels" );
      // the page sizes in pixels are truncated: the paper ends inside the last row or column
      QTest::newRow( "A4 landscape at 300 dpi" ) << 297.0 << 210.0 << 300 << QSize( 3507, 2480 );
      QTest::newRow( "A4 portrait at 300 dpi" ) << 210.0 << 297.0 << 300 << QSize( 2480, 3507 );
      QTest::newRow( "A4 landscape at 96 dpi" ) << 297.0 << 210.0 << 96 << QSize( 1122, 793 );
      QTest::newRow( "A5 portrait at 150 dpi" ) << 148.0 << 210.0 << 150 << QSize( 874, 1240 );
      QTest::newRow( "123.4 x 56.7 mm at 72 dpi" ) << 123.4 << 56.7 << 72 << QSize( 349, 160 );
      // and where it ends on the last pixel's edge
      QTest::newRow( "100 x 50 mm at 254 dpi" ) << 100.0 << 50.0 << 254 << QSize( 1000, 500 );
    }

    // An empty white page is white in every pixel of its image, the last row and column too.
    void whitePageEveryPixelWhite()
    {
      QFETCH( double, width );
      QFETCH( double, height );
      QFETCH( int, dpi );
      QFETCH( QSize, pixels );
      SkrMapRenderer renderer;
      SkrComposition c( &renderer );
      c.setPaperSize( width, height );
      c.setPrintResolution( dpi );

      const QString png = mTmp.filePath( QStringLiteral( "white.png" ) );
      QString error;
      QVERIFY2( c.exportAsImage( png, QStringLiteral( "png" ), &error ), qPrintable( error ) );
      const QImage image = QImage( png ).convertToFormat( QImage::Format_ARGB32 );
      QCOMPARE( image.size(), pixels );
      QStringList grey;
      for ( int y = 0; y < image.height(); ++y )
      {
        const QRgb *row = reinterpret_cast<const QRgb *>( image.constScanLine( y ) );
        for ( int x = 0; x < image.width(); ++x )
        {
          if ( row[x] != 0xffffffff && grey.size() < 5 )
            grey << QStringLiteral( "(%1, %2) #%3" ).arg( x ).arg( y ).arg( row[x], 8, 16, QLatin1Char( '0' ) );
        }
      }
      QVERIFY2( grey.isEmpty(), qPrintable( grey.join( QStringLiteral( ", " ) ) ) );
    }

    // the legend model follows layers and groups and keeps its entries through XML
    void legendModel()
    {
      SkrVectorLayer *layer = squaresLayer();
      SkrLegendModel model;
      const QList<QPair<QString, QStringList>> groups = {
        qMakePair( QStringLiteral( "Coast" ), QStringList() << layer->id() << QStringLiteral( "Inner" ) ),
        qMakePair( QStringLiteral( "Inner" ), QStringList() << QStringLiteral( "gone" ) ) };
      model.setLayerSetAndGroups( QStringList() << layer->id(), groups );
      QCOMPARE( model.rowCount(), 1 );
      QStandardItem *coast = model.item( 0 );
      QCOMPARE( coast->text(), QStringLiteral( "Coast" ) );
      QCOMPARE( coast->rowCount(), 2 );
      QCOMPARE( coast->child( 0 )->text(), QStringLiteral( "squares" ) );
      QCOMPARE( coast->child( 0 )->rowCount(), 1 ); // the single symbol
      QCOMPARE( coast->child( 1 )->text(), QStringLiteral( "Inner" ) );

      QDomDocument doc;
      QDomElement legendElem = doc.createElement( QStringLiteral( "ComposerLegend" ) );
      QVERIFY( model.writeXML( legendElem, doc ) );
      SkrLegendModel copy;
      QVERIFY( copy.readXML( legendElem.firstChildElement( QStringLiteral( "Model" ) ), doc ) );
      QCOMPARE( copy.item( 0 )->child( 0 )->child( 0 )->type(), static_cast<int>( SkrComposerLegendItem::SymbologyV2Item ) );
      QDomDocument doc2;
      QDomElement legendElem2 = doc2.createElement( QStringLiteral( "ComposerLegend" ) );
      copy.writeXML( legendElem2, doc2 );
      QCOMPARE( doc2.toString(), doc.toString() );

      // auto update follows the registry
      model.setAutoUpdate( true );
      SkrMapLayerRegistry::instance()->removeMapLayer( layer->id() );
      QCOMPARE( coast->rowCount(), 1 );
      SkrVectorLayer *another = squaresLayer();
      QCOMPARE( model.rowCount(), 2 );
      QCOMPARE( model.item( 1 )->text(), another->name() );
      QStandardItem *group = model.addGroup( QString(), 0 );
      QCOMPARE( model.item( 0 ), group );
      QVERIFY( !group->text().isEmpty() );
    }
};

SKERRY_TEST_MAIN( TestSkrComposition )
#include "testskrcomposition.moc"
