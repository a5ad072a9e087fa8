#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrcolorrampcombobox.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendererv2propertiesdialog.h"
#include "skrrendererrulepropsdialog.h"
#include "skrrendererv2widget.h"
#include "skrrulebasedrendererv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsinglesymbolrendererv2widget.h"
#include "skrstylev2.h"
#include "skrstylev2managerdialog.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbollayerv2widget.h"
#include "skrsymbolv2propertiesdialog.h"
#include "skrsymbolv2selectordialog.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTreeWidget>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>

/**
 * The style editor of the new symbology: the renderer chooser with its editors, the
 * symbol selector over a style library, the symbol-layer editors and the colour-ramp
 * chooser.
 */
class TestSkrStyleEditor : public QObject
{
    Q_OBJECT

  private:
    //! A memory point layer with a text field "kind" (a, b, a) and a number field "size".
    static SkrVectorLayer *points()
    {
      SkrVectorLayer *l = new SkrVectorLayer( QStringLiteral( "Point?field=kind:string&field=size:double" ), QStringLiteral( "points" ),
                                              QStringLiteral( "memory" ), false );
      if ( !l->isValid() )
        return l;
      SkrFeatureList features;
      const QStringList kinds { "a", "b", "a" };
      for ( int i = 0; i < kinds.size(); ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 1)" ).arg( i ) ) );
        SkrAttributeMap values;
        values.insert( 0, kinds.at( i ) );
        values.insert( 1, i * 1.5 );
        f.setAttributeMap( values );
        features << f;
      }
      l->dataProvider()->addFeatures( features );
      l->updateExtents();
      return l;
    }

    template<class T> static T *child( QObject *parent, const char *name )
    {
      return parent->findChild<T *>( QLatin1String( name ) );
    }

  private slots:
    // The style manager: items listed, added, edited, renamed, removed; import and export of
    // style files; the library written when the manager closes.
    void styleManager()
    {
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const QString libraryPath = dir.filePath( QStringLiteral( "library.xml" ) );
      SkrStyleV2 library;
      library.addSymbol( QStringLiteral( "dot" ), SkrSymbolV2::defaultSymbol( Skerry::Point ) );
      library.addSymbol( QStringLiteral( "road" ), SkrSymbolV2::defaultSymbol( Skerry::Line ) );
      library.addColorRamp( QStringLiteral( "blues" ), new SkrVectorGradientColorRampV2( Qt::white, Qt::blue ) );
      QVERIFY( library.save( libraryPath ) );

      // answers the modal dialogs that open next, one function each
      QList<std::function<void( QWidget * )>> answers;
      QTimer answerer;
      answerer.setInterval( 10 );
      QObject::connect( &answerer, &QTimer::timeout, [&answers]
      {
        QWidget *w = QApplication::activeModalWidget();
        if ( !w || answers.isEmpty() || w->property( "answered" ).toBool() )
          return;
        w->setProperty( "answered", true );
        answers.takeFirst()( w );
      } );
      answerer.start();
      auto accept = []( QWidget * w ) { static_cast<QDialog *>( w )->accept(); };
      auto chooseText = []( const QString & text )
      {
        return [text]( QWidget * w )
        {
          QInputDialog *input = qobject_cast<QInputDialog *>( w );
          QVERIFY( input );
          input->setTextValue( text );
          input->accept();
        };
      };

      {
        SkrStyleV2ManagerDialog manager( &library );
        QListWidget *symbols = manager.findChild<QListWidget *>( QStringLiteral( "listSymbols" ) );
        QListWidget *ramps = manager.findChild<QListWidget *>( QStringLiteral( "listColorRamps" ) );
        QCOMPARE( symbols->count(), 2 );
        QCOMPARE( ramps->count(), 1 );
        QVERIFY( !symbols->item( 0 )->icon().isNull() );

        // add a line symbol: its kind, the symbol editor, then its name
        manager.setCurrentItemType( SkrStyleV2ManagerDialog::Symbols );
        answers << chooseText( QStringLiteral( "Line" ) ) << accept << chooseText( QStringLiteral( "river" ) );
        manager.addItem();
        QVERIFY( answers.isEmpty() );
        QCOMPARE( library.symbolNames(), QStringList( { "dot", "river", "road" } ) );
        std::unique_ptr<SkrSymbolV2> river( library.symbol( QStringLiteral( "river" ) ) );
        QCOMPARE( river->type(), SkrSymbolV2::Line );

        // renaming: to a free name; a taken name is refused and the list keeps the old one
        QVERIFY( manager.renameItem( QStringLiteral( "river" ), QStringLiteral( "stream" ) ) );
        QCOMPARE( library.symbolNames(), QStringList( { "dot", "road", "stream" } ) );
        answers << accept;   // the refusal's message
        QVERIFY( !manager.renameItem( QStringLiteral( "stream" ), QStringLiteral( "dot" ) ) );
        QCOMPARE( library.symbolNames(), QStringList( { "dot", "road", "stream" } ) );
        // renaming in the list itself goes to the library too
        QVERIFY( manager.selectItem( QStringLiteral( "road" ) ) );
        symbols->currentItem()->setText( QStringLiteral( "highway" ) );
        QCOMPARE( library.symbolNames(), QStringList( { "dot", "highway", "stream" } ) );

        // removing
        QVERIFY( manager.selectItem( QStringLiteral( "dot" ) ) );
        QCOMPARE( manager.currentItemName(), QStringLiteral( "dot" ) );
        manager.removeItem();
        QCOMPARE( library.symbolNames(), QStringList( { "highway", "stream" } ) );

        // editing a colour ramp replaces it under its name
        manager.setCurrentItemType( SkrStyleV2ManagerDialog::ColorRamps );
        QVERIFY( manager.selectItem( QStringLiteral( "blues" ) ) );
        answers << accept;
        manager.editItem();
        QCOMPARE( library.colorRampNames(), QStringList( { "blues" } ) );

        // export writes a copy; import adds a file's items, numbering taken names
        const QString exported = dir.filePath( QStringLiteral( "exported.xml" ) );
        QString error;
        QVERIFY2( manager.exportItems( exported, &error ), qPrintable( error ) );
        QCOMPARE( library.fileName(), libraryPath );
        QVERIFY2( manager.importItems( exported, &error ), qPrintable( error ) );
        QCOMPARE( library.symbolNames(), QStringList( { "highway", "highway 2", "stream", "stream 2" } ) );
        QCOMPARE( library.colorRampNames(), QStringList( { "blues", "blues 2" } ) );
        QCOMPARE( ramps->count(), 2 );
        // a file that is no style: refused with the reason, the library unchanged
        const QString broken = dir.filePath( QStringLiteral( "broken.xml" ) );
        QFile f( broken );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( "<not a style" );
        f.close();
        QVERIFY( !manager.importItems( broken, &error ) );
        QVERIFY( !error.isEmpty() );
        QCOMPARE( library.symbolCount(), 4 );
        QVERIFY( manager.isModified() );
        manager.reject();
        QVERIFY( !manager.isModified() );
      }

      // closing wrote the library to its file
      SkrStyleV2 reread;
      QVERIFY( reread.load( libraryPath ) );
      QCOMPARE( reread.symbolNames(), QStringList( { "highway", "highway 2", "stream", "stream 2" } ) );
      QCOMPARE( reread.colorRampNames(), QStringList( { "blues", "blues 2" } ) );
    }

    // A style file imported into the library names pictures as a layer's style file does:
    // from its folder (and the SVG folders), not from elsewhere, unless it is trusted.
    void importedStyleNamesPicturesInItsFolder()
    {
      QTemporaryDir styleDir;
      QTemporaryDir elsewhere;
      QVERIFY( styleDir.isValid() && elsewhere.isValid() );
      const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>";
      const QString inside = styleDir.filePath( QStringLiteral( "inside.svg" ) );
      const QString outside = elsewhere.filePath( QStringLiteral( "outside.svg" ) );
      for ( const QString &path : { inside, outside } )
      {
        QFile f( path );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( svg );
      }
      const QString stylePath = styleDir.filePath( QStringLiteral( "gift.xml" ) );
      {
        // written by the user's own code: both pictures are read from anywhere
        SkrStyleV2 gift;
        gift.addSymbol( QStringLiteral( "near" ), new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( inside ) ) );
        gift.addSymbol( QStringLiteral( "far" ), new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSvgMarkerSymbolLayerV2( outside ) ) );
        QVERIFY( gift.save( stylePath ) );
      }

      SkrStyleV2 library;
      SkrStyleV2ManagerDialog manager( &library );
      QString error;
      QVERIFY2( manager.importItems( stylePath, &error ), qPrintable( error ) );
      for ( const auto &row : { qMakePair( QStringLiteral( "near" ), true ), qMakePair( QStringLiteral( "far" ), false ) } )
      {
        const SkrSymbolV2 *symbol = library.symbolRef( row.first );
        QVERIFY2( symbol, qPrintable( row.first ) );
        const SkrSvgMarkerSymbolLayerV2 *layer = dynamic_cast<const SkrSvgMarkerSymbolLayerV2 *>( symbol->symbolLayer( 0 ) );
        QVERIFY2( layer, qPrintable( row.first ) );
        QVERIFY( layer->picturePlace().isConfined() );
        QCOMPARE( layer->picturePlace().allows( layer->path() ), row.second );
      }
    }

    // Trying renderer types keeps each editor's work; the layer changes only with apply().
    void rendererChooser()
    {
      std::unique_ptr<SkrVectorLayer> layer( points() );
      QVERIFY( layer->isValid() );
      SkrSymbolV2 *marker = SkrSymbolV2::defaultSymbol( Skerry::Point );
      marker->setColor( QColor( 10, 200, 30 ) );
      layer->setRendererV2( new SkrSingleSymbolRendererV2( marker ) );
      SkrStyleV2 style;

      SkrRendererV2PropertiesDialog dialog( layer.get(), &style );
      QCOMPARE( dialog.currentRendererName(), QStringLiteral( "singleSymbol" ) );
      SkrRendererV2Widget *single = dialog.currentRendererWidget();
      QVERIFY( single );

      QVERIFY( dialog.setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) );
      SkrRendererV2Widget *categorized = dialog.currentRendererWidget();
      QVERIFY( categorized && categorized != single );
      // the new editor starts from the symbol shown before
      SkrCategorizedSymbolRendererV2 *cr = static_cast<SkrCategorizedSymbolRendererV2 *>( categorized->renderer() );
      QCOMPARE( cr->sourceSymbol()->color(), QColor( 10, 200, 30 ) );
      child<QComboBox>( categorized, "cboCategorizedColumn" )->setCurrentIndex( 0 );
      child<QPushButton>( categorized, "btnAddCategories" )->click();
      QCOMPARE( cr->categories().size(), 2 );
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "singleSymbol" ) );

      // back and forth: the categories are still there
      QVERIFY( dialog.setCurrentRendererName( QStringLiteral( "singleSymbol" ) ) );
      QCOMPARE( dialog.currentRendererWidget(), single );
      QVERIFY( dialog.setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) );
      QCOMPARE( dialog.currentRendererWidget(), categorized );

      dialog.apply();
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "categorizedSymbol" ) );
      // the layer has its own copy
      QVERIFY( layer->rendererV2() != categorized->renderer() );
      QCOMPARE( static_cast<SkrCategorizedSymbolRendererV2 *>( layer->rendererV2() )->categories().size(), 2 );

      // a layer without geometries has nothing to style
      std::unique_ptr<SkrVectorLayer> table( new SkrVectorLayer( QStringLiteral( "?field=a:integer" ), QStringLiteral( "table" ),
                                             QStringLiteral( "memory" ), false ) );
      SkrRendererV2PropertiesDialog none( table.get(), &style );
      QVERIFY( !none.currentRendererWidget() );
      QVERIFY( !none.setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) );
      none.apply();
      QVERIFY( !table->rendererV2() );
    }

    // The rule-based page: the rule tree, the rule dialog (a filter that does not parse is
    // refused) and removal; the layer changes only with apply().
    void ruleBasedEditor()
    {
      std::unique_ptr<SkrVectorLayer> layer( points() );
      QVERIFY( layer->isValid() );
      SkrSymbolV2 *marker = SkrSymbolV2::defaultSymbol( Skerry::Point );
      marker->setColor( QColor( 10, 200, 30 ) );
      layer->setRendererV2( new SkrSingleSymbolRendererV2( marker ) );
      SkrStyleV2 style;

      SkrRendererV2PropertiesDialog dialog( layer.get(), &style );
      QVERIFY( dialog.setCurrentRendererName( QStringLiteral( "RuleRenderer" ) ) );
      SkrRendererV2Widget *page = dialog.currentRendererWidget();
      QVERIFY( page );
      SkrRuleBasedRendererV2 *r = static_cast<SkrRuleBasedRendererV2 *>( page->renderer() );
      // it starts with one rule drawing everything with the symbol shown before
      QCOMPARE( r->rootRule()->children().size(), 1 );
      QCOMPARE( r->rootRule()->children().first()->symbol()->color(), QColor( 10, 200, 30 ) );
      QTreeWidget *tree = child<QTreeWidget>( page, "viewRules" );
      QCOMPARE( tree->topLevelItemCount(), 1 );

      // The rule dialog takes a filter only once it parses.
      SkrRuleBasedRendererV2::Rule *rule = r->rootRule()->children().first();
      {
        SkrRendererRulePropsDialog dlg( rule, layer.get(), &style );
        child<QLineEdit>( &dlg, "editFilter" )->setText( QStringLiteral( "kind = = 'a'" ) );
        SkrModalCloser closer( QMessageBox::Ok );
        dlg.accept();
        QCOMPARE( closer.count(), 1 );
        QVERIFY( dlg.result() != QDialog::Accepted );
        QVERIFY( rule->filterExpression().isEmpty() );

        child<QLineEdit>( &dlg, "editFilter" )->setText( QStringLiteral( "kind = 'a'" ) );
        child<QLineEdit>( &dlg, "editLabel" )->setText( QStringLiteral( "only a" ) );
        child<QGroupBox>( &dlg, "groupScale" )->setChecked( true );
        child<QSpinBox>( &dlg, "spinMinScale" )->setValue( 1000 );
        child<QSpinBox>( &dlg, "spinMaxScale" )->setValue( 500 );
        dlg.accept(); // minimum above maximum: refused
        QCOMPARE( closer.count(), 2 );
        child<QSpinBox>( &dlg, "spinMaxScale" )->setValue( 50000 );
        dlg.accept();
        QCOMPARE( dlg.result(), int( QDialog::Accepted ) );
      }
      QCOMPARE( rule->filterExpression(), QStringLiteral( "kind = 'a'" ) );
      QCOMPARE( rule->label(), QStringLiteral( "only a" ) );
      QCOMPARE( rule->scaleMinDenom(), 1000 );
      QCOMPARE( rule->scaleMaxDenom(), 50000 );

      QString error;
      QVERIFY( SkrRendererRulePropsDialog::checkFilter( QStringLiteral( " else " ), error ) );
      QVERIFY( SkrRendererRulePropsDialog::checkFilter( QString(), error ) );
      QVERIFY( !SkrRendererRulePropsDialog::checkFilter( QStringLiteral( "(kind" ), error ) );
      QVERIFY( !error.isEmpty() );

      // Apply gives the layer a copy.
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "singleSymbol" ) );
      dialog.apply();
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "RuleRenderer" ) );
      QVERIFY( layer->rendererV2() != r );

      // Removing the selected rule empties the tree; a reopened page shows the layer's rules.
      tree->setCurrentItem( tree->topLevelItem( 0 ) );
      tree->topLevelItem( 0 )->setSelected( true );
      child<QPushButton>( page, "btnRemoveRule" )->click();
      QCOMPARE( tree->topLevelItemCount(), 0 );
      QVERIFY( r->rootRule()->children().isEmpty() );
      SkrRendererV2PropertiesDialog again( layer.get(), &style );
      QCOMPARE( again.currentRendererName(), QStringLiteral( "RuleRenderer" ) );
      QCOMPARE( child<QTreeWidget>( again.currentRendererWidget(), "viewRules" )->topLevelItem( 0 )->text( 1 ), QStringLiteral( "kind = 'a'" ) );
    }

    // The symbol selector changes its symbol in place: settings of the whole symbol and library symbols.
    void symbolSelector()
    {
      SkrStyleV2 style;
      SkrMarkerSymbolV2 *star = new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
          << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "star" ), QColor( 1, 2, 3 ) )
          << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "circle" ), QColor( 4, 5, 6 ) ) );
      QVERIFY( style.addSymbol( QStringLiteral( "two stars" ), star ) );
      QVERIFY( style.addSymbol( QStringLiteral( "a line" ), SkrSymbolV2::defaultSymbol( Skerry::Line ) ) );

      std::unique_ptr<SkrSymbolV2> symbol( SkrSymbolV2::defaultSymbol( Skerry::Point ) );
      SkrSymbolV2SelectorDialog dlg( symbol.get(), &style, nullptr );
      QSignalSpy modified( &dlg, &SkrSymbolV2SelectorDialog::symbolModified );
      // only symbols of the same kind are offered
      QListWidget *library = child<QListWidget>( &dlg, "viewSymbols" );
      QCOMPARE( library->count(), 1 );

      child<QDoubleSpinBox>( &dlg, "spinSize" )->setValue( 7.5 );
      QCOMPARE( static_cast<SkrMarkerSymbolV2 *>( symbol.get() )->size(), 7.5 );
      child<SkrColorButton>( &dlg, "btnColor" )->setColor( QColor( 9, 8, 7 ) );
      QCOMPARE( symbol->color(), QColor( 9, 8, 7 ) );

      dlg.setSymbolFromStyle( QStringLiteral( "two stars" ) );
      QCOMPARE( symbol->symbolLayerCount(), 2 );
      QCOMPARE( symbol->color(), QColor( 1, 2, 3 ) );
      QCOMPARE( modified.count(), 3 );
      // a library symbol of another kind leaves it alone
      dlg.setSymbolFromStyle( QStringLiteral( "a line" ) );
      QCOMPARE( symbol->symbolLayerCount(), 2 );
    }

    // The layers of a symbol: added, retyped, moved, locked and removed, never below one layer.
    void symbolLayers()
    {
      std::unique_ptr<SkrSymbolV2> symbol( SkrSymbolV2::defaultSymbol( Skerry::Point ) );
      SkrSymbolV2PropertiesDialog dlg( symbol.get(), nullptr );
      QToolButton *remove = child<QToolButton>( &dlg, "btnRemoveLayer" );
      QVERIFY( !remove->isEnabled() );
      dlg.removeLayer();
      QCOMPARE( symbol->symbolLayerCount(), 1 );

      dlg.addLayer();
      QCOMPARE( symbol->symbolLayerCount(), 2 );
      QCOMPARE( dlg.currentLayerIndex(), 1 );
      QVERIFY( remove->isEnabled() );

      // a new type for the top layer
      QComboBox *type = child<QComboBox>( &dlg, "cboLayerType" );
      type->setCurrentIndex( type->findData( QStringLiteral( "FontMarker" ) ) );
      QMetaObject::invokeMethod( type, "activated", Q_ARG( int, type->currentIndex() ) );
      QCOMPARE( symbol->symbolLayer( 1 )->layerType(), QStringLiteral( "FontMarker" ) );
      QVERIFY( dlg.currentLayerWidget() );
      QCOMPARE( dlg.currentLayerWidget()->symbolLayer(), symbol->symbolLayer( 1 ) );

      dlg.moveLayerDown();
      QCOMPARE( symbol->symbolLayer( 0 )->layerType(), QStringLiteral( "FontMarker" ) );
      QCOMPARE( dlg.currentLayerIndex(), 0 );
      dlg.lockLayer( true );
      QVERIFY( symbol->symbolLayer( 0 )->isLocked() );
      symbol->setColor( QColor( 1, 1, 1 ) );
      QVERIFY( symbol->symbolLayer( 0 )->color() != QColor( 1, 1, 1 ) );

      dlg.removeLayer();
      QCOMPARE( symbol->symbolLayerCount(), 1 );
      QCOMPARE( symbol->symbolLayer( 0 )->layerType(), QStringLiteral( "SimpleMarker" ) );
    }

    // Every built-in symbol-layer type has an editor that takes its layers and changes them.
    void symbolLayerEditors_data()
    {
      QTest::addColumn<QString>( "type" );
      const QStringList types { "SimpleLine", "MarkerLine", "SimpleMarker", "SvgMarker", "FontMarker", "VectorField", "SimpleFill", "SVGFill" };
      for ( const QString &t : types )
        QTest::newRow( qPrintable( t ) ) << t;
    }

    void symbolLayerEditors()
    {
      QFETCH( QString, type );
      SkrSymbolLayerV2Widget::registerBuiltInWidgets();
      SkrSymbolLayerV2Registry *registry = SkrSymbolLayerV2Registry::instance();
      std::unique_ptr<SkrSymbolLayerV2> layer( registry->createSymbolLayer( type ) );
      QVERIFY( layer );
      std::unique_ptr<SkrSymbolLayerV2Widget> editor( registry->symbolLayerMetadata( type )->createSymbolLayerWidget( nullptr ) );
      QVERIFY( editor );
      editor->setSymbolLayer( layer.get() );
      QCOMPARE( editor->symbolLayer(), layer.get() );

      // a spin box of the editor reaches the layer and says so
      QSignalSpy changed( editor.get(), &SkrSymbolLayerV2Widget::changed );
      const SkrStringMap before = layer->properties();
      QList<QDoubleSpinBox *> spins = editor->findChildren<QDoubleSpinBox *>();
      QVERIFY( !spins.isEmpty() );
      QDoubleSpinBox *spin = spins.first();
      spin->setValue( spin->value() + 1.25 );
      QVERIFY( changed.count() >= 1 );
      QVERIFY( layer->properties() != before );

      // a layer of another type is not taken
      std::unique_ptr<SkrSymbolLayerV2> other( registry->createSymbolLayer( type == QLatin1String( "SimpleLine" ) ? QStringLiteral( "SimpleFill" )
          : QStringLiteral( "SimpleLine" ) ) );
      editor->setSymbolLayer( other.get() );
      QCOMPARE( editor->symbolLayer(), layer.get() );
    }

    // The ramp chooser hands out copies of the library's ramps, a renderer's own ramp first.
    void colorRampChooser()
    {
      SkrStyleV2 style;
      QVERIFY( style.addColorRamp( QStringLiteral( "greens" ), new SkrVectorGradientColorRampV2( QColor( 0, 50, 0 ), QColor( 0, 250, 0 ) ) ) );
      QVERIFY( style.addColorRamp( QStringLiteral( "spectral" ), new SkrVectorColorBrewerColorRampV2( QStringLiteral( "Spectral" ), 5 ) ) );
      SkrColorRampComboBox combo;
      combo.populate( &style );
      // two ramps and the entry that makes a new one
      QCOMPARE( combo.count(), 3 );
      QVERIFY( combo.setCurrentRampName( QStringLiteral( "spectral" ) ) );
      std::unique_ptr<SkrVectorColorRampV2> ramp( combo.currentColorRamp() );
      QVERIFY( ramp );
      QCOMPARE( ramp->type(), QStringLiteral( "colorbrewer" ) );
      QVERIFY( ramp.get() != style.colorRampRef( QStringLiteral( "spectral" ) ) );

      SkrVectorGradientColorRampV2 own( QColor( 255, 0, 0 ), QColor( 0, 0, 255 ) );
      combo.setSourceColorRamp( &own );
      QCOMPARE( combo.currentIndex(), 0 );
      ramp.reset( combo.currentColorRamp() );
      QCOMPARE( ramp->color( 0 ), QColor( 255, 0, 0 ) );
      // the new-ramp entry is no ramp
      combo.setCurrentIndex( combo.count() - 1 );
      QVERIFY( !combo.currentColorRamp() );
    }
};

SKERRY_TEST_MAIN( TestSkrStyleEditor )
#include "testskrstyleeditor.moc"
