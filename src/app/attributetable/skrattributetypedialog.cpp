/*
 * Lets the user choose how one field of a vector layer is edited, with the settings of that
 * choice. A caller hands in the stored settings through the setters, then calls prepareForField(),
 * which reads them into the widgets and shows the page of the current edit type. Each page has a
 * number shared by the type box, the stacked widget, the page table and the switch in accept().
 * accept() turns the page and its widgets back into an edit type and settings, so these members
 * change only when the dialog is confirmed.
 */
#include "skrattributetypedialog.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cfloat>
#include <climits>

#include "skerryapp.h"
#include "skrattributetypeloaddialog.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"

namespace
{
  //! The dialog's page of each edit type code, 0 to 16.
  const int SKR_EDIT_TYPE_PAGES[] = { 0, 3, 3, 5, 1, 2, 2, 9, 4, 6, 7, 8, 10, 11, 2, 12, 13 };

  //! \a text without one pair of double or single quotes around it.
  QString typeDialogUnquote( const QString &text )
  {
    // The size check keeps a lone quote, which both starts and ends the text, from being cut. Only
    // one pair goes: ""a"" becomes "a" with its inner quotes kept.
    if ( text.size() >= 2 && ( ( text.startsWith( QLatin1Char( '"' ) ) && text.endsWith( QLatin1Char( '"' ) ) )
                               || ( text.startsWith( QLatin1Char( '\'' ) ) && text.endsWith( QLatin1Char( '\'' ) ) ) ) )
      return text.mid( 1, text.size() - 2 );
    return text;
  }
}

SkrAttributeTypeDialog::SkrAttributeTypeDialog( SkrVectorLayer *vl )
  : QDialog()
  , mVectorLayer( vl )
{
  setupUi( this );

  // The blank row to type the first value map entry into; vCellChanged() adds the next one once
  // this is filled.
  tableWidget->insertRow( 0 );

  connect( selectionComboBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrAttributeTypeDialog::setStackPage );
  connect( removeSelectedButton, &QPushButton::clicked, this, &SkrAttributeTypeDialog::removeSelectedButtonPushed );
  connect( loadFromLayerButton, &QPushButton::clicked, this, &SkrAttributeTypeDialog::loadFromLayerButtonPushed );
  connect( loadFromCSVButton, &QPushButton::clicked, this, &SkrAttributeTypeDialog::loadFromCSVButtonPushed );
  connect( tableWidget, &QTableWidget::cellChanged, this, &SkrAttributeTypeDialog::vCellChanged );

  valueRelationLayer->clear();
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
  {
    if ( SkrVectorLayer *layer = qobject_cast<SkrVectorLayer *>( it.value() ) )
      valueRelationLayer->addItem( layer->name(), layer->id() );
  }
  // Connected after the fill, because adding the first item to an empty box already changes its
  // index. Going to -1 then makes updateLayerColumns() empty the column boxes, so no layer is
  // chosen until the user or prepareForField() picks one.
  connect( valueRelationLayer, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrAttributeTypeDialog::updateLayerColumns );
  valueRelationLayer->setCurrentIndex( -1 );
}

SkrAttributeTypeDialog::~SkrAttributeTypeDialog() = default;

QString SkrAttributeTypeDialog::defaultWindowTitle() const
{
  return tr( "Attribute Edit Dialog" );
}

// Must be called before prepareForField(), which builds the rows from these entries. The key is
// the description and the value is what the field stores.
void SkrAttributeTypeDialog::setValueMapEntries( QMap<QString, QVariant> valueMap )
{
  mValueMapEntries = valueMap;
}

// Must be called before prepareForField(): the spin boxes are filled from these settings when the
// range page is shown.
void SkrAttributeTypeDialog::setRangeSettings( SkrVectorLayer::RangeData range )
{
  mRangeSettings = range;
}

void SkrAttributeTypeDialog::setValueRelationSettings( SkrVectorLayer::ValueRelationData valueRelation )
{
  mValueRelationSettings = valueRelation;
}

