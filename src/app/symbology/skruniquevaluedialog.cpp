/*
 * Edits the classes of a unique value renderer: mClassSymbols holds one symbol for each value
 * text, and the list has a row for each. The page works on copies, taken from the layer's renderer
 * in the constructor and copied again in apply(), so the layer gets a new renderer only there. Row
 * and symbol meet through the row's text, which is the map key, while Qt::UserRole keeps the last
 * accepted key so that itemChanged() can recognise an edit. Selecting rows loads mSymbolPage,
 * whose settingsChanged() writes the page back into the selected classes.
 */
#include "skruniquevaluedialog.h"

#include <QKeyEvent>
#include <QListWidgetItem>
#include <QMessageBox>

#include <cstdlib>

#include "skrlogger.h"
#include "skrshowntext.h"
#include "skrsymbol.h"
#include "skruniquevaluerenderer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

SkrUniqueValueDialog::SkrUniqueValueDialog( SkrVectorLayer *vl )
  : mLayer( vl )
  , mSymbolPage( vl, true )
{
  setupUi( this );

  if ( mLayer && mLayer->dataProvider() )
  {
    // The box shows display names, but the data of each entry is the field index, which is what
    // currentFieldIndex() reads.
    const SkrFieldMap fields = mLayer->dataProvider()->fields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
      mClassificationComboBox->addItem( mLayer->attributeDisplayName( it.key() ), it.key() );
  }

  mClassListWidget->setSelectionMode( QAbstractItemView::ExtendedSelection );
  mClassListWidget->setEditTriggers( QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed );
  // Sorting moves rows when their texts change, so a row number must not be kept for a class; the
  // methods go by item and text.
  mClassListWidget->setSortingEnabled( true );

  SkrUniqueValueRenderer *renderer = mLayer ? dynamic_cast<SkrUniqueValueRenderer *>( mLayer->renderer() ) : nullptr;
  if ( renderer )
  {
    mLastClassificationField = mLayer->attributeDisplayName( renderer->classificationField() );
    // findText() gives -1 when no entry has that name. The box is then without a selection, and
    // apply() does nothing until a field is chosen.
    mClassificationComboBox->setCurrentIndex( mClassificationComboBox->findText( mLastClassificationField, Qt::MatchExactly | Qt::MatchCaseSensitive ) );

    // the renderer's values: each once, as the page keeps them
    const QMap<QString, SkrSymbol *> &map = renderer->symbolMap();
    for ( auto it = map.constBegin(); it != map.constEnd(); ++it )
    {
      if ( mClassSymbols.contains( it.key() ) || !it.value() )
        continue;
      // The destructor deletes the symbols in mClassSymbols, so the renderer's own must not get in
      // there.
      SkrSymbol *symbol = copyClassSymbol( it.value() );
      symbol->setLowerValue( it.key() );
      mClassSymbols.insert( it.key(), symbol );
      QListWidgetItem *item = newRow( it.key(), symbol->label() );
      mClassListWidget->addItem( item );
      updateEntryIcon( symbol, item );
    }
  }

  mDeletePushButton->setEnabled( false );

  // The connections follow the filling of the list, because setting the row icons above would
  // otherwise already call itemChanged().
  connect( mClassifyButton, &QAbstractButton::clicked, this, &SkrUniqueValueDialog::changeClassificationAttribute );
  connect( mAddButton, &QAbstractButton::clicked, this, [this] { addClass(); } );
  connect( mDeletePushButton, &QAbstractButton::clicked, this, &SkrUniqueValueDialog::deleteSelectedClasses );
  connect( mRandomizeColors, &QAbstractButton::clicked, this, &SkrUniqueValueDialog::randomizeColors );
  connect( mResetColors, &QAbstractButton::clicked, this, &SkrUniqueValueDialog::resetColors );
  connect( mClassListWidget, &QListWidget::itemSelectionChanged, this, &SkrUniqueValueDialog::selectionChanged );
  // The lock decides whether further selected classes are merged into the page, so a click on it
  // loads the selection again.
  connect( mCommonPropertyLock, &QAbstractButton::clicked, this, &SkrUniqueValueDialog::selectionChanged );
  connect( mClassListWidget, &QListWidget::itemChanged, this, &SkrUniqueValueDialog::itemChanged );
  connect( &mSymbolPage, &SkrSingleSymbolDialog::settingsChanged, this, &SkrUniqueValueDialog::applySymbologyChanges );

  mSymbolWidgetStack->addWidget( &mSymbolPage );
  mSymbolWidgetStack->setCurrentWidget( &mSymbolPage );
}

