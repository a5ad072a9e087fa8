// The labelling dialogs and label tools: the layer settings dialog on top of the layer's
// settings, the engine settings, the sample, the per-label dialog, the classic label page,
// and the tools that move, rotate and change labels through data-defined columns with undo.

#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrdiagram.h"
#include "skrdiagramlayersettings.h"
#include "skrdiagramsettings.h"
#include "skrsinglecategorydiagramrenderer.h"
#include "skrfeature.h"
#include "skrlabel.h"
#include "skrlabelattributes.h"
#include "skrlabeldialog.h"
#include "skrlabelengineconfigdialog.h"
#include "skrlabelinggui.h"
#include "skrlabelpreview.h"
#include "skrlabelpropertydialog.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolchangelabelproperties.h"
#include "skrmaptoolmovelabel.h"
#include "skrmaptoolrotatelabel.h"
#include "skrpallabeling.h"
#include "skrpallayersettings.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cmath>
#include <limits>
#include <memory>

#include <ogr_api.h>

// Runs label tools and label dialogs against a live main window and checks what they leave in
// layers, undo stacks and settings objects. Tests that need a drawn label go through
// labelledLayer(), which writes a data file, stores label settings in the new layer and redraws at
// a fixed scale. They then take the label's place from the engine's last labels, send mouse events
// to the canvas viewport and read attributes back with value(). The window and its labelling
// engine are shared between tests, so cleanup() drops edits and layers after each one and a test
// that changes the engine must restore it. Modal dialogs are driven by zero-delay timers queued
// before the call that opens them.
class TestSkrLabeling : public QObject
{
    Q_OBJECT