// Written straight to the line edits, with no member in between, so checkboxValues() returns
// whatever they hold at that moment.
void SkrAttributeTypeDialog::setCheckboxValues( const QPair<QString, QString> &checkedAndUnchecked )
{
  leCheckedState->setText( checkedAndUnchecked.first );
  leUncheckedState->setText( checkedAndUnchecked.second );
}

QPair<QString, QString> SkrAttributeTypeDialog::checkboxValues() const
{
  return qMakePair( leCheckedState->text(), leUncheckedState->text() );
}

bool SkrAttributeTypeDialog::fieldIsInteger() const
{
  // 64-bit integers are integers too (GeoPackage and many databases store whole numbers so)
  const QVariant::Type type = mVectorLayer ? mVectorLayer->pendingFields().value( mFieldIndex ).type() : QVariant::Invalid;
  return type == QVariant::Int || type == QVariant::LongLong;
}

bool SkrAttributeTypeDialog::fieldIsReal() const
{
  return mVectorLayer && mVectorLayer->pendingFields().value( mFieldIndex ).type() == QVariant::Double;
}

// Sets the dialog up for field idx, using the settings handed in before. For a number field it
// reads the whole layer once to show the smallest and largest value, so the call takes longer on
// big layers.
void SkrAttributeTypeDialog::prepareForField( int idx, SkrVectorLayer::EditType type )
{
  // Set before anything else, since fieldIsInteger(), fieldIsReal() and setStackPage() look the
  // field up by this index.
  mFieldIndex = idx;
  const QString fieldName = mVectorLayer ? mVectorLayer->pendingFields().value( idx ).name() : QString();
  setWindowTitle( defaultWindowTitle() + QStringLiteral( " \"" ) + fieldName + QLatin1Char( '"' ) );

  QString text;
  if ( mVectorLayer && ( fieldIsInteger() || fieldIsReal() ) )
  {
    // The canvas stops drawing before the layer is read here with its own select() and
    // nextFeature() pass.
    if ( SkerryApp::instance() && SkerryApp::instance()->mapCanvas() )
      SkerryApp::instance()->mapCanvas()->stopRendering( true );

    SkrAttributeList attributes;
    attributes << idx;
    mVectorLayer->select( attributes, SkrRectangle( 0, 0, 0, 0 ), false, false );
    SkrFeature f;

    // The order of the styles matters, as accept() reads them by index: 0 editable, 1 slider, 2
    // dial. The dial is offered for integer fields only.
    rangeWidget->clear();
    if ( fieldIsInteger() )
    {
      rangeWidget->addItems( QStringList() << tr( "Editable" ) << tr( "Slider" ) << tr( "Dial" ) );
      qlonglong min = INT_MAX;
      qlonglong max = INT_MIN;
      while ( mVectorLayer->nextFeature( f ) )
      {
        const QVariant value = f.attribute( idx );
        // Nulls are left out, since they would convert to 0 and pull the range towards it: 3,
        // null, 7 gives 3 to 7, not 0 to 7.
        if ( value.isValid() && !value.isNull() )
        {
          const qlonglong v = value.toLongLong();
          min = std::min( min, v );
          max = std::max( max, v );
        }
        // Built again for each feature, so the last pass leaves the final numbers. A layer without
        // features leaves the label empty.
        text = tr( "Current minimum for this value is %1 and current maximum is %2." ).arg( min ).arg( max );
      }
    }
    else
    {
      rangeWidget->addItems( QStringList() << tr( "Editable" ) << tr( "Slider" ) );
      double min = DBL_MAX;
      // The lowest double is -DBL_MAX; DBL_MIN is the smallest positive one and would hide a
      // maximum below zero.
      double max = -DBL_MAX;
      while ( mVectorLayer->nextFeature( f ) )
      {
        const QVariant value = f.attribute( idx );
        if ( value.isValid() && !value.isNull() )
        {
          const double v = value.toDouble();
          min = std::min( min, v );
          max = std::max( max, v );
        }
        text = tr( "Current minimum for this value is %1 and current maximum is %2." ).arg( min ).arg( max );
      }
    }
  }
  else
  {
    text = tr( "Attribute has no integer or real type, therefore range is not usable." );
  }
  SkrShownText::setText( valuesLabel, text );

  setPageForEditType( type );

  switch ( type )
  {
    case SkrVectorLayer::UniqueValuesEditable:
      editableUniqueValues->setChecked( true );
      break;

    case SkrVectorLayer::ValueMap:
    {
      // Keeps vCellChanged() from reacting while the rows are filled from code.
      const QSignalBlocker blocker( tableWidget );
      clearValueMapRows();
      int row = 0;
      for ( auto it = mValueMapEntries.constBegin(); it != mValueMapEntries.constEnd(); ++it, ++row )
      {
        // Each row goes in above the blank one left by clearValueMapRows(). Two entries fill rows
        // 0 and 1 and push the blank row to 2, where accept() expects it.
        tableWidget->insertRow( row );
        // An entry without a stored value shows its key as the value. Otherwise the pair is turned
        // round: "Road" -> 1 shows 1 in column 0 and Road in column 1.
        if ( it.value().isNull() )
        {
          tableWidget->setItem( row, 0, new QTableWidgetItem( it.key() ) );
        }
        else
        {
          tableWidget->setItem( row, 0, new QTableWidgetItem( it.value().toString() ) );
          tableWidget->setItem( row, 1, new QTableWidgetItem( it.key() ) );
        }
      }
      break;
    }

    case SkrVectorLayer::EditRange:
      rangeWidget->setCurrentIndex( 0 );
      break;
    case SkrVectorLayer::SliderRange:
      rangeWidget->setCurrentIndex( 1 );
      break;
    case SkrVectorLayer::DialRange:
      // A real field has no third style, so the box ends up with no selection and accept() falls
      // back to an editable range.
      rangeWidget->setCurrentIndex( 2 );
      break;

    case SkrVectorLayer::ValueRelation:
      // The layer comes first: changing it runs updateLayerColumns(), which fills the two column
      // boxes searched below. A layer that is no longer in the list gives -1, no selection.
      valueRelationLayer->setCurrentIndex( valueRelationLayer->findData( mValueRelationSettings.mLayer ) );
      valueRelationKeyColumn->setCurrentIndex( valueRelationKeyColumn->findText( mValueRelationSettings.mKey, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
      valueRelationValueColumn->setCurrentIndex( valueRelationValueColumn->findText( mValueRelationSettings.mValue, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
      valueRelationAllowNull->setChecked( mValueRelationSettings.mAllowNull );
      valueRelationOrderByValue->setChecked( mValueRelationSettings.mOrderByValue );
      break;

    default:
      break;
  }
}

// Several edit types share a page: codes 5, 6 and 14 all lead to range page 2, where the style box
// tells them apart. A code outside 0 to 16 leaves the page as it is, which also keeps the table
// lookup in bounds.
void SkrAttributeTypeDialog::setPageForEditType( SkrVectorLayer::EditType editType )
{
  const int code = static_cast<int>( editType );
  if ( code < 0 || code > 16 )
    return;
  setPage( SKR_EDIT_TYPE_PAGES[code] );
}

// The box signals only a change of index, so setStackPage() is also called directly. Otherwise a
// second field opened on the same page would keep the first one's numbers and OK state. When the
// index does change it runs twice, with the same result.
void SkrAttributeTypeDialog::setPage( int page )
{
  selectionComboBox->setCurrentIndex( page );
  setStackPage( page );
}

// Shows a page and decides whether it can be confirmed: the range page needs a number field, the
// enumeration page a provider that lists values. The spin boxes are loaded from mRangeSettings on
// every visit to page 2.
void SkrAttributeTypeDialog::setStackPage( int index )
{
  stackedWidget->setCurrentIndex( index );

  bool okDisabled = false;
  if ( index == 2 )
  {
    if ( !fieldIsInteger() && !fieldIsReal() )
    {
      okDisabled = true;
    }
    else if ( fieldIsInteger() )
    {
      rangeStackedWidget->setCurrentWidget( intPage );
      minimumSpinBox->setValue( mRangeSettings.mMin.toInt() );
      maximumSpinBox->setValue( mRangeSettings.mMax.toInt() );
      stepSpinBox->setValue( mRangeSettings.mStep.toInt() );
    }
    else
    {
      rangeStackedWidget->setCurrentWidget( doublePage );
      minimumDoubleSpinBox->setValue( mRangeSettings.mMin.toDouble() );
      maximumDoubleSpinBox->setValue( mRangeSettings.mMax.toDouble() );
      stepDoubleSpinBox->setValue( mRangeSettings.mStep.toDouble() );
    }
  }
  else if ( index == 6 )
  {
    // Stays empty without a layer or provider, which disables the page just like a field that has
    // no enumeration.
    QStringList values;
    if ( mVectorLayer && mVectorLayer->dataProvider() )
      mVectorLayer->dataProvider()->enumValues( mFieldIndex, values );
    if ( values.isEmpty() )
    {
      okDisabled = true;
      enumerationWarningLabel->setText( tr( "Enumeration is not available for this attribute" ) );
    }
    else
    {
      enumerationWarningLabel->setText( QString() );
    }
  }

  // The page and the OK button follow the same flag and are set on every page change, so moving on
  // to a usable page enables OK again.
  if ( QWidget *page = stackedWidget->currentWidget() )
    page->setEnabled( !okDisabled );
  buttonBox->button( QDialogButtonBox::Ok )->setEnabled( !okDisabled );
}

// Maps the page number back to an edit type, the reverse of SKR_EDIT_TYPE_PAGES; a new page has to
// be added to both. Everything is stored before QDialog::accept() ends the dialog, so the caller
// can read it once exec() returns.
void SkrAttributeTypeDialog::accept()
{
  switch ( selectionComboBox->currentIndex() )
  {
    case 1:
      mChosenEditType = SkrVectorLayer::Classification;
      break;

    case 2:
    {
      switch ( rangeWidget->currentIndex() )
      {
        case 1:
          mChosenEditType = SkrVectorLayer::SliderRange;
          break;
        case 2:
          mChosenEditType = SkrVectorLayer::DialRange;
          break;
        default:
          // also without a style (a dial handed in for a real field): an editable range
          mChosenEditType = SkrVectorLayer::EditRange;
          break;
      }
      // Reads the spin boxes that setStackPage() showed for this field type, so the limits are
      // kept as int or as double to match the field.
      if ( fieldIsInteger() )
        mRangeSettings = SkrVectorLayer::RangeData( minimumSpinBox->value(), maximumSpinBox->value(), stepSpinBox->value() );
      else
        mRangeSettings = SkrVectorLayer::RangeData( minimumDoubleSpinBox->value(), maximumDoubleSpinBox->value(), stepDoubleSpinBox->value() );
      break;
    }

    case 3:
      mChosenEditType = editableUniqueValues->isChecked() ? SkrVectorLayer::UniqueValuesEditable : SkrVectorLayer::UniqueValues;
      break;
    case 4:
      mChosenEditType = SkrVectorLayer::FileName;
      break;

    case 5:
    {
      mChosenEditType = SkrVectorLayer::ValueMap;
      mValueMapEntries.clear();
      // Stops before the last row, the blank one kept for typing.
      for ( int row = 0; row < tableWidget->rowCount() - 1; ++row )
      {
        const QTableWidgetItem *valueItem = tableWidget->item( row, 0 );
        // A row without a value is dropped, even if it has a description.
        if ( !valueItem )
          continue;
        const QTableWidgetItem *descriptionItem = tableWidget->item( row, 1 );
        // A row without a description uses its value for both: 1 | Road is stored as "Road" ->
        // "1", and 2 alone as "2" -> "2". The description is the map key, so of two rows with the
        // same one the later wins.
        const QString key = !descriptionItem || descriptionItem->text().isNull() ? valueItem->text() : descriptionItem->text();
        mValueMapEntries.insert( key, valueItem->text() );
      }
      break;
    }

    case 6:
      mChosenEditType = SkrVectorLayer::Enumeration;
      break;
    case 7:
      mChosenEditType = SkrVectorLayer::Immutable;
      break;
    case 8:
      mChosenEditType = SkrVectorLayer::Hidden;
      break;
    case 9:
      mChosenEditType = SkrVectorLayer::CheckBox;
      break;
    case 10:
      mChosenEditType = SkrVectorLayer::TextEdit;
      break;
    case 11:
      mChosenEditType = SkrVectorLayer::Calendar;
      break;

    case 12:
      mChosenEditType = SkrVectorLayer::ValueRelation;
      mValueRelationSettings.mLayer = valueRelationLayer->currentIndex() < 0 ? QString() : valueRelationLayer->currentData().toString();
      mValueRelationSettings.mKey = valueRelationKeyColumn->currentText();
      mValueRelationSettings.mValue = valueRelationValueColumn->currentText();
      mValueRelationSettings.mAllowNull = valueRelationAllowNull->isChecked();
      mValueRelationSettings.mOrderByValue = valueRelationOrderByValue->isChecked();
      break;

    case 13:
      mChosenEditType = SkrVectorLayer::UuidGenerator;
      break;

    // Also reached when no type is selected (index -1).
    case 0:
    default:
      mChosenEditType = SkrVectorLayer::LineEdit;
      break;
  }

  QDialog::accept();
}

//
// value map table
//

void SkrAttributeTypeDialog::vCellChanged( int row, int column )
{
  // A change in the last row adds a blank one below: with 3 rows, editing row 2 inserts row 3.
  // accept() depends on this, as it skips the last row.
  Q_UNUSED( column )
  if ( row == tableWidget->rowCount() - 1 )
    tableWidget->insertRow( row + 1 );
}

void SkrAttributeTypeDialog::removeSelectedButtonPushed()
{
  QSet<int> rowsToRemove;
  const QList<QTableWidgetItem *> selected = tableWidget->selectedItems();
  for ( const QTableWidgetItem *item : selected )
  {
    // Only a selected value cell marks its row; selecting just the description removes nothing.
    if ( item->column() == 0 )
      rowsToRemove.insert( item->row() );
  }
  QList<int> rows = rowsToRemove.values();
  std::sort( rows.begin(), rows.end() );
  int removed = 0;
  for ( int row : qAsConst( rows ) )
  {
    // Rows go in ascending order, and each removal moves the later ones up by one. For rows 1 and
    // 3 the calls are removeRow( 1 ) and removeRow( 2 ).
    tableWidget->removeRow( row - removed );
    ++removed;
  }
}

// Leaves exactly one empty row. The loop stops above row 0, whose cells are already cleared, and a
// table without rows gets a new one.
void SkrAttributeTypeDialog::clearValueMapRows()
{
  tableWidget->clearContents();
  for ( int i = tableWidget->rowCount() - 1; i > 0; --i )
    tableWidget->removeRow( i );
  if ( tableWidget->rowCount() == 0 )
    tableWidget->insertRow( 0 );
}

// Takes a map from value to description, the other way round from mValueMapEntries, so the key
// goes into column 0 here. The entries themselves change only in accept(), which turns the pairs
// round.
void SkrAttributeTypeDialog::replaceValueMapRows( const QMap<QString, QVariant> &map )
{
  const QSignalBlocker blocker( tableWidget );
  clearValueMapRows();
  int row = 0;
  for ( auto it = map.constBegin(); it != map.constEnd(); ++it, ++row )
  {
    tableWidget->insertRow( row );
    tableWidget->setItem( row, 0, new QTableWidgetItem( it.key() ) );
    if ( !it.value().isNull() )
      tableWidget->setItem( row, 1, new QTableWidgetItem( it.value().toString() ) );
  }
}

void SkrAttributeTypeDialog::loadFromLayerButtonPushed()
{
  SkrAttributeTypeLoadDialog layerDialog( mVectorLayer );
  // Cancelling keeps the rows already in the table.
  if ( !layerDialog.exec() )
    return;
  replaceValueMapRows( layerDialog.loadedValueMap() );
}

// Reads value and description pairs, one per line, into map as value -> description. The map is
// cleared first, so it is empty when false is returned; error is set only in that case. If a value
// occurs twice, the later line wins.
bool SkrAttributeTypeDialog::readValueMapFile( const QString &fileName, QMap<QString, QVariant> &map, QString &error )
{
  map.clear();
  QFile f( fileName );
  if ( !f.open( QIODevice::ReadOnly ) )
  {
    error = f.errorString();
    return false;
  }
  // Read whole, because the encoding is tested on all the bytes before any line is decoded.
  const QByteArray bytes = f.readAll();
  f.close();

  // a byte order mark names the encoding; otherwise UTF-8 when the bytes are UTF-8
  QTextCodec *codec = QTextCodec::codecForUtfText( bytes, nullptr );
  if ( !codec )
  {
    QTextCodec *utf8 = QTextCodec::codecForName( "UTF-8" );
    QTextCodec::ConverterState state;
    utf8->toUnicode( bytes.constData(), bytes.size(), &state );
    // One invalid sequence is enough to choose the system's encoding: a Latin-1 e acute (0xE9)
    // followed by a plain letter is not valid UTF-8.
    codec = state.invalidChars == 0 ? utf8 : QTextCodec::codecForLocale();
  }
  QTextStream s( bytes );
  s.setCodec( codec );
  s.setAutoDetectUnicode( true );

  // the first line is a header
  s.readLine();

  while ( !s.atEnd() )
  {
    const QString line = s.readLine().trimmed();
    // A semicolon is preferred and a comma is tried only without one, so 1;Road, paved gives 1 and
    // "Road, paved". Lines with neither, blank ones included, are skipped.
    int separator = line.indexOf( QLatin1Char( ';' ) );
    if ( separator < 0 )
      separator = line.indexOf( QLatin1Char( ',' ) );
    if ( separator < 0 )
      continue;

    // Trimmed before the quotes are removed: spaces outside them are dropped, those inside belong
    // to the value.
    const QString key = typeDialogUnquote( line.left( separator ).trimmed() );
    const QString value = typeDialogUnquote( line.mid( separator + 1 ).trimmed() );
    // a pair without a stored value cannot be chosen apart from an empty field
    if ( key.isEmpty() )
      continue;
    map.insert( key, value );
  }
  return true;
}

void SkrAttributeTypeDialog::loadFromCSVButtonPushed()
{
  const QString fileName = QFileDialog::getOpenFileName( nullptr, tr( "Select a file" ) );
  if ( fileName.isEmpty() )
    return;

  // Read into a local map, so a file that cannot be opened leaves the table untouched.
  QMap<QString, QVariant> map;
  QString error;
  if ( !readValueMapFile( fileName, map, error ) )
  {
    SkrShownText::information( nullptr, tr( "Error" ), tr( "Could not open file %1\nError was:%2" ).arg( fileName, error ),
                               QMessageBox::Cancel );
    return;
  }
  replaceValueMapRows( map );
}

//
// value relation
//

void SkrAttributeTypeDialog::updateLayerColumns( int idx )
{
  // Emptied before the layer is looked up, so the columns of the previous layer do not remain when
  // none is chosen or it is not a vector layer.
  valueRelationKeyColumn->clear();
  valueRelationValueColumn->clear();

  const QString id = idx < 0 ? QString() : valueRelationLayer->itemData( idx ).toString();
  SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
  if ( !vl )
    return;

  const SkrFieldMap &fields = vl->pendingFields();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    valueRelationKeyColumn->addItem( it.value().name() );
    valueRelationValueColumn->addItem( it.value().name() );
  }
  // Adding items selects the first field by itself; this puts back the stored columns instead. A
  // name the layer does not have gives -1, leaving the box without a selection.
  valueRelationKeyColumn->setCurrentIndex( valueRelationKeyColumn->findText( mValueRelationSettings.mKey, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
  valueRelationValueColumn->setCurrentIndex( valueRelationValueColumn->findText( mValueRelationSettings.mValue, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
}