SkrUniqueValueDialog::~SkrUniqueValueDialog()
{
  SkrDebug( QStringLiteral( "called." ) );
  // Otherwise dropping the current item below could run selectionChanged() on a page that is being
  // taken apart.
  mClassListWidget->blockSignals( true );
  qDeleteAll( mClassSymbols );
  mClassSymbols.clear();
  mClassListWidget->setCurrentItem( nullptr );
  // the embedded page is a member: it leaves the stack before the stack goes
  mSymbolWidgetStack->removeWidget( &mSymbolPage );
  // removeWidget() leaves the stack as the widget's parent. Clearing the parent makes sure that no
  // parent deletes a page that is destroyed as a member.
  mSymbolPage.setParent( nullptr );
}

// The item belongs to no list yet, so setting its flags, data and tool tip emits no itemChanged().
// The text and the Qt::UserRole key start out equal, as itemChanged() expects.
QListWidgetItem *SkrUniqueValueDialog::newRow( const QString &value, const QString &label ) const
{
  QListWidgetItem *item = new QListWidgetItem( value );
  item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled );
  item->setData( Qt::UserRole, value );
  item->setToolTip( SkrShownText::toolTip( label ) );
  return item;
}

// Gives -1 when no field is chosen; changeClassificationAttribute() and apply() both stop at that
// value.
int SkrUniqueValueDialog::currentFieldIndex() const
{
  if ( mClassificationComboBox->currentIndex() < 0 )
    return -1;
  bool ok = false;
  const int idx = mClassificationComboBox->currentData().toInt( &ok );
  return ok ? idx : -1;
}

SkrSymbol *SkrUniqueValueDialog::copyClassSymbol( const SkrSymbol *source ) const
{
  // The layer's geometry type wins over the source's, so that the copy suits what the layer draws.
  // The caller owns the copy.
  const Skerry::GeometryType type = mLayer ? mLayer->geometryType() : source->type();
  SkrSymbol *copy = new SkrSymbol( type, source->lowerValue(), source->upperValue(), source->label() );
  copy->setPen( source->pen() );
  // the pictures keep the place of whoever named them
  copy->setCustomTexture( source->customTexture(), source->texturePlace() );
  copy->setBrush( source->brush() );
  copy->setNamedPointSymbol( source->pointSymbolName() );
  copy->setPointSymbolPlace( source->pointSymbolPlace() );
  copy->setPointSize( source->pointSize() );
  copy->setPointSizeUnits( source->pointSizeUnits() );
  copy->setScaleClassificationField( source->scaleClassificationField() );
  copy->setRotationClassificationField( source->rotationClassificationField() );
  return copy;
}