  private:
    // Created in initTestCase() and deleted in cleanupTestCase(); the tests between share this one
    // window, its canvas and its undo-carrying layers.
    SkerryApp *mApp = nullptr;
    // Holds the data files the tests write. As a member it outlives cleanupTestCase(), so the
    // window and its layers are gone before the directory is removed.
    QTemporaryDir mDir;
    // Raised before each file is named, because files from earlier tests and data rows stay in the
    // directory and a reused name would collide with them.
    int mFileCount = 0;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }
    // The cast gives null if the renderer has another kind of engine. initTestCase() checks this
    // once, and the tests rely on that check when they use the result directly.
    SkrPalLabeling *engine() { return dynamic_cast<SkrPalLabeling *>( canvas()->mapRenderer()->labelingEngine() ); }

    //! A point layer with a label text, position, rotation and alignment columns, added through the main window.
    SkrVectorLayer *labelledLayer( const QList<QVariantList> &values, const QStringList &wkts, bool editable = true,
                                   const std::function<void( SkrPalLayerSettings &, SkrVectorLayer * )> &adjust = nullptr )
    {
      // The counter goes up here and is reused for the layer name below, so file and layer carry
      // the same number. The values in a row must follow the column order given next: name, x, y,
      // rot, hali, size. The tests index rows by that order, for example row.at( 4 ) for hali.
      const QString path = mDir.filePath( QStringLiteral( "labels%1.gpkg" ).arg( ++mFileCount ) );
      QString error;
      if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "labels" ), wkbPoint, 4326,
      { { QStringLiteral( "name" ), OFTString }, { QStringLiteral( "x" ), OFTReal }, { QStringLiteral( "y" ), OFTReal },
        { QStringLiteral( "rot" ), OFTReal }, { QStringLiteral( "hali" ), OFTString }, { QStringLiteral( "size" ), OFTReal } },
      wkts, values, &error ) )
      {
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      SkrVectorLayer *layer = mApp->addVectorLayer( path, QStringLiteral( "labels%1" ).arg( mFileCount ), QStringLiteral( "ogr" ) );
      if ( !layer )
        return nullptr;
      // Defaults for a label drawn over its point, with x, y and rotation bound to columns. The
      // hali and size columns stay unbound here; tests that need them bind them in adjust.
      SkrPalLayerSettings s;
      s.labelingEnabled = true;
      s.fieldName = QStringLiteral( "name" );
      s.placement = SkrPalLayerSettings::PlaceOver;
      s.labelTextFont.setPointSizeF( 12 );
      // Bindings hold field indexes, looked up by name in the loaded layer instead of being
      // counted from the column list above.
      s.setDataDefinedProperty( SkrPalLayerSettings::PropPositionX, layer->fieldNameIndex( QStringLiteral( "x" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropPositionY, layer->fieldNameIndex( QStringLiteral( "y" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropRotation, layer->fieldNameIndex( QStringLiteral( "rot" ) ) );
      // Runs after the defaults are set and before they are written, so a test can change single
      // settings, replace the whole object, or set up the layer itself, as the diagram case does.
      if ( adjust )
        adjust( s, layer );
      // Must come before redraw(), since the labels of that drawing are what callers inspect.
      s.writeToLayer( layer );
      mApp->setActiveLayer( layer );
      // A failed switch to editing returns null, which callers catch with QVERIFY. The layer is
      // already registered by then, and cleanup() removes it.
      if ( editable && !mApp->toggleEditing( layer ) )
        return nullptr;
      // The edit state has just changed, and tests look at the enabled state of the label actions
      // as soon as this function returns.
      mApp->activateDeactivateLayerRelatedActions( layer );
      redraw();
      return layer;
    }

    //! A quarter map unit per pixel from the origin.
    void redraw()
    {
      // Taking the extent from the output size keeps the scale the same whatever size the canvas
      // gets. An output of 800 by 600 pixels shows 200 by 150 units, and the point (50 40) lies
      // 200 pixels from the left and 160 from the bottom. Expected distances in the tests depend
      // on this quarter unit.
      const QSize size = canvas()->mapRenderer()->outputSize();
      canvas()->setExtent( SkrRectangle( 0, 0, size.width() * 0.25, size.height() * 0.25 ) );
      canvas()->refresh();
      // Without the wait, a caller could read the engine's labels while the new drawing is still
      // under way.
      canvas()->waitWhileRendering();
    }

    // Map point to viewport pixel. Rounding moves a point by up to half a pixel on each axis,
    // which is 0.125 map units at the scale set by redraw().
    QPoint pixel( const SkrPoint &p )
    {
      const SkrPoint px = canvas()->getCoordinateTransform()->transform( p );
      return QPoint( qRound( px.x() ), qRound( px.y() ) );
    }

    // Takes the midpoint of two opposite corners, which is the centre for a turned label as well
    // as a level one. Corners (40, 30) and (52, 34) give (46, 32).
    SkrPoint labelCentre( const SkrLabelPosition &label )
    {
      return SkrPoint( ( label.cornerPoints.at( 0 ).x() + label.cornerPoints.at( 2 ).x() ) / 2,
                       ( label.cornerPoints.at( 0 ).y() + label.cornerPoints.at( 2 ).y() ) / 2 );
    }

    // Builds the event by hand so that it reports the left button as held, which makes it a drag,
    // and can carry modifiers such as Ctrl. sendEvent() delivers directly, so the tool has handled
    // the move when this returns.
    void moveMouse( const QPoint &p, Qt::KeyboardModifiers modifiers = Qt::NoModifier )
    {
      QWidget *w = canvas()->viewport();
      QMouseEvent move( QEvent::MouseMove, p, w->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, modifiers );
      QApplication::sendEvent( w, &move );
    }

    QVariant value( SkrVectorLayer *layer, SkrFeatureId fid, const QString &field )
    {
      canvas()->stopRendering();
      SkrFeature f;
      if ( !layer->featureAtId( fid, f, false, true ) )
        return QVariant();
      return f.attribute( layer->fieldNameIndex( field ) );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
      mApp->resize( 1000, 800 );
      // Lets the resize and its layout events through before a test derives the map extent from
      // the canvas size.
      QCoreApplication::processEvents();
      QVERIFY( engine() );
    }

    // Qt Test calls this after every test function and every data row, also when one failed
    // halfway. It must therefore cope with a layer still in edit mode, a drawing in progress or a
    // label tool still active.
    void cleanup()
    {
      // Switching to panning puts the label tool aside before the layers it may refer to are
      // removed.
      mApp->pan();
      canvas()->stopRendering();
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        // The cast is null for layers that are not vector layers. Open edits are rolled back
        // first, so that no layer is removed with changes pending.
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void cleanupTestCase()
    {
      delete mApp;
      mApp = nullptr;
    }

    //! Each tool writes its data-defined columns in one named edit command, which undo takes back.
    void toolsWriteDataDefinedColumns_data()
    {
      // The row column holds attribute values in labelledLayer()'s column order. The fields column
      // names the attributes that undo must bring back, and command is the expected text on the
      // undo stack.
      QTest::addColumn<QString>( "tool" );
      QTest::addColumn<QVariantList>( "row" );
      QTest::addColumn<bool>( "expressionLabel" );
      QTest::addColumn<QString>( "command" );
      QTest::addColumn<QStringList>( "fields" );
      QTest::addColumn<bool>( "diagram" );

      // Stands for a NULL attribute. Rows with NULL in x and y have no stored position, so the
      // expected result of a move is worked out from the drawn label instead.
      const QVariant null;
      QTest::newRow( "move, no position yet" ) << "move" << QVariantList { QStringLiteral( "Alpha" ), null, null, null, null, null } << false
                                                << "Label moved" << QStringList { "x", "y" } << false;
      QTest::newRow( "move, stored position" ) << "move" << QVariantList { QStringLiteral( "Alpha" ), 40.0, 30.0, null, null, null } << false
          << "Label moved" << QStringList { "x", "y" } << false;
      // The expression makes the text longer than the name column alone, and hali asks for
      // centring, so the stored x has to be the middle of the text and not its left edge.
      QTest::newRow( "move, centred expression label" ) << "move" << QVariantList { QStringLiteral( "Alpha" ), null, null, null, QStringLiteral( "Center" ), null }
          << true << "Label moved" << QStringList { "x", "y" } << false;
      // The 3.0 goes into size, the single category of the pie, so that the chart has a value to
      // draw.
      QTest::newRow( "move, diagram" ) << "move" << QVariantList { QStringLiteral( "Alpha" ), null, null, null, null, 3.0 } << false
                                       << "Label moved" << QStringList { "x", "y" } << true;
      // Position is stored here because it serves as the pivot of the turn; rot is NULL, so the
      // turn starts from no stored rotation.
      QTest::newRow( "rotate" ) << "rotate" << QVariantList { QStringLiteral( "Alpha" ), 40.0, 30.0, null, null, null } << false
                                << "Label rotated" << QStringList { "rot" } << false;
      // The 10.0 in rot is what the dialog has to show before the test changes it to 33.
      QTest::newRow( "change properties" ) << "change" << QVariantList { QStringLiteral( "Alpha" ), 40.0, 30.0, 10.0, null, null } << false
                                           << "Label properties changed" << QStringList { "rot" } << false;
    }

    void toolsWriteDataDefinedColumns()
    {
      QFETCH( QString, tool );
      QFETCH( QVariantList, row );
      QFETCH( bool, expressionLabel );
      QFETCH( QString, command );
      QFETCH( QStringList, fields );
      QFETCH( bool, diagram );

      // The lambda runs inside labelledLayer() before the settings are written, so the first
      // drawing already shows the label or diagram that the data row asks for.
      SkrVectorLayer *layer = labelledLayer( { row }, { QStringLiteral( "POINT(50 40)" ) }, true, [expressionLabel, diagram]( SkrPalLayerSettings & s, SkrVectorLayer * l )
      {
        if ( diagram )
        {
          // a pie where the point is, its place in the x and y columns; no labels
          s.labelingEnabled = false;
          SkrDiagramSettings ds;
          // Indices and colours are parallel lists, one colour for one category column.
          ds.categoryIndices << l->fieldNameIndex( QStringLiteral( "size" ) );
          ds.categoryColors << QColor( 255, 0, 0 );
          ds.size = QSizeF( 8, 8 );
          SkrSingleCategoryDiagramRenderer *r = new SkrSingleCategoryDiagramRenderer();
          r->setDiagramSettings( ds );
          r->setDiagram( SkrDiagram::create( QStringLiteral( "Pie" ) ) );
          l->setDiagramRenderer( r );
          SkrDiagramLayerSettings placement;
          placement.placement = SkrDiagramLayerSettings::OverPoint;
          // The diagram uses the same x and y columns as the text labels, so the checks on these
          // fields and on undo serve both kinds.
          placement.xPosColumn = l->fieldNameIndex( QStringLiteral( "x" ) );
          placement.yPosColumn = l->fieldNameIndex( QStringLiteral( "y" ) );
          l->setDiagramLayerSettings( placement );
        }
        // Bound for every data row. Rows with NULL in hali then state no alignment of their own,
        // and the one with "Center" does.
        s.setDataDefinedProperty( SkrPalLayerSettings::PropHorizontalAlignment, l->fieldNameIndex( QStringLiteral( "hali" ) ) );
        if ( expressionLabel )
        {
          // With this flag set, fieldName is read as an expression, giving "Alpha and more" for
          // the name "Alpha".
          s.fieldIsExpression = true;
          s.fieldName = QStringLiteral( "name || ' and more'" );
        }
      } );
      QVERIFY( layer );
      QList<SkrLabelPosition> labels = engine()->lastLabels();
      QCOMPARE( labels.size(), 1 );
      // A copy of the label as drawn before the tool acts. The expected positions below are
      // measured from these old corners.
      const SkrLabelPosition label = labels.first();
      // Texts and diagrams come back in the same list; this flag tells them apart.
      QCOMPARE( label.isDiagram, diagram );
      const SkrFeatureId fid = label.featureId;

      QMap<QString, QVariant> before;
      for ( const QString &field : fields )
        before.insert( field, value( layer, fid, field ) );
      // Taken as a baseline, so the later check counts just what the tool adds.
      const int commands = layer->undoStack()->count();
      const SkrPoint centre = labelCentre( label );
      // The middle of the label is the safest place to hit it: rounding to a pixel cannot push the
      // press over an edge of a label of normal size.
      const QPoint start = pixel( centre );

      if ( tool == QLatin1String( "move" ) )
      {
        QVERIFY( mApp->findChild<QAction *>( QStringLiteral( "mActionMoveLabel" ) )->isEnabled() );
        mApp->moveLabel();
        // Pixel y grows downwards and map y upwards, so -12 pixels means a move up and a positive
        // change in y.
        const QPoint end = start + QPoint( 20, -12 );
        // Events go to the viewport, the widget that receives the mouse in a scroll area, and in
        // the order press, move, release that makes up a drag.
        QTest::mousePress( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, start );
        moveMouse( end );
        QTest::mouseRelease( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, end );
        // 20 and 12 pixels at a quarter unit each
        const double dx = 5.0;
        const double dy = 3.0;
        double expectedX = 0, expectedY = 0;
        // A stored position simply shifts by the drag: 40 and 30 become 45 and 33.
        if ( !row.at( 1 ).isNull() )
        {
          expectedX = row.at( 1 ).toDouble() + dx;
          expectedY = row.at( 2 ).toDouble() + dy;
        }
        else
        {
          // the anchor moves: the lower-left corner, the middle of a centred label, a diagram's centre
          const double offset = row.at( 4 ).toString() == QLatin1String( "Center" ) || diagram ? label.width / 2 : 0;
          // With corner 0 at x = 50 and a width of 12, a left-aligned label is expected at 50 + 0
          // + 5 = 55, and a centred one or a diagram at 50 + 6 + 5 = 61.
          expectedX = label.cornerPoints.at( 0 ).x() + offset + dx;
          // Centring a text affects x alone, so half the height is added for diagrams only.
          expectedY = label.cornerPoints.at( 0 ).y() + ( diagram ? label.height / 2 : 0 ) + dy;
        }
        // 0.26 is just over the 0.25 units of one pixel. A centred label gets a tenth of its width
        // instead, and that allowance applies to x; y keeps the narrow one.
        const double tolerance = row.at( 4 ).toString() == QLatin1String( "Center" ) ? label.width * 0.1 : 0.26;
        QVERIFY2( std::fabs( value( layer, fid, "x" ).toDouble() - expectedX ) <= tolerance,
                  qPrintable( QStringLiteral( "x %1, expected %2" ).arg( value( layer, fid, "x" ).toDouble() ).arg( expectedX ) ) );
        QVERIFY( std::fabs( value( layer, fid, "y" ).toDouble() - expectedY ) <= 0.26 );
      }
      else if ( tool == QLatin1String( "rotate" ) )
      {
        QVERIFY( mApp->findChild<QAction *>( QStringLiteral( "mActionRotateLabel" ) )->isEnabled() );
        mApp->rotateLabel();
        // the pivot is the data-defined point; the mouse turns 50 degrees counter-clockwise about it, Ctrl held
        const SkrPoint pivot( 40, 30 );
        // Converted back from the rounded pixel instead of using the exact centre, so the 50
        // degrees are measured from the point the tool is really given.
        const SkrPoint pressed = canvas()->getCoordinateTransform()->toMapCoordinates( start );
        // Fifty is not a multiple of 15, so the result shows that Ctrl snaps: 50 lies between 37.5
        // and 52.5 and becomes 45. The 2.5 degrees to the upper limit absorb the rounding to
        // pixels.
        const double a = 50 * M_PI / 180;
        const double rx = pressed.x() - pivot.x();
        const double ry = pressed.y() - pivot.y();
        // The usual rotation about a pivot, counter-clockwise because map y points up. An offset
        // of (8, 2) becomes about (3.61, 7.41), so the mouse goes to (43.61, 37.41).
        const SkrPoint turned( pivot.x() + rx * std::cos( a ) - ry * std::sin( a ), pivot.y() + rx * std::sin( a ) + ry * std::cos( a ) );
        QTest::mousePress( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, start );
        // Ctrl is held for the move and again for the release, so the snapped angle applies during
        // the drag and to the value written at its end.
        moveMouse( pixel( turned ), Qt::ControlModifier );
        QTest::mouseRelease( canvas()->viewport(), Qt::LeftButton, Qt::ControlModifier, pixel( turned ) );
        QCOMPARE( value( layer, fid, "rot" ).toDouble(), 45.0 );
      }
      else
      {
        QVERIFY( mApp->findChild<QAction *>( QStringLiteral( "mActionChangeLabelProperties" ) )->isEnabled() );
        mApp->changeLabelProperties();
        bool seen = false;
        // The click below does not return while the modal dialog is open. A timer queued
        // beforehand fires inside the dialog's own event loop and can work its widgets.
        QTimer::singleShot( 0, this, [&seen]()
        {
          SkrLabelPropertyDialog *d = qobject_cast<SkrLabelPropertyDialog *>( QApplication::activeModalWidget() );
          if ( !d )
            return;
          seen = true;
          // The checks on the spin box sit in the condition: if it is missing, disabled or shows
          // something other than 10, the value stays unset and the comparison with 33 fails later.
          QDoubleSpinBox *rotation = d->findChild<QDoubleSpinBox *>( QStringLiteral( "mRotationSpinBox" ) );
          // bound, so enabled, showing the attribute's value
          if ( rotation && rotation->isEnabled() && rotation->value() == 10.0 )
            rotation->setValue( 33 );
          // Closes the dialog as OK does, which ends its event loop and lets the mouse click
          // return.
          d->accept();
        } );
        QTest::mouseClick( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, start );
        // Guards against a click that missed the label and opened no dialog, in which case the
        // lambda would have found nothing to work on.
        QVERIFY( seen );
        QCOMPARE( value( layer, fid, "rot" ).toDouble(), 33.0 );
      }

      // one command with the tool's name; undo puts the values back
      QCOMPARE( layer->undoStack()->count(), commands + 1 );
      // The newest command is at count - 1. A move writes both x and y, yet the count may rise by
      // one only, so both writes must be grouped in one command.
      QCOMPARE( layer->undoStack()->text( layer->undoStack()->count() - 1 ), command );
      layer->undoStack()->undo();
      // Compared as QVariant and not as numbers, so a field that was NULL must be NULL again; a 0
      // would not do.
      for ( const QString &field : fields )
        QCOMPARE( value( layer, fid, field ), before.value( field ) );
    }

    //! The Labeling command, as a user reaches it: enabled by a current vector layer, its
    //! dialog and the engine settings behind it write the layer's and the engine's settings,
    //! and the map then draws the labels.
    void labelingCommandLabelsTheCurrentLayer()
    {
      SkrVectorLayer *layer = labelledLayer( { { QStringLiteral( "Omega" ), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() } },
      { QStringLiteral( "POINT(50 40)" ) }, false, []( SkrPalLayerSettings & s, SkrVectorLayer * )
      {
        // never labelled
        s = SkrPalLayerSettings();
      } );
      QVERIFY( layer );
      // Shows that the reset settings took effect: nothing is labelled until the dialog turns
      // labelling on.
      QVERIFY( engine()->lastLabels().isEmpty() );
      QAction *labeling = mApp->findChild<QAction *>( QStringLiteral( "mActionLabeling" ) );
      QVERIFY( labeling );
      QVERIFY( !mApp->waitingActionNames().contains( QStringLiteral( "mActionLabeling" ) ) );

      // it follows the current layer
      mApp->legend()->setCurrentItem( nullptr );
      QVERIFY( !mApp->activeLayer() );
      QVERIFY( !labeling->isEnabled() );
      QVERIFY( mApp->setActiveLayer( layer ) );
      QVERIFY( labeling->isEnabled() );

      // The engine belongs to the shared window. Its search method is put back after the check, so
      // later tests find it as it was.
      const SkrPalLabeling::Search searchBefore = engine()->searchMethod();
      bool layerDialog = false;
      bool engineDialog = false;
      // Two modal dialogs are nested here. This timer fires in the layer dialog's loop and queues
      // a second one before clicking the engine button. That click returns once the engine dialog
      // has closed, and then OK is pressed in the layer dialog. The locals captured by reference
      // stay alive because trigger() waits for all of this.
      QTimer::singleShot( 0, this, [&]()
      {
        SkrLabelingGui *d = qobject_cast<SkrLabelingGui *>( QApplication::activeModalWidget() );
        if ( !d )
          return;
        layerDialog = true;
        QCheckBox *enable = d->findChild<QCheckBox *>( QStringLiteral( "chkEnableLabeling" ) );
        if ( enable->isChecked() )
          return;
        // click() acts as the user does and emits the button's signals, so whatever the dialog
        // connects to them runs too.
        enable->click();
        QComboBox *field = d->findChild<QComboBox *>( QStringLiteral( "cboFieldName" ) );
        field->setCurrentIndex( field->findText( QStringLiteral( "name" ) ) );
        d->findChild<QRadioButton *>( QStringLiteral( "radOverPoint" ) )->setChecked( true );
        QTimer::singleShot( 0, this, [&]()
        {
          SkrLabelEngineConfigDialog *e = qobject_cast<SkrLabelEngineConfigDialog *>( QApplication::activeModalWidget() );
          if ( !e )
            return;
          engineDialog = true;
          // Positions in the search combo box match the enum values, so the enum constant serves
          // as the index; engineSettingsDialog() checks Falp against position 4.
          e->findChild<QComboBox *>( QStringLiteral( "cboSearchMethod" ) )->setCurrentIndex( SkrPalLabeling::Falp );
          e->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) )->button( QDialogButtonBox::Ok )->click();
        } );
        d->findChild<QPushButton *>( QStringLiteral( "btnEngineSettings" ) )->click();
        d->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) )->button( QDialogButtonBox::Ok )->click();
      } );
      labeling->trigger();
      QVERIFY( layerDialog );
      QVERIFY( engineDialog );
      QCOMPARE( engine()->searchMethod(), SkrPalLabeling::Falp );
      engine()->setSearchMethod( searchBefore );

      // A fresh object filled from the layer, so the checks see what was stored and not what the
      // dialog still shows.
      SkrPalLayerSettings stored;
      stored.readFromLayer( layer );
      QVERIFY( stored.labelingEnabled );
      QCOMPARE( stored.fieldName, QStringLiteral( "name" ) );
      QVERIFY( !stored.fieldIsExpression );
      QCOMPARE( stored.placement, int( SkrPalLayerSettings::PlaceOver ) );

      // Lets a drawing that is still running finish before redraw() sets a known extent and starts
      // its own.
      canvas()->waitWhileRendering();
      redraw();
      const QList<SkrLabelPosition> labels = engine()->lastLabels();
      QCOMPARE( labels.size(), 1 );
      QCOMPARE( labels.first().layerID, layer->id() );
    }

    void toolsLeaveReadOnlyLayersAndEmptyPlacesAlone()
    {
      SkrVectorLayer *layer = labelledLayer( { { QStringLiteral( "Beta" ), 40.0, 30.0, 5.0, QVariant(), QVariant() } }, { QStringLiteral( "POINT(50 40)" ) }, false );
      QVERIFY( layer );
      QCOMPARE( engine()->lastLabels().size(), 1 );
      // not editable: the label actions stay off
      for ( const char *name : { "mActionMoveLabel", "mActionRotateLabel", "mActionChangeLabelProperties" } )
        QVERIFY2( !mApp->findChild<QAction *>( QLatin1String( name ) )->isEnabled(), name );

      // a tool used anyway writes nothing; a press beside the label shows nothing
      SkrMapToolMoveLabel tool( canvas() );
      // The tool lives on the stack, so it has to be unset again before this function ends, or the
      // canvas would keep a pointer to a destroyed object.
      canvas()->setMapTool( &tool );
      // Pressed in the middle of the label, so a hit on the label is certain and it is the layer's
      // read-only state that must stop the write.
      const QPoint start = pixel( labelCentre( engine()->lastLabels().first() ) );
      QTest::mousePress( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, start );
      moveMouse( start + QPoint( 30, 30 ) );
      QTest::mouseRelease( canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint( 30, 30 ) );
      // The stored x is still 40. A drag of 30 pixels would have added 7.5 units had it been
      // written.
      QCOMPARE( value( layer, engine()->lastLabels().first().featureId, "x" ).toDouble(), 40.0 );
      QCOMPARE( layer->undoStack()->count(), 0 );
      canvas()->unsetMapTool( &tool );
    }

    void rotateToolAngles()
    {
      // snapping: 7.4 to 0, 7.5 to 15, 37.4 to 30, 37.5 to 45, 352.5 to 360
      const QList<QPair<double, int>> snaps { { 7.4, 0 }, { 7.5, 15 }, { 37.4, 30 }, { 37.5, 45 }, { 352.5, 360 } };
      // Halves go up: 7.5 is half a step and gives 15. The result is not wrapped, so 352.5 gives
      // 360 and not 0.
      for ( const auto &snap : snaps )
        QCOMPARE( SkrMapToolRotateLabel::snapTo15Degrees( snap.first ), snap.second );
      // The sense is reversed and the result brought into the range from 0 up to 360: 90 becomes
      // 270 and -90 becomes 90. Zero stays 0 and does not turn into 360.
      QCOMPARE( SkrMapToolRotateLabel::toCounterClockwiseDegrees( 90 ), 270.0 );
      QCOMPARE( SkrMapToolRotateLabel::toCounterClockwiseDegrees( -90 ), 90.0 );
      QCOMPARE( SkrMapToolRotateLabel::toCounterClockwiseDegrees( 0 ), 0.0 );
      // The point lies one unit right of the pivot (1, 1); a positive quarter turn puts it one
      // unit above, at (1, 2). The comparison needs a tolerance because the cosine of 90 degrees
      // is not exactly zero in floating point.
      const SkrPoint turned = SkrMapToolRotateLabel::rotatePoint( SkrPoint( 2, 1 ), SkrPoint( 1, 1 ), 90 );
      QVERIFY( std::fabs( turned.x() - 1 ) < 1e-12 && std::fabs( turned.y() - 2 ) < 1e-12 );
    }

    void layerSettingsDialogKeepsWhatItDoesNotShow()
    {
      SkrVectorLayer *layer = labelledLayer( { { QStringLiteral( "Gamma" ), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() } },
      { QStringLiteral( "POINT(50 40)" ) }, false, []( SkrPalLayerSettings & s, SkrVectorLayer * )
      {
        // buffer off, but a colour of its own; a binding to a field the provider does not list
        s.bufferSize = 0;
        // With size 0 the dialog shows the buffer as off. The colour differs from a usual default
        // so that losing it while collecting would show.
        s.bufferColor = QColor( 1, 2, 3 );
        s.placement = SkrPalLayerSettings::PlaceOver;
        s.distanceMapUnits = true;
        // 99 is beyond the layer's columns, so the combo box has no entry for it. The binding must
        // still come out of the dialog unchanged.
        s.setDataDefinedProperty( SkrPalLayerSettings::PropColor, 99 );
        // A minimum without a maximum does not count as a scale range: the group starts unchecked,
        // and collecting returns 0 for both.
        s.minScale = 1000;
        s.maxScale = 0;
        s.formattedNumbers = false;
      } );
      QVERIFY( layer );
      SkrLabelingGui dlg( engine(), layer, canvas(), mApp );
      QVERIFY( !dlg.findChild<QGroupBox *>( QStringLiteral( "chkBuffer" ) )->isChecked() );
      QVERIFY( !dlg.findChild<QGroupBox *>( QStringLiteral( "chkScaleBasedVisibility" ) )->isChecked() );
      // -1 means nothing selected, which differs from entry 0, the choice of no field. That
      // difference lets the dialog keep an unknown binding apart from one the user removed.
      QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "mColorAttributeComboBox" ) )->currentIndex(), -1 );
      // rotation is bound but x and y are: alignment and rotation are offered
      QVERIFY( dlg.findChild<QComboBox *>( QStringLiteral( "mRotationComboBox" ) )->isEnabled() );

      const SkrPalLayerSettings s = dlg.collectLayerSettings();
      QCOMPARE( s.bufferSize, 0.0 );
      QCOMPARE( s.bufferColor, QColor( 1, 2, 3 ) );
      QVERIFY( s.distanceMapUnits );
      // The fallback of -1 makes a lost binding differ from the expected 99.
      QCOMPARE( s.dataDefinedFields.value( SkrPalLayerSettings::PropColor, -1 ), 99 );
      QCOMPARE( s.minScale, 0 );
      QCOMPARE( s.maxScale, 0 );
      // Number formatting is off here, yet the plus sign option keeps the value it had in the
      // settings.
      QVERIFY( s.showPlusSign );
      QCOMPARE( s.placement, int( SkrPalLayerSettings::PlaceOver ) );
      QCOMPARE( s.fieldName, QStringLiteral( "name" ) );
      QVERIFY( !s.fieldIsExpression );

      // choosing no x field takes alignment and rotation away
      QComboBox *x = dlg.findChild<QComboBox *>( QStringLiteral( "mXCoordinateComboBox" ) );
      // Entry 0 stands for no field. Position needs both x and y, so losing one is enough to
      // disable what depends on it.
      x->setCurrentIndex( 0 );
      QVERIFY( !dlg.findChild<QComboBox *>( QStringLiteral( "mRotationComboBox" ) )->isEnabled() );
      const SkrPalLayerSettings without = dlg.collectLayerSettings();
      QVERIFY( !without.dataDefinedFields.contains( SkrPalLayerSettings::PropPositionX ) );
      // The rotation binding goes together with x, although the rotation combo box itself was not
      // touched.
      QVERIFY( !without.dataDefinedFields.contains( SkrPalLayerSettings::PropRotation ) );

      // an expression is a text that names no field
      QComboBox *field = dlg.findChild<QComboBox *>( QStringLiteral( "cboFieldName" ) );
      field->addItem( QStringLiteral( "name || '!'" ) );
      // The new text is the last entry. Whether it counts as an expression is decided by its not
      // being a field name; no separate switch is set.
      field->setCurrentIndex( field->count() - 1 );
      QVERIFY( dlg.collectLayerSettings().fieldIsExpression );

      // Apply writes into the layer
      dlg.apply();
      SkrPalLayerSettings stored;
      // Read back from the layer, because collecting from the dialog again would not prove that
      // apply() stored anything.
      stored.readFromLayer( layer );
      QCOMPARE( stored.fieldName, QStringLiteral( "name || '!'" ) );
      QVERIFY( stored.fieldIsExpression );
    }

    void layerSettingsDialogPlacements_data()
    {
      // Placement is given as the raw number kept in the settings. The same number can mean
      // different radio buttons: 2 is parallel for a line and perimeter for a polygon, so the
      // geometry type has to be part of the row.
      QTest::addColumn<int>( "geometry" );
      QTest::addColumn<int>( "placement" );
      // Declared unsigned, so the rows need 0u or a cast; QFETCH requires the same type as the
      // column.
      QTest::addColumn<unsigned int>( "flags" );
      QTest::addColumn<QString>( "radio" );
      QTest::addColumn<QString>( "options" );
      QTest::addColumn<bool>( "orientationDependent" );

      QTest::newRow( "point around" ) << int( wkbPoint ) << 0 << 0u << "radAroundPoint" << "pageOptionsPoint" << false;
      // Carries the map-oriented flag, so the orientation box must be off. The two rows after it
      // leave the flag out, and there the box must be on.
      QTest::newRow( "line curved, map oriented" ) << int( wkbLineString ) << 3 << unsigned( SkrPalLayerSettings::LineBelow | SkrPalLayerSettings::LineMapOriented )
          << "radLineCurved" << "pageOptionsLine" << false;
      QTest::newRow( "line parallel, line oriented" ) << int( wkbLineString ) << 2 << unsigned( SkrPalLayerSettings::LineOn ) << "radLineParallel" << "pageOptionsLine" << true;
      QTest::newRow( "polygon perimeter" ) << int( wkbPolygon ) << 2 << unsigned( SkrPalLayerSettings::LineAbove ) << "radPolygonPerimeter" << "pageOptionsLine" << true;
      QTest::newRow( "polygon free" ) << int( wkbPolygon ) << 5 << 0u << "radPolygonFree" << "pageOptionsEmpty" << false;
    }

    void layerSettingsDialogPlacements()
    {
      QFETCH( int, geometry );
      QFETCH( int, placement );
      QFETCH( unsigned int, flags );
      QFETCH( QString, radio );
      QFETCH( QString, options );
      QFETCH( bool, orientationDependent );

      // The shape has to suit the geometry type the file is created with; whatever is neither
      // point nor line gets the polygon.
      const QString wkt = geometry == wkbPoint ? QStringLiteral( "POINT(1 1)" ) : geometry == wkbLineString ? QStringLiteral( "LINESTRING(0 0,5 5)" )
                          : QStringLiteral( "POLYGON((0 0,5 0,5 5,0 5,0 0))" );
      const QString path = mDir.filePath( QStringLiteral( "placement%1.gpkg" ).arg( ++mFileCount ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "p" ), geometry, 4326, { { QStringLiteral( "name" ), OFTString } },
                                           { wkt }, { { QStringLiteral( "n" ) } }, &error ), qPrintable( error ) );
      // This layer is not added to the registry, so cleanup() does not see it. The smart pointer
      // frees it, and because the dialog is declared later it is destroyed first.
      std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( path, QStringLiteral( "p" ), QStringLiteral( "ogr" ), false ) );
      SkrPalLayerSettings s;
      s.labelingEnabled = true;
      s.fieldName = QStringLiteral( "name" );
      s.placement = placement;
      s.lineFlags = flags;
      // Set for every placement, although not every placement uses a distance; the last check
      // shows where it is dropped.
      s.distance = 1.5;
      s.writeToLayer( layer.get() );

      // Built without a canvas or a parent window, so the dialog has to work with both null.
      SkrLabelingGui dlg( engine(), layer.get(), nullptr, nullptr );
      QVERIFY( dlg.findChild<QRadioButton *>( radio )->isChecked() );
      QCOMPARE( dlg.findChild<QStackedWidget *>( QStringLiteral( "stackedOptions" ) )->currentWidget()->objectName(), options );
      // The box sits on the line options page, so its state is compared just for the rows that
      // show that page.
      if ( options == QLatin1String( "pageOptionsLine" ) )
        QCOMPARE( dlg.findChild<QCheckBox *>( QStringLiteral( "chkLineOrientationDependent" ) )->isChecked(), orientationDependent );
      // merging lines and direction symbols are for lines only
      QCOMPARE( dlg.findChild<QCheckBox *>( QStringLiteral( "chkMergeLines" ) )->isEnabled(), geometry == wkbLineString );

      const SkrPalLayerSettings collected = dlg.collectLayerSettings();
      QCOMPARE( collected.placement, placement );
      // Flags survive for the line placements 2 and 3 and come out as 0 otherwise. Distance also
      // survives for 0, so "polygon free" with placement 5 returns 0 flags and distance 0.0
      // although 1.5 was stored.
      QCOMPARE( collected.lineFlags, placement == 2 || placement == 3 ? flags : 0u );
      QCOMPARE( collected.distance, placement == 0 || placement == 2 || placement == 3 ? 1.5 : 0.0 );
    }

    void engineSettingsDialog()
    {
      // A local engine instead of the window's own, so these settings do not reach other tests.
      SkrPalLabeling lbl;
      lbl.setSearchMethod( SkrPalLabeling::Popmusic_Chain );
      // The order is point, line, polygon. The 2000 for lines is chosen above the spin box's
      // limit.
      lbl.setNumCandidatePositions( 4, 2000, 7 );
      lbl.setShowingAllLabels( true );
      {
        SkrLabelEngineConfigDialog dlg( &lbl );
        QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "cboSearchMethod" ) )->currentIndex(), 2 );
        QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "cboSearchMethod" ) )->itemText( 4 ), QStringLiteral( "FALP (fastest)" ) );
        // out of the spin box's range: clamped
        QCOMPARE( dlg.findChild<QSpinBox *>( QStringLiteral( "spinCandLine" ) )->value(), 999 );
        dlg.findChild<QComboBox *>( QStringLiteral( "cboSearchMethod" ) )->setCurrentIndex( 4 );
        dlg.findChild<QSpinBox *>( QStringLiteral( "spinCandPoint" ) )->setValue( 12 );
        dlg.findChild<QCheckBox *>( QStringLiteral( "chkShowCandidates" ) )->setChecked( true );
        // Every change above is thrown away here; the search method read after the block must
        // still be the one set at the start.
        dlg.reject();
      }
      // Cancel leaves the engine alone
      QCOMPARE( lbl.searchMethod(), SkrPalLabeling::Popmusic_Chain );
      {
        SkrLabelEngineConfigDialog dlg( &lbl );
        dlg.findChild<QComboBox *>( QStringLiteral( "cboSearchMethod" ) )->setCurrentIndex( 4 );
        dlg.findChild<QSpinBox *>( QStringLiteral( "spinCandPoint" ) )->setValue( 12 );
        dlg.findChild<QCheckBox *>( QStringLiteral( "chkShowCandidates" ) )->setChecked( true );
        dlg.findChild<QCheckBox *>( QStringLiteral( "chkShowAllLabels" ) )->setChecked( false );
        // Writes the widgets' values to the engine and closes the dialog as accepted, without
        // exec() having been called.
        dlg.onOK();
        QCOMPARE( dlg.result(), int( QDialog::Accepted ) );
      }
      // Filled through reference parameters by the call below.
      int point = 0, line = 0, polygon = 0;
      lbl.numCandidatePositions( point, line, polygon );
      QCOMPARE( lbl.searchMethod(), SkrPalLabeling::Falp );
      QCOMPARE( point, 12 );
      // The test did not touch this spin box, but accepting writes what it shows, so the stored
      // 2000 becomes 999. The polygon value was within range and stays 7.
      QCOMPARE( line, 999 );
      QCOMPARE( polygon, 7 );
      QVERIFY( lbl.isShowingCandidates() );
      QVERIFY( !lbl.isShowingAllLabels() );
    }

    void previewBufferWidth()
    {
      SkrLabelPreview preview;
      // Pairs of buffer width and expected whole pixels. A small width such as 0.2 is not zero and
      // still comes to no pixels.
      const QList<QPair<double, int>> widths { { 0.0, 0 }, { 0.2, 0 }, { 1.0, 3 }, { 2.0, 6 } };
      for ( const auto &w : widths )
      {
        preview.setSampleBuffer( w.first, Qt::white );
        QCOMPARE( preview.bufferPixels(), w.second );
      }
      // the sample draws: text and halo change the widget's pixels
      preview.setText( QStringLiteral( "Lorem Ipsum" ) );
      preview.resize( 200, 40 );
      QFont font;
      font.setPointSize( 14 );
      preview.setSampleFont( font );
      preview.setSampleColor( Qt::black );
      // The loop above left a white buffer of width 2.0 in place. Both pictures therefore have a
      // halo of the same width, and they differ in its colour.
      const QImage bare = preview.grab().toImage();
      preview.setSampleBuffer( 2.0, Qt::red );
      const QImage haloed = preview.grab().toImage();
      int red = 0;
      // Counts pixels that are strongly red, low in green and different from the first picture.
      // Each true condition adds 1 to the sum.
      for ( int y = 0; y < haloed.height(); ++y )
        for ( int x = 0; x < haloed.width(); ++x )
          red += haloed.pixelColor( x, y ).red() > 200 && haloed.pixelColor( x, y ).green() < 60 && bare.pixelColor( x, y ) != haloed.pixelColor( x, y );
      // Well above a stray pixel or two, without tying the test to the exact shape of the letters
      // in one font.
      QVERIFY( red > 50 );
    }

    void labelPropertyDialogRecordsRealEdits()
    {
      // "Cap" is deliberately not one of the alignments on offer. Alignment and colour are both
      // bound to this one column further down.
      SkrVectorLayer *layer = labelledLayer( { { QStringLiteral( "Delta" ), 40.0, 30.0, QVariant(), QStringLiteral( "Cap" ), QVariant() } },
      { QStringLiteral( "POINT(50 40)" ) }, true, []( SkrPalLayerSettings & s, SkrVectorLayer * l )
      {
        s.bufferColor = QColor( 10, 20, 30 );
        s.labelTextColor = QColor( 200, 0, 0 );
        s.setDataDefinedProperty( SkrPalLayerSettings::PropHorizontalAlignment, l->fieldNameIndex( QStringLiteral( "hali" ) ) );
        s.setDataDefinedProperty( SkrPalLayerSettings::PropColor, l->fieldNameIndex( QStringLiteral( "hali" ) ) );
      } );
      QVERIFY( layer );
      const SkrFeatureId fid = engine()->lastLabels().first().featureId;
      // Filling the widgets from the feature must not count as editing, or accepting an untouched
      // dialog would write values; the empty map below checks that.
      SkrLabelPropertyDialog d( layer->id(), fid, canvas()->mapRenderer() );
      // opening records nothing, the label's text included
      QVERIFY( d.changedValues().isEmpty() );
      QDoubleSpinBox *rotation = d.findChild<QDoubleSpinBox *>( QStringLiteral( "mRotationSpinBox" ) );
      QVERIFY( rotation->isEnabled() );
      // rot is NULL, which the spin box shows as 0. The dialog still records no change for it.
      QCOMPARE( rotation->value(), 0.0 );
      // Font size has no column bound to it, so there is nowhere to store a value and the box
      // stays disabled.
      QVERIFY( !d.findChild<QDoubleSpinBox *>( QStringLiteral( "mFontSizeSpinBox" ) )->isEnabled() );
      // an alignment text the list does not offer shows no choice
      QCOMPARE( d.findChild<QComboBox *>( QStringLiteral( "mHaliComboBox" ) )->currentIndex(), -1 );
      // the buffer colour starts from the buffer colour
      QCOMPARE( d.findChild<SkrColorButton *>( QStringLiteral( "mBufferColorButton" ) )->color(), QColor( 10, 20, 30 ) );

      rotation->setValue( 12.5 );
      d.findChild<QLineEdit *>( QStringLiteral( "mLabelTextLineEdit" ) )->setText( QStringLiteral( "Epsilon" ) );
      // two properties on one column: the later edit wins
      d.findChild<QComboBox *>( QStringLiteral( "mHaliComboBox" ) )->setCurrentIndex( 1 );
      // Keyed by field index, so properties that share a column have one entry between them. Three
      // columns were changed: rot, name and hali.
      const QMap<int, QVariant> changes = d.changedValues();
      QCOMPARE( changes.size(), 3 );
      QCOMPARE( changes.value( layer->fieldNameIndex( QStringLiteral( "rot" ) ) ).toDouble(), 12.5 );
      QCOMPARE( changes.value( layer->fieldNameIndex( QStringLiteral( "name" ) ) ).toString(), QStringLiteral( "Epsilon" ) );
      // The list shows "Center" at position 1, and the column receives that text, not the
      // position.
      QCOMPARE( changes.value( layer->fieldNameIndex( QStringLiteral( "hali" ) ) ).toString(), QStringLiteral( "Center" ) );

      // colours keep their transparency
      QCOMPARE( SkrLabelPropertyDialog::colorName( QColor( 255, 0, 0 ) ), QStringLiteral( "#ff0000" ) );
      // Alpha comes first when it is present: 128 is 80 in hexadecimal, giving #80ff0000. An
      // opaque colour leaves it out.
      QCOMPARE( SkrLabelPropertyDialog::colorName( QColor( 255, 0, 0, 128 ) ), QStringLiteral( "#80ff0000" ) );
    }

    void classicLabelPage()
    {
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String ) );
      fields.insert( 1, SkrField( QStringLiteral( "size" ), QVariant::Double ) );
      // The same name as field 0, to show what happens when fields are looked up by name.
      fields.insert( 2, SkrField( QStringLiteral( "name" ), QVariant::String ) );
      SkrLabel label( fields );
      SkrLabelAttributes *a = label.labelAttributes();
      a->setText( QStringLiteral( "default" ) );
      // Has a fraction, so a page that kept whole degrees only would fail the comparison below.
      a->setAngle( 45.9 );
      a->setAlignment( Qt::AlignRight | Qt::AlignTop );
      a->setSize( 9.5, SkrLabelAttributes::MapUnits );
      // Bound to the second field called "name". The page finds fields by name, so it selects the
      // first, and apply() then moves the binding from 2 to 0.
      label.setLabelField( SkrLabel::Text, 2 );
      label.setLabelField( SkrLabel::Size, 1 );
      // a field the layer no longer has
      label.setLabelField( SkrLabel::Angle, 7 );
      label.setScaleBasedVisibility( true );
      label.setMinScale( 250 );
      label.setMaxScale( 50000 );

      SkrLabelDialog page( &label );
      // Created after the page, so signals from its construction are not counted. The check at the
      // end expects none from init() or apply() either.
      QSignalSpy sourceSet( &page, &SkrLabelDialog::labelSourceSet );
      QDoubleSpinBox *angle = page.findChild<QDoubleSpinBox *>( QStringLiteral( "spinAngle" ) );
      QCOMPARE( angle->value(), 45.9 );
      // Right and top alignment put the text's upper right corner on the point, so the label lies
      // below and to the left of it.
      QVERIFY( page.findChild<QRadioButton *>( QStringLiteral( "radioBelowLeft" ) )->isChecked() );
      QCOMPARE( page.findChild<QComboBox *>( QStringLiteral( "cboFontSizeUnits" ) )->currentIndex(), 1 );
      // two fields of one name: the first
      QCOMPARE( page.findChild<QComboBox *>( QStringLiteral( "cboLabelField" ) )->currentIndex(), 1 );
      // Position 0 is the empty entry for no field, so field 0 sits at position 1. Index 7 is not
      // in the field map and falls back to the empty entry.
      QCOMPARE( page.findChild<QComboBox *>( QStringLiteral( "cboAngleField" ) )->currentIndex(), 0 );
      QCOMPARE( page.layerFieldIndex( QStringLiteral( "name" ) ), 0 );
      // A name that is not in the list gives position 0 as well, the entry for no field.
      QCOMPARE( SkrLabelDialog::fieldListPosition( QStringLiteral( "none" ), { QString(), QStringLiteral( "a" ) } ), 0 );

      // the scale fields take numbers from 0 up to the largest single-precision value only,
      // and running init() again adds no second validator
      page.init();
      // Counted after the second init(), then compared again after a third, so validators piling
      // up with each call would show.
      const int validators = page.findChildren<QValidator *>().size();
      for ( const char *name : { "leMinimumScale", "leMaximumScale" } )
      {
        QLineEdit *edit = page.findChild<QLineEdit *>( QLatin1String( name ) );
        const QDoubleValidator *validator = qobject_cast<const QDoubleValidator *>( edit->validator() );
        QVERIFY2( validator, name );
        QCOMPARE( validator->bottom(), 0.0 );
        // The label holds its scales in single precision, and a larger number could not be stored
        // there.
        QCOMPARE( validator->top(), double( std::numeric_limits<float>::max() ) );
        const QList<QPair<QString, QValidator::State>> texts
        {
          { QStringLiteral( "25000" ), QValidator::Acceptable }, { QStringLiteral( "0.125" ), QValidator::Acceptable },
          { QStringLiteral( "-5" ), QValidator::Invalid }, { QStringLiteral( "scale" ), QValidator::Invalid },
        };
        for ( const auto &text : texts )
        {
          // validate() takes its text by non-const reference and may change it, so it gets a copy.
          QString input = text.first;
          int position = 0;
          QVERIFY2( validator->validate( input, position ) == text.second, qPrintable( QStringLiteral( "%1: %2" ).arg( QLatin1String( name ), text.first ) ) );
        }
      }
      page.init();
      QCOMPARE( page.findChildren<QValidator *>().size(), validators );

      // An empty scale field must be stored as 0, replacing the 250 set earlier.
      page.findChild<QLineEdit *>( QStringLiteral( "leMinimumScale" ) )->clear();
      // A negative angle stands for automatic, as angleIsAuto() shows after apply(). Setting 12.75
      // afterwards turns that off again.
      angle->setValue( -1 );
      page.apply();
      QCOMPARE( label.labelField( SkrLabel::Text ), QStringLiteral( "name" ) );
      QCOMPARE( label.labelFieldIndex( SkrLabel::Text ), 0 );
      // The missing field was shown as no field, so applying clears the binding from 7 to -1.
      QCOMPARE( label.labelFieldIndex( SkrLabel::Angle ), -1 );
      QCOMPARE( label.labelFieldIndex( SkrLabel::Size ), 1 );
      QVERIFY( a->angleIsAuto() );
      QCOMPARE( a->alignment(), int( Qt::AlignRight | Qt::AlignTop ) );
      QCOMPARE( label.minScale(), 0.0f );
      QCOMPARE( label.maxScale(), 50000.0f );
      QCOMPARE( a->sizeType(), int( SkrLabelAttributes::MapUnits ) );

      angle->setValue( 12.75 );
      page.apply();
      QVERIFY( !a->angleIsAuto() );
      QCOMPARE( a->angle(), 12.75 );
      QCOMPARE( sourceSet.count(), 0 );
    }

    void layerPropertiesShowTheClassicLabels()
    {
      SkrVectorLayer *layer = labelledLayer( { { QStringLiteral( "Zeta" ), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() } },
      { QStringLiteral( "POINT(50 40)" ) }, false );
      QVERIFY( layer );
      layer->label()->setLabelField( SkrLabel::Text, layer->fieldNameIndex( QStringLiteral( "name" ) ) );
      // labelledLayer() has switched on the engine's labelling, yet this is still false: the
      // classic labels have a switch of their own.
      QVERIFY( !layer->hasLabelsEnabled() );
      bool shownUnchecked = false;
      bool pageShown = false;
      // Queued before the properties dialog opens and run in its event loop; openLayerProperties()
      // returns after OK is clicked here.
      QTimer::singleShot( 0, this, [&]()
      {
        QDialog *d = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
        if ( !d )
          return;
        QCheckBox *box = d->findChild<QCheckBox *>( QStringLiteral( "labelCheckBox" ) );
        shownUnchecked = box && !box->isChecked();
        // Looked up by type alone, so it finds the label page wherever it is nested in the dialog.
        SkrLabelDialog *page = d->findChild<SkrLabelDialog *>();
        pageShown = page && page->findChild<QComboBox *>( QStringLiteral( "cboLabelField" ) )->currentText() == QLatin1String( "name" );
        box->click();
        d->findChild<QLineEdit *>( QStringLiteral( "leDefaultLabel" ) )->setText( QStringLiteral( "fallback" ) );
        d->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) )->button( QDialogButtonBox::Ok )->click();
      } );
      mApp->openLayerProperties( layer );
      QVERIFY( shownUnchecked );
      QVERIFY( pageShown );
      QVERIFY( layer->hasLabelsEnabled() );
      QCOMPARE( layer->label()->labelAttributes()->text(), QStringLiteral( "fallback" ) );
    }
};

// The include that follows pulls in the moc output. A Q_OBJECT class declared in a .cpp file needs
// it, or its meta-object and test slots would be undefined.
SKERRY_TEST_MAIN( TestSkrLabeling )
#include "testskrlabeling.moc"
