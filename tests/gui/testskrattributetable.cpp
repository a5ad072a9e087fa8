/*
 * Checks an attribute table model, its delegate, its filter model and the per-field editor widgets
 * against real OGR data and small memory layers. initTestCase() prepares two GeoPackages in a
 * temporary directory, and the later slots open them by path, so it has to run first. OGR's own
 * reading serves as the reference for loaded cells, while edits go through the model, the delegate
 * or the layer and are read back from the model. Slots that start editing end with a rollBack(),
 * because the big-id file is shared between them. The editor tests skip the model: they build a
 * widget for one field, drive it, and ask for its value again.
 */
#include "skrtestutils.h"

#include "skrattributeeditor.h"
#include "skrattributetabledelegate.h"
#include "skrattributetablefiltermodel.h"
#include "skrattributetablemodel.h"
#include "skrfeature.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gdal.h>
#include <ogr_api.h>

#include <memory>

// Owns the layer for the length of one test. The tests declare it ahead of the models, delegates
// and widgets that use it, so it is destroyed after them.
typedef std::unique_ptr<SkrVectorLayer> TableLayerPtr;

// The attribute table model against OGR's own reading of the same data, edits through the
// model, the show-selected filter, and the editor widget of every edit type.
class TestSkrAttributeTable : public QObject
{
    Q_OBJECT

  private:
    // Holds every file the tests write and removes them when the test object goes away, so edits
    // touch a copy and not the source test data.
    QTemporaryDir mDir;
    QString mNcPath;
    QString mBigIdPath;

    //! OGR's values of \a path's first layer: fid -> field name -> value.
    static QHash<qint64, QVariantMap> readWithOgr( const QString &path )
    {
      // Stays empty when the dataset cannot be opened, which compareWithOgr() turns into a failure
      // instead of comparing nothing.
      QHash<qint64, QVariantMap> rows;
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      if ( !ds )
        return rows;
      OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      OGR_L_ResetReading( layer );
      // Each feature handed out here belongs to the caller, hence the OGR_F_Destroy() at the end
      // of the loop body, before the dataset is closed.
      while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
      {
        QVariantMap values;
        for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
        {
          OGRFieldDefnH fd = OGR_FD_GetFieldDefn( defn, i );
          const QString name = QString::fromUtf8( OGR_Fld_GetNameRef( fd ) );
          // Unset and null fields both become an invalid QVariant. The name is inserted all the
          // same, so that compareWithOgr() can tell a null value from a column OGR does not know.
          if ( !OGR_F_IsFieldSetAndNotNull( f, i ) )
          {
            values.insert( name, QVariant() );
            continue;
          }
          switch ( OGR_Fld_GetType( fd ) )
          {
            // Both integer widths are widened to 64 bits, so the comparison needs one branch for
            // whole numbers.
            case OFTInteger:
            case OFTInteger64:
              values.insert( name, static_cast<qlonglong>( OGR_F_GetFieldAsInteger64( f, i ) ) );
              break;
            case OFTReal:
              values.insert( name, OGR_F_GetFieldAsDouble( f, i ) );
              break;
            // Every other type is compared through the text OGR gives for it.
            default:
              values.insert( name, QString::fromUtf8( OGR_F_GetFieldAsString( f, i ) ) );
          }
        }
        rows.insert( OGR_F_GetFID( f ), values );
        OGR_F_Destroy( f );
      }
      GDALClose( ds );
      return rows;
    }

    //! Compares every cell of \a model with OGR's reading of \a path.
    static void compareWithOgr( SkrAttributeTableModel &model, const QString &path )
    {
      // A failed check in this static helper returns from the helper only; the calling test slot
      // carries on with its next statement.
      const QHash<qint64, QVariantMap> ogr = readWithOgr( path );
      QVERIFY( !ogr.isEmpty() );
      // Equal counts, together with the id lookups in the loop, make the match one to one: if an
      // id filled two rows, idToRow() could give back only one of them and the other would fail.
      QCOMPARE( model.rowCount(), ogr.size() );
      for ( int row = 0; row < model.rowCount(); ++row )
      {
        const SkrFeatureId id = model.rowToId( row );
        QVERIFY2( ogr.contains( id ), qPrintable( QString::number( id ) ) );
        QCOMPARE( model.idToRow( id ), row );
        QCOMPARE( model.index( row, 0 ).data( SkrAttributeTableModel::FeatureIdRole ).toLongLong(), id );
        const QVariantMap &expected = ogr.value( id );
        for ( int col = 0; col < model.columnCount(); ++col )
        {
          // Fields are matched by header text, not by position, so the model may order or number
          // its columns differently from OGR.
          const QString name = model.headerData( col, Qt::Horizontal ).toString();
          QVERIFY2( expected.contains( name ), qPrintable( name ) );
          const QVariant want = expected.value( name );
          const QVariant got = model.index( row, col ).data( Qt::EditRole );
          // Nullness is compared before the value, because a null converts to 0 or to an empty
          // text and would pass for a real one.
          QCOMPARE( got.isNull(), want.isNull() );
          if ( want.isNull() )
            continue;
          // QCOMPARE on doubles is a fuzzy comparison, so a last-digit difference between the two
          // readings does not fail.
          if ( want.type() == QVariant::Double )
            QCOMPARE( got.toDouble(), want.toDouble() );
          else if ( want.type() == QVariant::LongLong )
            QCOMPARE( got.toLongLong(), want.toLongLong() );
          else
            QCOMPARE( got.toString(), want.toString() );
        }
      }
    }