void SkrUniqueValueDialog::changeClassificationAttribute()
{
  SkrDebug( QStringLiteral( "called." ) );
  const QString attributeName = mClassificationComboBox->currentText();

  // Classifying again by the same field skips the question and only adds values that have no class
  // yet.
  if ( !mLastClassificationField.isEmpty() && mLastClassificationField != attributeName )
  {
    const int answer = SkrShownText::question( this, tr( "Confirm Delete" ),
                       tr( "The classification field was changed from '%1' to '%2'.\nShould the existing classes be deleted before classification?" )
                       .arg( mLastClassificationField, attributeName ),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton );
    if ( answer == QMessageBox::Yes )
    {
      // deleteSelectedClasses() takes all rows when none is selected, so clearing the selection is
      // what makes it delete every class and not just the marked ones.
      mClassListWidget->clearSelection();
      deleteSelectedClasses();
    }
  }
  // Stored whatever the answer was, so the same change is not asked about twice. After a No the
  // old classes stay beside the new ones.
  mLastClassificationField = attributeName;

  if ( !mLayer )
    return;
  const int field = currentFieldIndex();
  if ( field == -1 )
    return;

  QList<QVariant> values;
  mLayer->uniqueValues( field, values, -1 );
  for ( const QVariant &value : qAsConst( values ) )
  {
    // Values are matched as text, and an invalid value shares the class of the empty text. With
    // classes "a" and "b" and field values "b" and "c", only "c" is added and "b" keeps its
    // symbol.
    const QString text = value.isValid() ? value.toString() : QString();
    if ( !mClassSymbols.contains( text ) )
      addClass( text );
  }
  // Makes sure of a class for the empty value even when the field has none; made from a null
  // string, it is labelled as the default.
  if ( !mClassSymbols.contains( QString() ) )
    addClass( QString() );
}

void SkrUniqueValueDialog::addClass( QString value )
{
  SkrDebug( QStringLiteral( "called." ) );
  if ( mClassSymbols.contains( value ) )
  {
    // Looks for the first free number to append: with "5", "50" and "51" taken, another "5"
    // becomes "52".
    int n = 0;
    while ( mClassSymbols.contains( value + QString::number( n ) ) )
      ++n;
    value = value + QString::number( n );
  }

  const Skerry::GeometryType type = mLayer ? mLayer->geometryType() : Skerry::UnknownGeometry;
  // The value is both the lower and the upper bound. A null value that was already taken has
  // become a text such as "0" by now, so it does not get the default label a second time.
  SkrSymbol *symbol = new SkrSymbol( type, value, value, value.isNull() ? tr( "default" ) : QString() );
  mClassSymbols.insert( value, symbol );

  QListWidgetItem *item = newRow( value, symbol->label() );
  mClassListWidget->addItem( item );
  applyClassColor( symbol, newRandomClassColor() );
  updateEntryIcon( symbol, item );
}

QColor SkrUniqueValueDialog::newRandomClassColor()
{
  // 1 to 255 in each component, whatever RAND_MAX is
  auto component = [] { return static_cast<int>( std::rand() / ( static_cast<double>( RAND_MAX ) + 1.0 ) * 255.0 ) + 1; };
  // A rand() of 0 gives 1, and RAND_MAX gives just under 255, cut to 254 and raised to 255. The
  // 1.0 is added as a double, so it cannot overflow where RAND_MAX is the largest int. Separate
  // statements fix the order of the three calls, which function arguments would not.
  const int red = component();
  const int green = component();
  const int blue = component();
  return QColor( red, green, blue, 255 );
}

// A line carries the colour in its pen; other geometries, and a page without a layer, carry it in
// a solid fill with a black outline. Pen and brush are replaced as a whole, so a dashed line or a
// fill pattern is lost and only the line width carries over.
void SkrUniqueValueDialog::applyClassColor( SkrSymbol *symbol, QColor thecolor )
{
  QPen pen;
  QBrush brush;
  if ( mLayer && mLayer->geometryType() == Skerry::Line )
  {
    pen.setColor( thecolor );
    pen.setStyle( Qt::SolidLine );
    pen.setWidthF( symbol->lineWidth() );
    brush = QBrush( Qt::NoBrush );
  }
  else
  {
    brush.setColor( thecolor );
    brush.setStyle( Qt::SolidPattern );
    pen.setColor( Qt::black );
    pen.setStyle( Qt::SolidLine );
    pen.setWidthF( symbol->lineWidth() );
  }
  symbol->setPen( pen );
  symbol->setBrush( brush );
}

void SkrUniqueValueDialog::updateEntryIcon( SkrSymbol *symbol, QListWidgetItem *item )
{
  if ( !symbol || !item || !mLayer )
    return;
  QImage image;
  switch ( mLayer->geometryType() )
  {
    case Skerry::Point:
    {
      // The marker is drawn at 50 at most, and the size is put back because the symbol is the
      // class's data and not a copy: 80 becomes 50 for the image and then 80 again.
      const double size = symbol->pointSize();
      if ( size > 50 )
        symbol->setPointSize( 50 );
      image = symbol->getPointSymbolAsImage( 4.0, false, Qt::yellow, 1.0, 0.0001, 1.0, 1.0 );
      if ( size > 50 )
        symbol->setPointSize( size );
      break;
    }
    case Skerry::Line:
      image = symbol->getLineSymbolAsImage();
      break;
    case Skerry::Polygon:
      image = symbol->getPolygonSymbolAsImage();
      break;
    default:
      SkrDebug( QStringLiteral( "Vector layer type unknown" ) );
      return;
  }
  // On a row in the list this emits itemChanged(), which returns at once as long as the row's text
  // equals its stored key.
  item->setIcon( QIcon( QPixmap::fromImage( image ) ) );
}

void SkrUniqueValueDialog::deleteSelectedClasses()
{
  SkrDebug( QStringLiteral( "called." ) );
  QList<QListWidgetItem *> items = mClassListWidget->selectedItems();
  // No selection means all rows, as in randomizeColors() and resetColors().
  if ( items.isEmpty() )
  {
    for ( int i = 0; i < mClassListWidget->count(); ++i )
      items << mClassListWidget->item( i );
  }
  for ( QListWidgetItem *item : qAsConst( items ) )
  {
    // The symbol goes first, since its key is read from the row that the next line deletes. take()
    // also removes the map entry, so a selectionChanged() set off by takeItem() cannot find the
    // freed symbol.
    delete mClassSymbols.take( item->text() );
    delete mClassListWidget->takeItem( mClassListWidget->row( item ) );
  }
  SkrDebug( QStringLiteral( "numRows: %1" ).arg( mClassListWidget->count() ) );
}

void SkrUniqueValueDialog::randomizeColors()
{
  QList<QListWidgetItem *> items = mClassListWidget->selectedItems();
  if ( items.isEmpty() )
  {
    for ( int i = 0; i < mClassListWidget->count(); ++i )
      items << mClassListWidget->item( i );
  }
  for ( QListWidgetItem *item : qAsConst( items ) )
  {
    SkrSymbol *symbol = mClassSymbols.value( item->text() );
    if ( !symbol )
      continue;
    applyClassColor( symbol, newRandomClassColor() );
    updateEntryIcon( symbol, item );
  }
  // The page still shows the old colours. Loading the selection again keeps a later edit from
  // writing them back into the classes.
  selectionChanged();
}

void SkrUniqueValueDialog::resetColors()
{
  QList<QListWidgetItem *> items = mClassListWidget->selectedItems();
  if ( items.isEmpty() )
  {
    for ( int i = 0; i < mClassListWidget->count(); ++i )
      items << mClassListWidget->item( i );
  }
  const QColor white( 255, 255, 255, 255 );
  for ( QListWidgetItem *item : qAsConst( items ) )
  {
    SkrSymbol *symbol = mClassSymbols.value( item->text() );
    if ( !symbol )
      continue;
    // White passes through applyClassColor() too, so a line layer gets white lines and other
    // layers a white fill inside a black outline.
    applyClassColor( symbol, white );
    updateEntryIcon( symbol, item );
  }
  selectionChanged();
}