    //! A text typed into a cell, and whether the cell takes it.
    struct Typed
    {
      // Read as Latin-1 by typeIntoCell(), so only characters from that set can be used.
      const char *text;
      bool taken;
    };

    /**
     * Types each text of \a rows into the cell of field \a fieldName of feature \a fid of
     * \a layer (in editing), key by key as a user types: a text the cell takes is its value
     * as typed; one it refuses is said with the reason (naming the text and the field), and
     * the cell keeps its value.
     */
    static void typeIntoCell( SkrVectorLayer *layer, const QString &fieldName, SkrFeatureId fid, const QList<Typed> &rows )
    {
      // A model of its own is loaded for the call, and the delegate writes through it. The layer
      // must already be in editing, or no text could be taken.
      SkrAttributeTableModel model( layer );
      model.loadLayer();
      const int idx = layer->fieldNameIndex( fieldName );
      const QModelIndex cell = model.index( model.idToRow( fid ), model.fieldCol( idx ) );
      SkrAttributeTableDelegate delegate( layer );
      QSignalSpy refused( &delegate, &SkrAttributeTableDelegate::valueRefused );
      QStyleOptionViewItem option;
      // Created without a parent, so the unique_ptr is the sole owner. The field must have an edit
      // type that gives a QLineEdit; the cast below fails for other widgets.
      std::unique_ptr<QWidget> editor( delegate.createEditor( nullptr, option, cell ) );
      QLineEdit *le = qobject_cast<QLineEdit *>( editor.get() );
      QVERIFY( le );
      for ( const Typed &row : rows )
      {
        const QString text = QString::fromLatin1( row.text );
        // One editor serves all rows, so the text of the previous row has to go before the next is
        // typed.
        le->clear();
        // typed key by key, as a user types: no keystroke is dropped
        QTest::keyClicks( le, text );
        // Catches an editor that swallows keys: if it dropped the point, "12.7" would stand here
        // as "127" and be accepted as a valid number further on.
        QCOMPARE( le->text(), text );
        // The spy keeps counting across rows, so each row is measured from its own start. After
        // two refusals the count is 2, and a third refused text must bring it to 3.
        const int before = refused.count();
        // Read anew for each row, since a text taken earlier in the list has changed the value
        // that a later refusal must preserve.
        const QVariant earlier = cell.data( Qt::EditRole );
        delegate.setModelData( le, &model, cell );
        if ( row.taken )
        {
          QCOMPARE( refused.count(), before );
          // The stored value is compared as text, so a text marked as taken has to be written the
          // way the value prints: "-0.5" works, while "-0.50" would be stored as a number and read
          // back shorter.
          QCOMPARE( cell.data( Qt::EditRole ).toString(), text );
        }
        else
        {
          QCOMPARE( refused.count(), before + 1 );
          // The first argument of valueRefused carries the message for the user.
          const QString reason = refused.last().at( 0 ).toString();
          QVERIFY2( reason.contains( text ) && reason.contains( QStringLiteral( "field " ) + fieldName ), qPrintable( reason ) );
          QCOMPARE( cell.data( Qt::EditRole ), earlier );
        }
      }
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      // Drivers have to be registered before GDALGetDriverByName() below, which otherwise finds
      // none.
      GDALAllRegister();
      mNcPath = SkrTestUtils::copyTestData( QStringLiteral( "nc.gpkg" ), mDir.path() );
      QVERIFY( QFile::exists( mNcPath ) );

      // a GeoPackage whose feature ids do not fit into 32 bits, with a null and quotes
      mBigIdPath = mDir.filePath( QStringLiteral( "bigids.gpkg" ) );
      GDALDriverH driver = GDALGetDriverByName( "GPKG" );
      GDALDatasetH ds = GDALCreate( driver, mBigIdPath.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "big", nullptr, wkbPoint, nullptr );
      OGRFieldDefnH name = OGR_Fld_Create( "name", OFTString );
      // The layer copies the field definition, so the definition is still ours to destroy
      // afterwards.
      OGR_L_CreateField( layer, name, TRUE );
      OGR_Fld_Destroy( name );
      OGRFieldDefnH count = OGR_Fld_Create( "count", OFTInteger64 );
      OGR_L_CreateField( layer, count, TRUE );
      OGR_Fld_Destroy( count );
      // The null entry is never set on its feature, which leaves that name null in the file; the
      // quote in the first name has to survive reading, undo and redo.
      const char *names[] = { "O'Neil", nullptr, "plain" };
      for ( int i = 0; i < 3; ++i )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        // Gives the ids 5000000001, 6000000001 and 7000000001, all above 2^32 = 4294967296. They
        // are set explicitly because the tests below address the features by these numbers.
        OGR_F_SetFID( f, 5000000001LL + i * 1000000000LL );
        if ( names[i] )
          OGR_F_SetFieldString( f, 0, names[i] );
        // The counts 9000000000 to 9000000002 do not fit into 32 bits either, so a narrowed value
        // would show up in the comparison.
        OGR_F_SetFieldInteger64( f, 1, 9000000000LL + i );
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, i, i );
        // The feature takes over the geometry, so g must not be destroyed separately; destroying f
        // frees both.
        OGR_F_SetGeometryDirectly( f, g );
        QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
        OGR_F_Destroy( f );
      }
      // Closing writes out what is still pending. The tests open the file by path, so this has to
      // happen before any of them.
      GDALClose( ds );
    }

    void modelMatchesOgr_data()
    {
      QTest::addColumn<QString>( "which" );
      QTest::newRow( "counties" ) << QStringLiteral( "nc" );
      QTest::newRow( "ids beyond 2^31" ) << QStringLiteral( "big" );
    }

    void modelMatchesOgr()
    {
      QFETCH( QString, which );
      // Any row name value other than "nc" opens the file with the large ids.
      const QString path = which == QLatin1String( "nc" ) ? mNcPath : mBigIdPath;
      TableLayerPtr layer( new SkrVectorLayer( path, QStringLiteral( "t" ), QStringLiteral( "ogr" ), false ) );
      QVERIFY( layer->isValid() );
      SkrAttributeTableModel model( layer.get() );
      QSignalSpy finished( &model, &SkrAttributeTableModel::finished );
      model.loadLayer();
      // The spy is attached before the load, so it sees the whole of it: finished() has to come
      // exactly once.
      QCOMPARE( finished.count(), 1 );
      // No edit type is set on the layer, so no field is hidden and each one has its column.
      QCOMPARE( model.columnCount(), layer->pendingFields().size() );
      compareWithOgr( model, path );
      if ( which == QLatin1String( "big" ) )
      {
        QCOMPARE( model.idToRow( 7000000001LL ), model.idToRow( 7000000001LL ) );
        QVERIFY( model.idToRow( 7000000001LL ) >= 0 );
        // The low 32 bits of 7000000001 are 2705032705. No feature has that id, but a lookup that
        // cut its keys to 32 bits would confuse the two and return a row.
        QCOMPARE( model.idToRow( 7000000001LL & 0xffffffffLL ), -1 );
        // a null shows as the null text, the value underneath stays null
        const int row = model.idToRow( 6000000001LL );
        // 6000000001 is the feature written without a name. The column comes from fieldCol(),
        // since field index and column are different numberings once a field is hidden.
        const int col = model.fieldCol( layer->fieldNameIndex( QStringLiteral( "name" ) ) );
        QVERIFY( model.index( row, col ).data( Qt::EditRole ).isNull() );
        QCOMPARE( model.index( row, col ).data( Qt::DisplayRole ).toString(), SkrAttributeEditor::nullText() );
      }
    }

    // a load may be stopped from progress(): the rows read so far stay and are consistent
    void cancelledLoadKeepsRows()
    {
      TableLayerPtr layer( new SkrVectorLayer( mNcPath, QStringLiteral( "t" ), QStringLiteral( "ogr" ), false ) );
      SkrAttributeTableModel model( layer.get() );
      // The flag is passed by reference, which works because sender and receiver share a thread
      // and the slot therefore runs directly, before the model looks at the flag again.
      connect( &model, &SkrAttributeTableModel::progress, this, []( int, bool & cancel ) { cancel = true; } );
      model.loadLayer();
      // Stopping at the first progress() must still leave something loaded; with an empty model
      // the loop below would check nothing.
      QVERIFY( model.rowCount() > 0 );
      QVERIFY( model.rowCount() <= 100 );
      for ( int row = 0; row < model.rowCount(); ++row )
        QCOMPARE( model.idToRow( model.rowToId( row ) ), row );
    }

    // editing a cell is one undoable edit command; undo brings the old value back into the model
    void editsAreUndoableCommands()
    {
      TableLayerPtr layer( new SkrVectorLayer( mBigIdPath, QStringLiteral( "t" ), QStringLiteral( "ogr" ), false ) );
      SkrAttributeTableModel model( layer.get() );
      model.loadLayer();
      const int nameIdx = layer->fieldNameIndex( QStringLiteral( "name" ) );
      const int col = model.fieldCol( nameIdx );
      // This feature's name is "O'Neil" in the file, the value that undo has to restore.
      const int row = model.idToRow( 5000000001LL );
      const QModelIndex cell = model.index( row, col );

      // not editable: refused, nothing recorded
      QVERIFY( !( model.flags( cell ) & Qt::ItemIsEditable ) );
      // A refused setData() must return false. That it left no trace is seen further on, where the
      // undo stack is still empty after editing starts.
      QVERIFY( !model.setData( cell, QStringLiteral( "x" ) ) );

      QVERIFY( layer->startEditing() );
      // The same index turns editable without a reload, so flags() has to follow the layer's
      // current state.
      QVERIFY( model.flags( cell ) & Qt::ItemIsEditable );
      QUndoStack *undo = layer->undoStack();
      QVERIFY( undo );
      QCOMPARE( undo->count(), 0 );
      QVERIFY( model.setData( cell, QStringLiteral( "Murphy" ) ) );
      // One edited cell gives one entry on the stack, so a single undo() takes it back completely.
      QCOMPARE( undo->count(), 1 );
      QCOMPARE( model.index( row, col ).data().toString(), QStringLiteral( "Murphy" ) );

      // Undo runs on the layer's stack and not through the model, so the next check passes only if
      // the model follows changes made in the layer.
      undo->undo();
      QCOMPARE( model.index( row, col ).data().toString(), QStringLiteral( "O'Neil" ) );
      undo->redo();
      QCOMPARE( model.index( row, col ).data().toString(), QStringLiteral( "Murphy" ) );

      // a change made elsewhere (the form, the field calculator) reaches the row too
      layer->beginEditCommand( QStringLiteral( "elsewhere" ) );
      // Written straight to the layer, inside an edit command as other callers do it. The model is
      // not told by the test and still has to show the new name.
      QVERIFY( layer->changeAttributeValue( 7000000001LL, nameIdx, QStringLiteral( "Other" ) ) );
      layer->endEditCommand();
      QCOMPARE( model.index( model.idToRow( 7000000001LL ), col ).data().toString(), QStringLiteral( "Other" ) );
      // Drops both edits, so the shared file still holds "O'Neil" and "plain" for the other tests.
      QVERIFY( layer->rollBack() );
    }

    // what is typed into a cell of 64-bit whole numbers is taken as typed or refused with the
    // reason: "12.7" and "1e3" are not 127 and 13
    void typedWholeNumbersAreRefusedNotChanged()
    {
      TableLayerPtr layer( new SkrVectorLayer( mBigIdPath, QStringLiteral( "t" ), QStringLiteral( "ogr" ), false ) );
      const int countIdx = layer->fieldNameIndex( QStringLiteral( "count" ) );
      // Confirms that the field is 64-bit before typing; with a narrower type, refusals and
      // acceptances would mean something else.
      QCOMPARE( layer->pendingFields().value( countIdx ).type(), QVariant::LongLong );
      QVERIFY( layer->startEditing() );
      // The rows work on one cell in order. It starts at 9000000000, has to keep that through the
      // four refusals, then becomes -42 and at last 9000000123. The largest value that fits is
      // 9223372036854775807, one less than the refused one.
      typeIntoCell( layer.get(), QStringLiteral( "count" ), 5000000001LL,
      {
        { "12.7", false },
        { "1e3", false },
        { "12abc", false },
        { "9223372036854775808", false }, // 2^63: beyond the field
        { "-42", true },                  // the legitimate twin
        { "9000000123", true },
      } );
      QVERIFY( layer->rollBack() );
    }

    // a value that has the field's type but not its precision (a shapefile's Real(20,3)) is
    // refused in the cell with the reason too, before the layer is asked to store it
    void typedDecimalsBeyondThePrecisionAreRefused()
    {
      const QString path = mDir.filePath( QStringLiteral( "precise.shp" ) );
      {
        GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
        QVERIFY( ds );
        OGRLayerH ogrLayer = GDALDatasetCreateLayer( ds, "precise", nullptr, wkbPoint, nullptr );
        OGRFieldDefnH val = OGR_Fld_Create( "val", OFTReal );
        // Width 20 and precision 3 are what the typed decimals are measured against; a plain real
        // field without them would set no such limit.
        OGR_Fld_SetWidth( val, 20 );
        OGR_Fld_SetPrecision( val, 3 );
        OGR_L_CreateField( ogrLayer, val, TRUE );
        OGR_Fld_Destroy( val );
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( ogrLayer ) );
        OGR_F_SetFieldDouble( f, 0, 2.5 );
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_F_SetGeometryDirectly( f, g );
        QCOMPARE( OGR_L_CreateFeature( ogrLayer, f ), OGRERR_NONE );
        OGR_F_Destroy( f );
        // The dataset must be closed before the layer below opens the same path, so that the
        // feature and the field definition are on disk.
        GDALClose( ds );
      }
      TableLayerPtr layer( new SkrVectorLayer( path, QStringLiteral( "precise" ), QStringLiteral( "ogr" ), false ) );
      QVERIFY( layer->isValid() );
      QVERIFY( layer->startEditing() );
      // Feature ids in a shapefile count from 0, so 0 is the single feature, whose value starts at
      // 2.5. "1.23456" has five decimals and "0.0005" four, so both would lose digits at precision
      // 3; "1.235" uses exactly three and fits.
      typeIntoCell( layer.get(), QStringLiteral( "val" ), 0,
      {
        { "1.23456", false },
        { "0.0005", false },
        { "1.235", true }, // the legitimate twins
        { "-0.5", true },
      } );
      QVERIFY( layer->rollBack() );
    }

    // the filter model sorts numbers as numbers and hides unselected rows on demand
    void filterModelSelectedOnlyAndSort()
    {
      TableLayerPtr layer( new SkrVectorLayer( mBigIdPath, QStringLiteral( "t" ), QStringLiteral( "ogr" ), false ) );
      SkrAttributeTableModel model( layer.get() );
      model.loadLayer();
      SkrAttributeTableFilterModel filter( layer.get() );
      filter.setSourceModel( &model );
      QCOMPARE( filter.rowCount(), 3 );

      // Selects the middle one of the three features, so the single row left must be 6000000001.
      layer->setSelectedFeatures( SkrFeatureIds() << 6000000001LL );
      // Setting the member alone filters nothing anew; invalidate() has to follow each change of
      // it or of the selection before rows are counted.
      filter.mHideUnselected = true;
      filter.invalidate();
      QCOMPARE( filter.rowCount(), 1 );
      QCOMPARE( filter.index( 0, 0 ).data( SkrAttributeTableModel::FeatureIdRole ).toLongLong(), 6000000001LL );

      layer->removeSelection();
      filter.invalidate();
      // With hiding on, an empty selection means no rows, not all of them.
      QCOMPARE( filter.rowCount(), 0 );

      filter.mHideUnselected = false;
      filter.invalidate();
      const int countCol = model.fieldCol( layer->fieldNameIndex( QStringLiteral( "count" ) ) );
      // The role decides which data the sort compares, so it is set before sorting.
      filter.setSortRole( SkrAttributeTableModel::SortRole );
      // A column number of the source model is used on the filter model. That holds as long as the
      // filter removes rows and leaves the columns alone.
      filter.sort( countCol, Qt::DescendingOrder );
      // In descending order the count of the third feature, 9000000002, comes first and 9000000000
      // is in the last of the three rows.
      QCOMPARE( filter.index( 0, countCol ).data( Qt::EditRole ).toLongLong(), 9000000002LL );
      QCOMPARE( filter.index( 2, countCol ).data( Qt::EditRole ).toLongLong(), 9000000000LL );
    }

    // hidden fields get no column; a value map column shows descriptions
    void columnsFollowEditTypes()
    {
      TableLayerPtr layer( new SkrVectorLayer( QStringLiteral( "None?field=a:integer&field=b:string&field=c:integer" ),
                                             QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      // Edit types and the value map are set before the model loads, as the columns are derived
      // from them.
      layer->setEditType( 1, SkrVectorLayer::Hidden );
      layer->setEditType( 2, SkrVectorLayer::ValueMap );
      // valueMap() gives a reference into the layer, so the insert changes the layer itself. The
      // key is the description shown, the value is what the field stores.
      layer->valueMap( 2 ).insert( QStringLiteral( "red" ), 1 );
      SkrFeature f;
      f.setAttributeMap( SkrAttributeMap { { 0, 5 }, { 1, QStringLiteral( "x" ) }, { 2, 1 } } );
      SkrFeatureList list { f };
      QVERIFY( layer->dataProvider()->addFeatures( list ) );
      SkrAttributeTableModel model( layer.get() );
      model.loadLayer();
      // Fields 0, 1 and 2 become two columns: field 0 is column 0 and field 2 moves up to column
      // 1. Hence fieldCol( 1 ) is -1 and fieldIdx( 1 ) is 2.
      QCOMPARE( model.columnCount(), 2 );
      QCOMPARE( model.fieldCol( 1 ), -1 );
      QCOMPARE( model.fieldIdx( 1 ), 2 );
      // The display role gives the description while the edit role keeps the stored 1, so an
      // editor opened on the cell still starts from the real value.
      QCOMPARE( model.index( 0, 1 ).data().toString(), QStringLiteral( "red" ) );
      QCOMPARE( model.index( 0, 1 ).data( Qt::EditRole ).toInt(), 1 );
    }

    // each edit type: the widget it makes, a value loaded and read back, and text a field cannot take
    void editorRoundTrip_data()
    {
      QTest::addColumn<int>( "field" );
      QTest::addColumn<int>( "editType" );
      QTest::addColumn<QString>( "widgetClass" );
      QTest::addColumn<QVariant>( "in" );
      QTest::addColumn<QVariant>( "out" );
      // False means that the editor has no value to give; the test then stops and "out" is not
      // looked at.
      QTest::addColumn<bool>( "yields" );

      // fields: 0 i integer, 1 r double, 2 s string, 3 d date
      QTest::newRow( "line edit int" ) << 0 << int( SkrVectorLayer::LineEdit ) << "QLineEdit" << QVariant( 42 ) << QVariant( 42 ) << true;
      // QVariant( QVariant::Int ) is a null that still has a type, so this row sends a null in and
      // expects a null back.
      QTest::newRow( "line edit null" ) << 0 << int( SkrVectorLayer::LineEdit ) << "QLineEdit" << QVariant( QVariant::Int ) << QVariant( QVariant::Int ) << true;
      QTest::newRow( "line edit text" ) << 2 << int( SkrVectorLayer::LineEdit ) << "QLineEdit" << QVariant( "it's" ) << QVariant( "it's" ) << true;
      QTest::newRow( "unique values" ) << 2 << int( SkrVectorLayer::UniqueValues ) << "QComboBox" << QVariant( "b" ) << QVariant( "b" ) << true;
      // "new" occurs in no feature of the layer, unlike "b" in the row above: the editable variant
      // has to accept values not yet in use.
      QTest::newRow( "unique values editable" ) << 2 << int( SkrVectorLayer::UniqueValuesEditable ) << "QLineEdit" << QVariant( "new" ) << QVariant( "new" ) << true;
      QTest::newRow( "value map" ) << 0 << int( SkrVectorLayer::ValueMap ) << "QComboBox" << QVariant( 2 ) << QVariant( 2 ) << true;
      QTest::newRow( "edit range int" ) << 0 << int( SkrVectorLayer::EditRange ) << "QSpinBox" << QVariant( -5 ) << QVariant( -5 ) << true;
      QTest::newRow( "edit range real" ) << 1 << int( SkrVectorLayer::EditRange ) << "QDoubleSpinBox" << QVariant( 2.5 ) << QVariant( 2.5 ) << true;
      QTest::newRow( "slider" ) << 0 << int( SkrVectorLayer::SliderRange ) << "QSlider" << QVariant( 7 ) << QVariant( 7 ) << true;
      QTest::newRow( "dial" ) << 0 << int( SkrVectorLayer::DialRange ) << "QDial" << QVariant( 3 ) << QVariant( 3 ) << true;
      // "yes" and "no" are the texts that setCheckedState() assigns in the test; the two have to
      // agree.
      QTest::newRow( "check box checked" ) << 2 << int( SkrVectorLayer::CheckBox ) << "QCheckBox" << QVariant( "yes" ) << QVariant( "yes" ) << true;
      QTest::newRow( "check box unchecked" ) << 2 << int( SkrVectorLayer::CheckBox ) << "QCheckBox" << QVariant( "no" ) << QVariant( "no" ) << true;
      QTest::newRow( "text edit" ) << 2 << int( SkrVectorLayer::TextEdit ) << "QPlainTextEdit" << QVariant( "two\nlines" ) << QVariant( "two\nlines" ) << true;
      QTest::newRow( "calendar date" ) << 3 << int( SkrVectorLayer::Calendar ) << "QDateEdit" << QVariant( QDate( 2011, 2, 28 ) ) << QVariant( QDate( 2011, 2, 28 ) ) << true;
      QTest::newRow( "calendar text" ) << 2 << int( SkrVectorLayer::Calendar ) << "QDateEdit" << QVariant( "2011-02-28" ) << QVariant( "2011-02-28" ) << true;
      // An immutable field shows its value but retrieveValue() answers false, so a form would have
      // nothing to write.
      QTest::newRow( "immutable" ) << 2 << int( SkrVectorLayer::Immutable ) << "QLineEdit" << QVariant( "fixed" ) << QVariant() << false;
      // A value that is already there has to come back unchanged instead of being replaced by a
      // new one.
      QTest::newRow( "uuid keeps value" ) << 2 << int( SkrVectorLayer::UuidGenerator ) << "QLineEdit" << QVariant( "{abc}" ) << QVariant( "{abc}" ) << true;
      QTest::newRow( "file name" ) << 2 << int( SkrVectorLayer::FileName ) << "QWidget" << QVariant( "/tmp/a b.txt" ) << QVariant( "/tmp/a b.txt" ) << true;
    }

    void editorRoundTrip()
    {
      QFETCH( int, field );
      QFETCH( int, editType );
      QFETCH( QString, widgetClass );
      QFETCH( QVariant, in );
      QFETCH( QVariant, out );
      QFETCH( bool, yields );

      TableLayerPtr layer( new SkrVectorLayer( QStringLiteral( "None?field=i:integer&field=r:double&field=s:string(40)&field=d:date" ),
                                             QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      SkrFeatureList list;
      // Gives field s the distinct values a, b and c, among which the unique values row finds its
      // "b".
      for ( const char *s : { "a", "b", "c" } )
      {
        SkrFeature f;
        f.setAttributeMap( SkrAttributeMap { { 0, 1 }, { 1, 1.0 }, { 2, QString::fromLatin1( s ) }, { 3, QDate( 2000, 1, 1 ) } } );
        list << f;
      }
      QVERIFY( layer->dataProvider()->addFeatures( list ) );
      // The edit type, value map, range and checked texts have to be in place before the editor is
      // created, since the widget is built from them.
      layer->setEditType( field, static_cast<SkrVectorLayer::EditType>( editType ) );
      layer->valueMap( 0 ).insert( QStringLiteral( "one" ), 1 );
      layer->valueMap( 0 ).insert( QStringLiteral( "two" ), 2 );
      // The range has to contain the tested numbers -5, 2.5, 7 and 3. The step of 0.5 for the real
      // field puts 2.5 on a step: 25 steps up from -10.
      layer->range( field ) = SkrVectorLayer::RangeData( -10, 10, field == 1 ? 0.5 : 1 );
      layer->setCheckedState( 2, QStringLiteral( "yes" ), QStringLiteral( "no" ) );

      std::unique_ptr<QWidget> widget( SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, layer.get(), field, in ) );
      QVERIFY( widget );
      // inherits() also accepts subclasses, so an editor may use its own class derived from the
      // expected widget.
      QVERIFY2( widget->inherits( widgetClass.toLatin1().constData() ), widget->metaObject()->className() );
      QVariant value;
      QCOMPARE( SkrAttributeEditor::retrieveValue( widget.get(), layer.get(), field, value ), yields );
      if ( !yields )
        return;
      // Compared for null first and then as text, so an editor may answer with another number type
      // than the one put in.
      QCOMPARE( value.isNull(), out.isNull() );
      if ( !out.isNull() )
        QCOMPARE( value.toString(), out.toString() );

      // loading another value replaces the one shown
      if ( editType == SkrVectorLayer::LineEdit && field == 0 )
      {
        // Runs for both integer line edit rows, so 17 has to replace a number as well as a null.
        QVERIFY( SkrAttributeEditor::setValue( widget.get(), layer.get(), field, 17 ) );
        QVERIFY( SkrAttributeEditor::retrieveValue( widget.get(), layer.get(), field, value ) );
        QCOMPARE( value.toInt(), 17 );
      }
    }

    /**
     * A calendar editor showing NULL opens its pop-up on today (not on the date that stands
     * for NULL, nor on its day of today's month), for a date field and for a text field
     * holding dates, and its value stays NULL until a day is picked: Enter picks today. One
     * showing a date opens on that date.
     */
    void calendarPopupOnNullOpensAtToday()
    {
      // The text field is 0 and the date field 1 here, the order that the cases below refer to.
      TableLayerPtr layer( new SkrVectorLayer( QStringLiteral( "None?field=s:string(40)&field=d:date" ), QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      layer->setEditType( 0, SkrVectorLayer::Calendar );
      layer->setEditType( 1, SkrVectorLayer::Calendar );
      const QDate today = QDate::currentDate();
      // "page" is the day the pop-up has to open on, both as month shown and as selected date.
      struct Case { int field; QVariant value; QDate page; };
      const QList<Case> cases
      {
        { 1, QVariant( QVariant::Date ), today },
        { 0, QVariant( QVariant::String ), today },
        { 1, QVariant( QDate( 2011, 2, 28 ) ), QDate( 2011, 2, 28 ) },
      };
      for ( const Case &c : cases )
      {
        std::unique_ptr<QWidget> widget( SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, layer.get(), c.field, c.value ) );
        QDateTimeEdit *edit = qobject_cast<QDateTimeEdit *>( widget.get() );
        QVERIFY( edit );
        // The click and the pop-up need a window that is really on screen, so the test waits until
        // it is exposed.
        edit->show();
        QVERIFY( QTest::qWaitForWindowExposed( edit ) );
        // opened twice: the second opening turns the page again
        for ( int opening = 0; opening < 2; ++opening )
        {
          // Aims 4 pixels in from the right edge at half height, where the drop-down button of the
          // edit is.
          QTest::mouseClick( edit, Qt::LeftButton, Qt::NoModifier, QPoint( edit->width() - 4, edit->height() / 2 ) );
          QCalendarWidget *calendar = edit->calendarWidget();
          QVERIFY( calendar );
          QTRY_VERIFY( calendar->isVisible() );
          QCOMPARE( calendar->yearShown(), c.page.year() );
          QCOMPARE( calendar->monthShown(), c.page.month() );
          QCOMPARE( calendar->selectedDate(), c.page );
          QVariant value;
          // The value is read with the pop-up open and again after it is hidden: showing today in
          // the calendar must not count as picking it.
          QVERIFY( SkrAttributeEditor::retrieveValue( edit, layer.get(), c.field, value ) );
          QCOMPARE( value.isNull(), c.value.isNull() );
          // The calendar sits inside the pop-up window, so hiding its window closes the pop-up
          // without choosing a day.
          calendar->window()->hide();
          QVERIFY( SkrAttributeEditor::retrieveValue( edit, layer.get(), c.field, value ) );
          QCOMPARE( value.isNull(), c.value.isNull() );
          // Leaves the calendar on May 1999, so that the second opening cannot pass merely because
          // today's month was still shown.
          if ( c.value.isNull() )
            calendar->setCurrentPage( 1999, 5 );
        }
        if ( !c.value.isNull() )
          continue;
        // the day it opens on is the day Enter picks
        QTest::mouseClick( edit, Qt::LeftButton, Qt::NoModifier, QPoint( edit->width() - 4, edit->height() / 2 ) );
        QCalendarWidget *calendar = edit->calendarWidget();
        QTRY_VERIFY( calendar->isVisible() );
        // The key has to go to the grid of days, an item view inside the calendar, and not to the
        // calendar widget itself.
        QWidget *days = calendar->findChild<QAbstractItemView *>();
        QVERIFY( days );
        QTest::keyClick( days, Qt::Key_Return );
        QTRY_VERIFY( !calendar->isVisible() );
        QVariant value;
        QVERIFY( SkrAttributeEditor::retrieveValue( edit, layer.get(), c.field, value ) );
        // The date field gives back a date and is compared in a date variant's text form; the text
        // field must hold today in the layer's date format.
        QCOMPARE( value.toString(), c.field == 1 ? QVariant( today ).toString() : today.toString( layer->dateFormat( 0 ) ) );
      }
    }

    void editorEdgeCases()
    {
      TableLayerPtr layer( new SkrVectorLayer( QStringLiteral( "None?field=i:integer&field=s:string" ),
                                             QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      // hidden fields and fields the layer lacks get no editor
      layer->setEditType( 1, SkrVectorLayer::Hidden );
      QVERIFY( !SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, layer.get(), 1, QStringLiteral( "x" ) ) );
      // The layer has only fields 0 and 1, so index 9 must give no editor.
      QVERIFY( !SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, layer.get(), 9, QStringLiteral( "x" ) ) );
      QVariant v;
      // Without a widget there is no value to read, so the call has to answer false.
      QVERIFY( !SkrAttributeEditor::retrieveValue( nullptr, layer.get(), 0, v ) );

      // text an integer field cannot take yields nothing; an empty text is null
      std::unique_ptr<QWidget> w( SkrAttributeEditor::createAttributeEditor( nullptr, nullptr, layer.get(), 0, 1 ) );
      QLineEdit *le = qobject_cast<QLineEdit *>( w.get() );
      QVERIFY( le );
      QVERIFY( !le->validator() ); // what is typed stays as typed, and is refused with the reason
      le->setText( QStringLiteral( "abc" ) );
      // The answer is false and not a null value, so that a caller can tell unusable text from a
      // field that was emptied.
      QVERIFY( !SkrAttributeEditor::retrieveValue( le, layer.get(), 0, v ) );
      le->setText( QString() );
      QVERIFY( SkrAttributeEditor::retrieveValue( le, layer.get(), 0, v ) );
      QVERIFY( v.isNull() );

      // the conversion table
      struct Case { QVariant in; QVariant::Type type; bool ok; QVariant out; };
      const QList<Case> cases
      {
        { QStringLiteral( "12" ), QVariant::Int, true, 12 },
        { QStringLiteral( "9000000000" ), QVariant::LongLong, true, 9000000000LL },
        { QStringLiteral( "1.5" ), QVariant::Double, true, 1.5 },
        { QStringLiteral( "x1" ), QVariant::Double, false, QVariant() },
        { SkrAttributeEditor::nullText(), QVariant::String, true, QVariant() },
        { QString(), QVariant::String, true, QString() },
      };
      for ( const Case &c : cases )
      {
        QVariant result;
        QCOMPARE( SkrAttributeEditor::convertToFieldType( c.in, c.type, result ), c.ok );
        if ( !c.ok )
          continue;
        // A null and an empty text print alike, so nullness is compared on its own.
        QCOMPARE( result.isNull(), c.out.isNull() );
        QCOMPARE( result.toString(), c.out.toString() );
      }
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it for
// its signals and slots to be built.
SKERRY_TEST_MAIN( TestSkrAttributeTable )
#include "testskrattributetable.moc"