// The list calls this for any change of a row, icon and tool tip included, so comparing the text
// with the stored key picks out real edits. Renaming "a" to "b" moves the symbol with its look
// from key "a" to key "b".
void SkrUniqueValueDialog::itemChanged( QListWidgetItem *item )
{
  if ( !item )
    return;
  const QString oldValue = item->data( Qt::UserRole ).toString();
  const QString newValue = item->text();
  if ( oldValue == newValue )
    return;

  if ( mClassSymbols.contains( newValue ) )
  {
    // Another class has this value already, so the edit is undone. setText() calls this slot
    // again, which then finds text and key equal and returns.
    item->setText( oldValue );
    return;
  }
  SkrSymbol *symbol = mClassSymbols.take( oldValue );
  // The key is stored before the icon is redrawn, so the nested calls raised by both steps see
  // equal texts and return.
  item->setData( Qt::UserRole, newValue );
  if ( !symbol )
    return;
  symbol->setLowerValue( newValue );
  mClassSymbols.insert( newValue, symbol );
  updateEntryIcon( symbol, item );
}

void SkrUniqueValueDialog::selectionChanged()
{
  SkrDebug( QStringLiteral( "called." ) );
  // Loading changes the page's controls one by one. Unblocked, each change would make
  // applySymbologyChanges() write a half-loaded page into the selected classes.
  mSymbolPage.blockSignals( true );
  const QList<QListWidgetItem *> selection = mClassListWidget->selectedItems();
  if ( selection.isEmpty() )
  {
    mDeletePushButton->setEnabled( false );
    mSymbolPage.unset();
  }
  else
  {
    mDeletePushButton->setEnabled( true );
    const SkrSymbol *first = mClassSymbols.value( selection.first()->text() );
    if ( first )
    {
      mSymbolPage.set( first );
      // With the lock off, several classes show the first one's values and the controls stay
      // enabled, so the next edit gives them all its properties. With the lock on, updateSet()
      // disables the properties in which they differ.
      if ( selection.size() == 1 || !mCommonPropertyLock->isChecked() )
      {
        mSymbolPage.setLabel( first->label() );
      }
      else
      {
        for ( int i = 1; i < selection.size(); ++i )
        {
          if ( const SkrSymbol *other = mClassSymbols.value( selection.at( i )->text() ) )
            mSymbolPage.updateSet( other );
        }
      }
    }
  }
  mSymbolPage.blockSignals( false );
}

void SkrUniqueValueDialog::applySymbologyChanges()
{
  SkrDebug( QStringLiteral( "called." ) );
  const QList<QListWidgetItem *> selection = mClassListWidget->selectedItems();
  // One edit writes all enabled controls, not just the changed one, into each selected class.
  // Without a selection nothing is written.
  for ( QListWidgetItem *item : selection )
  {
    const QString value = item->text();
    SkrSymbol *symbol = mClassSymbols.value( value );
    if ( !symbol )
    {
      SkrDebug( QStringLiteral( "value %1 not found" ).arg( value ) );
      continue;
    }
    symbol->setLowerValue( value );
    mSymbolPage.apply( symbol );
    item->setToolTip( SkrShownText::toolTip( symbol->label() ) );
    item->setData( Qt::UserRole, value );
    updateEntryIcon( symbol, item );
  }
}

void SkrUniqueValueDialog::apply()
{
  SkrDebug( QStringLiteral( "called." ) );
  if ( !mLayer )
    return;
  // Without a chosen field there is nothing to classify by: the layer keeps its renderer.
  const int field = currentFieldIndex();
  if ( !mLayer->dataProvider() || field == -1 )
    return;

  SkrUniqueValueRenderer *renderer = new SkrUniqueValueRenderer( mLayer->geometryType() );
  for ( auto it = mClassSymbols.constBegin(); it != mClassSymbols.constEnd(); ++it )
  {
    // Copied once more, because the page goes on editing its own symbols and deletes them at the
    // end, while the renderer stays with the layer.
    SkrSymbol *copy = copyClassSymbol( it.value() );
    renderer->insertValue( it.key(), copy );
  }
  renderer->updateSymbolAttributes();
  renderer->setClassificationField( field );
  mLayer->setRenderer( renderer );
}

// Bypasses QDialog's handler, which would reject the page on Escape. Escape goes on to the parent
// widget, and accepting the other keys stops them here.
void SkrUniqueValueDialog::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
    e->ignore();
  else
    e->accept();
}
